// Method + path routing with literal segments winning over {id} patterns.
// Patterns: "/user/{id}" ({name}: a positive integer id below 2^53, else the
// route does not match) and "/media/{*fichier}" (any one segment).
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "auth/roles.h"
#include "http/context.h"

namespace vendra::http {

struct Rule {
  bool authenticated = true;
  bool allow_inactive_user = false;  // only the status check answers a blocked user
  auth::Roles roles = auth::kAll5;
  bool needs_shop = false;
  bool writes = false;  // a GET that writes (audit, counters) takes the write lock at once
  // A POST that reads only, or whose slow part (hashing a password, drawing a
  // PDF) comes before its writes: it runs beside the writers and opens its own
  // write transaction, so it never holds the shared writer connection.
  bool reads_first = false;
};

inline Rule public_rule() {
  Rule r;
  r.authenticated = false;
  return r;
}
inline Rule rule(auth::Roles roles, bool needs_shop = false) {
  Rule r;
  r.roles = roles;
  r.needs_shop = needs_shop;
  return r;
}

using Handler = std::function<void(Ctx&)>;

class Router {
 public:
  void add(const std::string& method, const std::string& pattern, Rule rule, Handler handler);
  void get(const std::string& p, Rule r, Handler h) { add("GET", p, r, std::move(h)); }
  void post(const std::string& p, Rule r, Handler h) { add("POST", p, r, std::move(h)); }
  void put(const std::string& p, Rule r, Handler h) { add("PUT", p, r, std::move(h)); }
  void patch(const std::string& p, Rule r, Handler h) { add("PATCH", p, r, std::move(h)); }
  void del(const std::string& p, Rule r, Handler h) { add("DELETE", p, r, std::move(h)); }

  struct Route {
    std::string method;
    std::vector<std::string> segments;
    Rule rule;
    Handler handler;
  };
  struct Match {
    const Route* route = nullptr;
    std::map<std::string, int64_t> ids;
    std::map<std::string, std::string> texts;
  };
  // `path` is relative to /api ("/user/3").
  std::optional<Match> match(const std::string& method, const std::string& path) const;

 private:
  std::vector<Route> routes_;
};

}  // namespace vendra::http
