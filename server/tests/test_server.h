// Starts the real vendra-server (seeded with the demo data) on a free
// loopback port with a temporary data folder, and speaks HTTP to it.
#pragma once
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace vendra::test {

inline constexpr const char* kDemoPassword = "demo-secret-42";

struct Reply {
  int status = 0;
  nlohmann::json json;  // null when the body is not JSON
  std::string body;
  httplib::Headers headers;
  std::string header(const std::string& k) const {
    auto it = headers.find(k);
    return it == headers.end() ? std::string() : it->second;
  }
};

class TestServer {
 public:
  // Extra command-line arguments for `serve`.
  explicit TestServer(std::vector<std::string> extra_args = {});
  ~TestServer();

  int port() const { return port_; }
  const std::string& data_dir() const { return dir_; }

  Reply call(const std::string& method, const std::string& path, const std::string& token = {},
             const std::optional<nlohmann::json>& body = std::nullopt, const httplib::Headers& headers = {},
             const std::string& raw_body = {});
  // Logs in (demo password unless given) and answers the access token; fails the test otherwise.
  std::string login(const std::string& email, const std::string& password = kDemoPassword);
  // Logs in once per e-mail with the demo password and keeps the token.
  const std::string& token(const std::string& email);
  // Id of the first demo shop of a business nature ("default", "vetement"...).
  long long shop_of(const std::string& nature);

  // Runs vendra-server with these arguments (same environment as the server); answers its exit status.
  int run(const std::vector<std::string>& args);

  // Direct SQL on the server's database file (fixtures and "nothing written" checks).
  void sql(const std::string& statement);
  long long scalar(const std::string& query);
  std::string text(const std::string& query);

 private:
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::map<std::string, std::string> tokens_;
};

// The shared server of the test program (started on first use).
TestServer& server();

}  // namespace vendra::test
