// The HTTP front: CORS, the embedded client, and the /api pipeline
// (authentication, shop scope, roles, one transaction per request, errors,
// one log line per request). stop() lets in-flight requests finish.
#pragma once
#include <memory>
#include <string>

#include "app/settings.h"
#include "db/database.h"
#include "http/router.h"

namespace httplib {
class Server;
}

namespace vendra::http {

class ApiServer {
 public:
  ApiServer(const Settings& settings, db::Database& db, const Router& router);
  ~ApiServer();
  // Binds the listening address; false (and a logged reason) on failure.
  bool bind();
  // Serves until stop(); answers false when the server could not run.
  bool run();
  void stop();

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  void handle_api(const httplib::Request& req, httplib::Response& res, const std::string& rid,
                  std::string& who);
  void handle_static(const httplib::Request& req, httplib::Response& res);
  void apply_cors(const httplib::Request& req, httplib::Response& res) const;

  const Settings& settings_;
  db::Database& db_;
  const Router& router_;
  std::unique_ptr<httplib::Server> server_;
};

}  // namespace vendra::http
