/*
 * Serves staff user management and the caller's own profile. Every lookup is limited to the
 * caller's account. Handlers decide who may act on whom with may_grant, may_manage and may_read.
 * register_user and update_user share save_user, which validates the body, settles the role, shop
 * and permissions, writes the row and an audit entry. Handlers answer by reloading the row through
 * kUserSelect. Password changes and blocking revoke the user's tokens. Deletion is soft: it sets
 * deleted_at, rewrites the address and revokes tokens.
 */
#include "auth/passwords.h"
#include "auth/routes.h"
#include "auth/tokens.h"
#include "db/audit.h"
#include "http/validate.h"
#include "util/text.h"
#include "util/time.h"

namespace vendra::auth {

using http::ApiError;
using http::Ctx;
using http::Fields;
using nlohmann::json;

namespace {

constexpr const char* kEmailTaken = "Cette adresse e-mail est déjà utilisée.";

// A user of the caller's account (not deleted), else 404.
db::Row account_user(Ctx& ctx, int64_t id) {
  // Scoping to ctx.compte() makes an id from another account answer 404, as for an unknown id.
  auto row = ctx.db.one(std::string(kUserSelect) + "WHERE u.id = ? AND u.compte_id = ? AND u.deleted_at IS NULL",
                        {id, ctx.compte()});
  if (!row) throw http::not_found();
  return *row;
}

Role role_of(const db::Row& u) { return parse_role(u.s("role")).value_or(Role::Vendeur); }

bool is_staff(Role r) { return r == Role::Gestionnaire || r == Role::Vendeur || r == Role::Comptable; }

// Roles the caller may give to someone (never admin nor super_admin).
bool may_grant(Role caller, Role r) {
  // Admin may grant Admin1 and the three staff roles, Admin1 only vendeur and comptable, and every
  // other role nothing.
  if (caller == Role::Admin)
    return r == Role::Admin1 || r == Role::Gestionnaire || r == Role::Vendeur || r == Role::Comptable;
  if (caller == Role::Admin1) return r == Role::Vendeur || r == Role::Comptable;
  return false;
}

// Who may block, unblock or delete whom (never oneself: checked apart).
bool may_manage(const http::Caller& c, const db::Row& target) {
  Role t = role_of(target);
  switch (c.role) {
    // Admin may manage any user that account_user returned for its account.
    case Role::Admin: return true;
    case Role::Admin1: return is_staff(t);
    case Role::Gestionnaire:
      // A gestionnaire manages only vendeurs and comptables of its own home shop; without a home
      // shop it manages no one.
      return (t == Role::Vendeur || t == Role::Comptable) && c.boutique_id &&
             target.oi("boutique_id") == c.boutique_id;
    default: return false;
  }
}

// Who may read whom: self, A/A1 the account, G the staff of its shop.
bool may_read(const http::Caller& c, const db::Row& target) {
  // Self comes first, so any role may read its own record.
  if (target.i("id") == c.id) return true;
  if (account_wide(c.role)) return true;
  return c.role == Role::Gestionnaire && is_staff(role_of(target)) && c.boutique_id &&
         target.oi("boutique_id") == c.boutique_id;
}

bool email_taken(Ctx& ctx, const std::string& email, int64_t except_id) {
  // Deleted rows are not excluded, but delete_user rewrites their address so it no longer matches;
  // except_id 0 on creation excludes no row.
  return ctx.db.one("SELECT id FROM utilisateurs WHERE email = ? AND id <> ?", {email, except_id}).has_value();
}

// A non-archived shop of the caller's account.
bool account_shop(Ctx& ctx, int64_t shop_id) {
  // Archived shops cannot be given to a user.
  return ctx.db
      .one("SELECT id FROM boutiques WHERE id = ? AND compte_id = ? AND archived_at IS NULL", {shop_id, ctx.compte()})
      .has_value();
}

// Creation (target empty) or update of a staff account; answers the user id.
int64_t save_user(Ctx& ctx, const std::optional<db::Row>& target) {
  const http::Caller& me = ctx.caller();
  const json& body = ctx.body();
  const bool creating = !target;
  const bool self = target && target->i("id") == me.id;
  Fields f(body);
  // On creation name, email, password and role are required; on update each may be omitted and
  // then keeps its stored value.
  auto name = f.text("name", creating, 190);
  auto email = f.email("email", creating);
  // A password here needs at least 6 characters, whereas update_profile asks for 8.
  auto password = read_password(f, body, "password", creating, 6);
  auto telephone = f.text("telephone", false, 40);
  auto role_text = f.text("role", creating, 32);
  auto shop_id = f.id("boutique_id");
  const json* perms = f.object("permissions");
  std::array<std::optional<bool>, 4> perm_values;
  if (perms) {
    // Errors of the nested permissions object are merged into `f`, so a single check reports every
    // field.
    Fields pf(*perms, "permissions.");
    for (int p = 0; p < 4; ++p) perm_values[p] = pf.boolean(kPermissionNames[p]);
    http::merge_errors(f.errors(), pf.errors());
  }

  // The role: known, grantable by the caller, and never one's own change.
  Role current = target ? role_of(*target) : Role::Vendeur;
  Role role = current;
  // On update the current role is known; on creation only a parsed role is. This keeps an unknown
  // role from also raising the missing-boutique_id error.
  bool role_known = !creating;
  if (role_text && !role_text->empty()) {
    auto parsed = parse_role(*role_text);
    role_known = parsed.has_value();
    if (!parsed) {
      f.fail("role", "Le rôle indiqué est inconnu.");
    } else if (self) {
      if (*parsed != current) f.fail("role", "Vous ne pouvez pas modifier votre propre rôle.");
    } else if (!may_grant(me.role, *parsed)) {
      // An ungrantable role stops the request with 403 at once, before the other field errors are
      // reported.
      throw http::forbidden_role();
    } else {
      role = *parsed;
    }
  }
  if (name && name->empty()) f.fail("name", "Le champ name est obligatoire.");
  if (email && email->empty()) f.fail("email", "Le champ email est obligatoire.");
  // On update the target's own id is excluded, so keeping one's address is not a conflict.
  if (email && !email->empty() && email_taken(ctx, *email, target ? target->i("id") : 0)) f.fail("email", kEmailTaken);

  // The target keeps its current shop unless the body carries boutique_id, whose parsed value then
  // replaces it, even when empty.
  std::optional<int64_t> shop = target ? target->oi("boutique_id") : std::nullopt;
  if (f.present("boutique_id")) shop = shop_id;
  if (shop && !account_shop(ctx, *shop)) f.fail("boutique_id", "La boutique indiquée est introuvable.");
  // The staff roles need a shop, Admin1 does not. Turning an Admin1 without a shop into a vendeur
  // fails unless boutique_id is sent.
  if (!shop && role_known && is_staff(role)) f.fail("boutique_id", "Le champ boutique_id est obligatoire pour ce rôle.");
  f.check();

  const std::string now = util::now_iso();
  // Only Admin writes permissions, and never its own. For other callers the permissions object is
  // validated but ignored. A new user then gets NULL columns, so the role defaults of `effective`
  // apply.
  const bool set_perms = me.role == Role::Admin && perms && !self;
  int64_t id;
  if (creating) {
    // New users start active.
    id = ctx.db.insert(
        "INSERT INTO utilisateurs (compte_id, boutique_id, name, email, password_hash, role, telephone, is_active, "
        "perm_reappro, perm_change_prices, perm_view_ca, perm_view_margins, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?) RETURNING id",
        {ctx.compte(), shop, *name, *email, hash_password(*password), std::string(role_name(role)), telephone,
         set_perms ? db::Param(perm_values[0]) : db::Param(), set_perms ? db::Param(perm_values[1]) : db::Param(),
         set_perms ? db::Param(perm_values[2]) : db::Param(), set_perms ? db::Param(perm_values[3]) : db::Param(),
         now, now});
    db::audit(ctx.db, ctx.compte(), shop, me.id, "utilisateur_cree", "utilisateur", id,
              {{"email", *email}, {"role", role_name(role)}});
  } else {
    id = target->i("id");
    // COALESCE keeps the stored name, email and telephone when the field was absent; role and
    // boutique_id are always written from the values settled above.
    ctx.db.exec(
        "UPDATE utilisateurs SET name = COALESCE(?, name), email = COALESCE(?, email), "
        "telephone = COALESCE(?, telephone), role = ?, boutique_id = ?, updated_at = ? WHERE id = ?",
        {name, email, telephone, std::string(role_name(role)), shop, now, id});
    if (set_perms) {
      // Only the permissions sent are written; a sent false is stored as an explicit refusal, and
      // absent ones keep their stored value.
      for (int p = 0; p < 4; ++p)
        if (perm_values[p])
          ctx.db.exec(std::string("UPDATE utilisateurs SET ") + kPermissionColumns[p] + " = ? WHERE id = ?",
                      {*perm_values[p], id});
    }
    if (password) {
      ctx.db.exec("UPDATE utilisateurs SET password_hash = ? WHERE id = ?", {hash_password(*password), id});
      // A new password revokes all the user's tokens except, on one's own account, the token used
      // for this request.
      revoke_user_tokens(ctx.db, id, self ? me.token_id : 0);
    }
    db::audit(ctx.db, ctx.compte(), shop, me.id, "utilisateur_modifie", "utilisateur", id,
              {{"role", role_name(role)}, {"mot_de_passe_change", password.has_value()}, {"permissions", set_perms}});
  }
  return id;
}

void list_users(Ctx& ctx) {
  const http::Caller& me = ctx.caller();
  std::vector<db::Row> rows;
  // super_admin users are never listed.
  std::string where = "WHERE u.compte_id = ? AND u.deleted_at IS NULL AND u.role <> 'super_admin' ";
  if (account_wide(me.role)) {
    std::string filter = util::trim(ctx.query("boutique_id"));
    // A boutique_id query that does not parse to a positive id lists the whole account.
    long long shop = util::parse_id(filter);
    if (shop > 0)
      rows = ctx.db.query(std::string(kUserSelect) + where + "AND u.boutique_id = ? ORDER BY u.id", {ctx.compte(), shop});
    else
      rows = ctx.db.query(std::string(kUserSelect) + where + "ORDER BY u.id", {ctx.compte()});
  } else {
    // A gestionnaire sees only the staff roles of its own home shop, whatever the query says.
    rows = ctx.db.query(std::string(kUserSelect) + where +
                            "AND u.boutique_id = ? AND u.role IN ('gestionnaire', 'vendeur', 'comptable') ORDER BY u.id",
                        {ctx.compte(), me.boutique_id});
  }
  json out = json::array();
  for (const auto& r : rows) out.push_back(user_json(r));
  ctx.json(200, out);
}

void read_user(Ctx& ctx) {
  const http::Caller& me = ctx.caller();
  const int64_t id = ctx.id("id");
  // Reading oneself needs no account scope, so it works for every role, super_admin included.
  if (id == me.id) {
    auto self = ctx.db.one(std::string(kUserSelect) + "WHERE u.id = ?", {id});
    ctx.json(200, user_json(*self));
    return;
  }
  if (!account_wide(me.role) && me.role != Role::Gestionnaire) throw http::forbidden_role();
  db::Row u = account_user(ctx, id);
  // A user the caller may not read answers 404 like an unknown id.
  if (!may_read(me, u)) throw http::not_found();
  ctx.json(200, user_json(u));
}

void reload_and_answer(Ctx& ctx, int64_t id, int status) {
  auto row = ctx.db.one(std::string(kUserSelect) + "WHERE u.id = ?", {id});
  ctx.json(status, user_json(*row));
}

void register_user(Ctx& ctx) {
  int64_t id = save_user(ctx, std::nullopt);
  reload_and_answer(ctx, id, 201);
}

void update_user(Ctx& ctx) {
  const http::Caller& me = ctx.caller();
  db::Row target = account_user(ctx, ctx.id("id"));
  bool self = target.i("id") == me.id;
  Role t = role_of(target);
  // Allowed are oneself, Admin on any non-Admin, and Admin1 on vendeur or comptable. The route
  // rule already limits callers to the two admin roles.
  bool allowed = self || (me.role == Role::Admin && t != Role::Admin) ||
                 (me.role == Role::Admin1 && (t == Role::Vendeur || t == Role::Comptable));
  if (!allowed) throw http::forbidden_role();
  int64_t id = save_user(ctx, target);
  reload_and_answer(ctx, id, 200);
}

void toggle_user(Ctx& ctx) {
  const http::Caller& me = ctx.caller();
  db::Row target = account_user(ctx, ctx.id("id"));
  // Self-blocking is refused as a field error before the permission check.
  if (target.i("id") == me.id) throw http::invalid("is_active", "Vous ne pouvez pas bloquer votre propre compte.");
  if (!may_manage(me, target)) throw http::forbidden_role();
  const int64_t id = target.i("id");
  // The call flips the current state. Blocking revokes every token of the user; unblocking
  // restores none, so the user must log in again.
  const bool activate = !target.b("is_active");
  ctx.db.exec("UPDATE utilisateurs SET is_active = ?, updated_at = ? WHERE id = ?", {activate, util::now_iso(), id});
  if (!activate) revoke_user_tokens(ctx.db, id);
  db::audit(ctx.db, ctx.compte(), target.oi("boutique_id"), me.id, activate ? "utilisateur_active" : "utilisateur_bloque",
            "utilisateur", id);
  auto row = ctx.db.one(std::string(kUserSelect) + "WHERE u.id = ?", {id});
  ctx.json(200, {{"message", activate ? "Compte utilisateur activé." : "Compte utilisateur bloqué."},
                 {"user", user_json(*row)}});
}

void delete_user(Ctx& ctx) {
  const http::Caller& me = ctx.caller();
  db::Row target = account_user(ctx, ctx.id("id"));
  if (target.i("id") == me.id) throw http::invalid("id", "Vous ne pouvez pas supprimer votre propre compte.");
  if (!may_manage(me, target)) throw http::forbidden_role();
  const int64_t id = target.i("id");
  const std::string now = util::now_iso();
  // The address is freed for reuse; the original stays in the audit trail.
  ctx.db.exec("UPDATE utilisateurs SET deleted_at = ?, is_active = 0, email = ?, updated_at = ? WHERE id = ?",
              {now, std::to_string(id) + ".supprime@invalid", now, id});
  revoke_user_tokens(ctx.db, id);
  db::audit(ctx.db, ctx.compte(), target.oi("boutique_id"), me.id, "utilisateur_supprime", "utilisateur", id,
            {{"email", target.s("email")}});
  ctx.json(200, json::object());
}

json profile_json(const db::Row& u) {
  // role is the stored text as is, not passed through parse_role.
  json j = {{"id", u.i("id")}, {"name", u.s("name")}, {"email", u.s("email")}, {"role", u.s("role")},
            {"boutique_id", nullptr}};
  if (auto b = u.oi("boutique_id")) j["boutique_id"] = *b;
  return j;
}

void read_profile(Ctx& ctx) {
  // The profile is only one's own; any other id answers 403.
  if (ctx.id("id") != ctx.caller().id) throw http::forbidden_role();
  auto row = ctx.db.one(std::string(kUserSelect) + "WHERE u.id = ?", {ctx.caller().id});
  ctx.json(200, profile_json(*row));
}

void update_profile(Ctx& ctx) {
  const http::Caller& me = ctx.caller();
  if (ctx.id("id") != me.id) throw http::forbidden_role();
  const json& body = ctx.body();
  Fields f(body);
  // Here the name field is "nom". Both nom and email are required and always overwritten; the
  // password is optional with a minimum of 8.
  auto name = f.text("nom", true, 190);
  auto email = f.email("email", true);
  auto password = read_password(f, body, "password", false, 8);
  if (email && email_taken(ctx, *email, me.id)) f.fail("email", kEmailTaken);
  f.check();
  ctx.db.exec("UPDATE utilisateurs SET name = ?, email = ?, updated_at = ? WHERE id = ?",
              {*name, *email, util::now_iso(), me.id});
  if (password) {
    ctx.db.exec("UPDATE utilisateurs SET password_hash = ? WHERE id = ?", {hash_password(*password), me.id});
    // The token of this request is kept, so the session continues after the change.
    revoke_user_tokens(ctx.db, me.id, me.token_id);
  }
  db::audit(ctx.db, me.compte_id, std::nullopt, me.id, "profil_modifie", "utilisateur", me.id,
            {{"mot_de_passe_change", password.has_value()}});
  auto row = ctx.db.one(std::string(kUserSelect) + "WHERE u.id = ?", {me.id});
  ctx.json(200, profile_json(*row));
}

}  // namespace

void user_routes(http::Router& r) {
  // Admin, Admin1 and gestionnaire; the handlers narrow this further per target.
  const auto staff = kAdmins | Role::Gestionnaire;
  r.get("/user", http::rule(staff), list_users);
  r.get("/user/{id}", http::rule(kAll5 | Role::SuperAdmin), read_user);
  r.post("/register", http::rule(kAdmins), register_user);
  r.put("/user/{id}", http::rule(kAdmins), update_user);
  r.post("/user/{id}/toggle-status", http::rule(staff), toggle_user);
  r.del("/user/{id}", http::rule(staff), delete_user);
  // Profile routes use kAll5, so super_admin has no access to them.
  r.get("/profil/{id}", http::rule(kAll5), read_profile);
  r.put("/profil/{id}", http::rule(kAll5), update_profile);
}

}  // namespace vendra::auth
