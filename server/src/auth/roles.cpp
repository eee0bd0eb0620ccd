/*
 * Converts roles between their stored text and the enum and resolves effective permissions. A
 * user's permissions come from its role and the four nullable permission columns of its row.
 * user_json combines both to build the user record from a row.
 */
#include "auth/roles.h"

namespace vendra::auth {

std::optional<Role> parse_role(std::string_view s) {
  if (s == "super_admin") return Role::SuperAdmin;
  if (s == "admin") return Role::Admin;
  if (s == "admin1") return Role::Admin1;
  if (s == "gestionnaire") return Role::Gestionnaire;
  if (s == "vendeur") return Role::Vendeur;
  if (s == "comptable") return Role::Comptable;
  return std::nullopt;
}

std::string_view role_name(Role r) {
  switch (r) {
    case Role::SuperAdmin: return "super_admin";
    case Role::Admin: return "admin";
    case Role::Admin1: return "admin1";
    case Role::Gestionnaire: return "gestionnaire";
    case Role::Vendeur: return "vendeur";
    case Role::Comptable: return "comptable";
  }
  // Reached only when `r` holds a value outside the listed enumerators.
  return "";
}

bool effective(Role r, const StoredPermissions& stored, Permission p) {
  // Admin and SuperAdmin get every permission whatever is stored. For other roles a stored true or
  // false wins. With nothing stored, only Comptable gets kViewCa: a Comptable with perm_view_ca
  // NULL sees it, one with 0 does not.
  if (r == Role::Admin || r == Role::SuperAdmin) return true;
  if (stored[p]) return *stored[p];
  return p == kViewCa && r == Role::Comptable;
}

nlohmann::json permissions_json(Role r, const StoredPermissions& stored) {
  nlohmann::json out = nlohmann::json::object();
  for (int p = 0; p < 4; ++p) out[kPermissionNames[p]] = effective(r, stored, Permission(p));
  return out;
}

StoredPermissions stored_permissions(const db::Row& u) {
  StoredPermissions s;
  for (int p = 0; p < 4; ++p) s[p] = u.ob(kPermissionColumns[p]);
  return s;
}

nlohmann::json user_json(const db::Row& u) {
  // An unknown or empty role text is reported as vendeur, the same fallback used by login and
  // authenticate.
  Role role = parse_role(u.s("role")).value_or(Role::Vendeur);
  // Nullable fields start as null and are overwritten below only when the row holds a value;
  // boutique_nom comes from the kUserSelect join.
  nlohmann::json j = {
      {"id", u.i("id")},
      {"name", u.s("name")},
      {"email", u.s("email")},
      {"role", role_name(role)},
      {"boutique_id", nullptr},
      {"is_active", u.b("is_active")},
      {"permissions", permissions_json(role, stored_permissions(u))},
      {"telephone", nullptr},
      {"boutique_nom", nullptr},
  };
  if (auto b = u.oi("boutique_id")) j["boutique_id"] = *b;
  if (auto t = u.os("telephone")) j["telephone"] = *t;
  if (auto n = u.os("boutique_nom")) j["boutique_nom"] = *n;
  return j;
}

}  // namespace vendra::auth
