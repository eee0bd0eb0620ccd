// What a handler sees of one request: the caller, the current shop S, the
// path ids, the parsed body and a leased database connection (inside the
// request's transaction).
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/settings.h"
#include "auth/roles.h"
#include "db/database.h"
#include "http/error.h"

namespace vendra::http {

struct Caller {
  int64_t id = 0;
  std::optional<int64_t> compte_id;   // none for super_admin
  std::optional<int64_t> boutique_id; // home shop
  auth::Role role = auth::Role::Vendeur;
  std::string name, email;
  bool is_active = true;  // false: blocked, deleted or account disabled
  auth::StoredPermissions perms;
  int64_t token_id = 0;

  bool can(auth::Permission p) const { return auth::effective(role, perms, p); }
};

struct ShopRef {
  int64_t id = 0;
  int64_t compte_id = 0;
  std::string nom;
  bool is_active = true;
  bool archived = false;
};

class Ctx {
 public:
  Ctx(const httplib::Request& rq, httplib::Response& rs, const Settings& st, db::Conn& c)
      : req(rq), res(rs), settings(st), db(c) {}

  const httplib::Request& req;
  httplib::Response& res;
  const Settings& settings;
  db::Conn& db;

  std::string request_id;
  std::map<std::string, int64_t> ids;        // {name} path segments
  std::map<std::string, std::string> texts;  // {*name} path segments
  std::optional<Caller> user;
  std::optional<ShopRef> shop;  // S (validated when the route needs a shop)
  bool shop_from_header = false;

  int64_t id(const std::string& name) const { return ids.at(name); }
  const Caller& caller() const { return *user; }
  // The caller's account; super_admin has none and is refused here.
  int64_t compte() const {
    if (!user || !user->compte_id) throw forbidden_role();
    return *user->compte_id;
  }
  // The JSON object body; an empty body reads as {}. Unreadable → 400.
  const nlohmann::json& body();
  std::string query(const std::string& name) const {
    return req.has_param(name) ? req.get_param_value(name) : std::string();
  }
  void json(int status, const nlohmann::json& j);

 private:
  std::optional<nlohmann::json> body_;
};

// Reads a shop row (any account).
std::optional<ShopRef> load_shop(db::Conn& c, int64_t id);
// Whether the caller may work in this shop (blocked shops excluded unless
// `allow_blocked`, which only admin gets, for shop management).
bool reachable(const Caller& u, const ShopRef& s, bool allow_blocked = false);

}  // namespace vendra::http
