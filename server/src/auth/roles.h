// Roles, effective permissions and the user record every endpoint answers.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/database.h"

namespace vendra::auth {

enum class Role : unsigned { SuperAdmin = 1, Admin = 2, Admin1 = 4, Gestionnaire = 8, Vendeur = 16, Comptable = 32 };

// A set of roles for route rules.
struct Roles {
  unsigned mask = 0;
  constexpr Roles() = default;
  constexpr Roles(Role r) : mask(static_cast<unsigned>(r)) {}
  constexpr Roles operator|(Roles o) const { return Roles(mask | o.mask, 0); }
  constexpr bool has(Role r) const { return (mask & static_cast<unsigned>(r)) != 0; }

 private:
  constexpr Roles(unsigned m, int) : mask(m) {}
};
constexpr Roles operator|(Role a, Role b) { return Roles(a) | Roles(b); }

inline constexpr Roles kAdmins = Role::Admin | Role::Admin1;
inline constexpr Roles kAll5 =
    Role::Admin | Role::Admin1 | Role::Gestionnaire | Role::Vendeur | Role::Comptable;

std::optional<Role> parse_role(std::string_view s);
std::string_view role_name(Role r);
// Admin and Admin1 reach every shop of their account; the others only their own.
inline bool account_wide(Role r) { return r == Role::Admin || r == Role::Admin1; }

enum Permission { kReappro = 0, kChangePrices, kViewCa, kViewMargins };
inline constexpr std::array<const char*, 4> kPermissionNames = {
    "can_reappro", "can_change_prices", "can_view_ca", "can_view_margins"};
inline constexpr std::array<const char*, 4> kPermissionColumns = {
    "perm_reappro", "perm_change_prices", "perm_view_ca", "perm_view_margins"};

using StoredPermissions = std::array<std::optional<bool>, 4>;

bool effective(Role r, const StoredPermissions& stored, Permission p);
nlohmann::json permissions_json(Role r, const StoredPermissions& stored);
StoredPermissions stored_permissions(const db::Row& user_row);

// The shared user record, from a row of utilisateurs (optionally joined with
// the shop name as boutique_nom).
nlohmann::json user_json(const db::Row& u);

// SELECT list for user_json: utilisateurs u LEFT JOIN boutiques b.
inline constexpr const char* kUserSelect =
    "SELECT u.id, u.compte_id, u.boutique_id, u.name, u.email, u.role, u.telephone, u.is_active, "
    "u.perm_reappro, u.perm_change_prices, u.perm_view_ca, u.perm_view_margins, u.deleted_at, "
    "u.last_login_at, b.nom AS boutique_nom FROM utilisateurs u "
    "LEFT JOIN boutiques b ON b.id = u.boutique_id ";

}  // namespace vendra::auth
