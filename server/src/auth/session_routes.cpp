/*
 * Serves login, logout, health and the user and shop status checks. Login validates the body and
 * throttles on recent failures for the lowercased e-mail. It then verifies the password outside
 * any write transaction. A failure is recorded in its own write transaction. A success writes the
 * rehash, the new token, the login time and the cleared failures in one write transaction. The
 * status routes answer from the caller and ctx.shop that the router provides.
 */
#include <chrono>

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
using nlohmann::json;

namespace {

constexpr const char* kBadCredentials = "Adresse e-mail ou mot de passe incorrect.";
constexpr const char* kNoHomeShop = "Aucune boutique n'est rattachée à ce compte. Contactez l'administrateur.";
constexpr const char* kThrottled = "Trop de tentatives. Réessayez dans 15 minutes.";
// Five failures for one e-mail within 15 minutes block further attempts with 429; the counter is
// keyed on the e-mail only, the IP is just stored.
constexpr int kMaxFailures = 5;

// Verifying against a fixed hash when the e-mail is unknown keeps both
// refusals equally slow, so timing does not tell which e-mails exist.
const std::string& dummy_hash() {
  // Built once, on the first unknown e-mail, from a random password; its verification result never
  // grants access, because `ok` also requires `user`.
  static const std::string h = hash_password(generate_password());
  return h;
}

void login(Ctx& ctx) {
  const json& body = ctx.body();
  http::Fields f(body);
  auto email = f.text("email", true, 190);
  std::string password;
  // The password is checked by hand rather than with read_password, so login applies no minimum or
  // maximum length, only non-empty.
  if (!f.has("password")) {
    f.fail("password", "Le champ password est obligatoire.");
  } else if (!body["password"].is_string()) {
    f.fail("password", "Le champ password doit être un texte.");
  } else {
    password = body["password"].get<std::string>();
    if (password.empty()) f.fail("password", "Le champ password est obligatoire.");
  }
  f.check();
  // Both the failure counter and the user lookup use the lowercased address.
  const std::string mail = util::lower(*email);
  const std::string ip = ctx.req.remote_addr;

  // Counts this e-mail's failures newer than now minus 15 minutes; with five such rows the request
  // stops with 429 before any hash is checked.
  int64_t failures = ctx.db.scalar(
      "SELECT COUNT(*) FROM connexions_echouees WHERE email = ? AND created_at > ?",
      {mail, util::iso_in(-std::chrono::minutes(15))});
  if (failures >= kMaxFailures) throw ApiError(429, kThrottled, "TROP_DE_TENTATIVES");

  auto user = ctx.db.one(std::string(kUserSelect) + "WHERE u.email = ? AND u.deleted_at IS NULL", {mail});
  std::string hash;
  if (user)
    hash = ctx.db.one("SELECT password_hash FROM utilisateurs WHERE id = ?", {user->i("id")})->s("password_hash");
  // The hash is checked outside any write transaction (the route reads
  // first): it takes long, and the writers share one connection.
  bool ok = verify_password(user ? hash : dummy_hash(), password) && user;
  // The failure row and its audit entry are committed together before a 401 that uses the same
  // message for an unknown e-mail and a wrong password.
  if (!ok) {
    db::Transaction tx(ctx.db, db::Transaction::Kind::Write);
    ctx.db.exec("INSERT INTO connexions_echouees (email, ip, created_at) VALUES (?, ?, ?)",
                {mail, ip, util::now_iso()});
    // For an unknown e-mail the account, actor and target ids are all empty.
    db::audit(ctx.db, user ? user->oi("compte_id") : std::nullopt, std::nullopt,
              user ? user->oi("id") : std::nullopt, "connexion_echouee", "utilisateur",
              user ? user->oi("id") : std::nullopt, {{"ip", ip}});
    tx.commit();
    ctx.json(401, {{"message", kBadCredentials}, {"error", kBadCredentials}, {"code", "IDENTIFIANTS"}});
    return;
  }
  const int64_t uid = user->i("id");
  Role role = parse_role(user->s("role")).value_or(Role::Vendeur);
  bool account_active = true;
  // A user with no compte_id is not held back by any account state.
  if (auto cid = user->oi("compte_id"))
    account_active = ctx.db.scalar("SELECT is_active FROM comptes WHERE id = ?", {*cid}) != 0;
  // The state checks come only after a correct password, so the 403 answers are given only to
  // someone who knows the password.
  if (!user->b("is_active") || !account_active) throw ApiError(403, http::msg::kUserDisabled, "COMPTE_DESACTIVE");
  auto home = user->oi("boutique_id");
  // The three shop-bound roles need an active, non-archived home shop; admin roles and super_admin
  // skip this check.
  if (role == Role::Gestionnaire || role == Role::Vendeur || role == Role::Comptable) {
    if (!home) throw ApiError(403, kNoHomeShop, "SANS_BOUTIQUE");
    auto shop = http::load_shop(ctx.db, *home);
    if (!shop || !shop->is_active || shop->archived) throw ApiError(403, http::msg::kShopBlocked, "BOUTIQUE_BLOQUEE");
  }
  // A hash made under other limits is recomputed here, before the write transaction, for the same
  // reason the check stays outside it: hashing is slow.
  const std::optional<std::string> rehashed =
      needs_rehash(hash) ? std::optional<std::string>(hash_password(password)) : std::nullopt;
  db::Transaction tx(ctx.db, db::Transaction::Kind::Write);
  if (rehashed) ctx.db.exec("UPDATE utilisateurs SET password_hash = ? WHERE id = ?", {*rehashed, uid});
  // The plain token is returned only in this answer; issue_token stores just its digest.
  Issued t = issue_token(ctx.db, uid, ctx.settings, ctx.req.get_header_value("X-Platform"), ip);
  std::string now = util::now_iso();
  ctx.db.exec("UPDATE utilisateurs SET last_login_at = ? WHERE id = ?", {now, uid});
  // A successful login clears this e-mail's failure count.
  ctx.db.exec("DELETE FROM connexions_echouees WHERE email = ?", {mail});
  db::audit(ctx.db, user->oi("compte_id"), home, uid, "connexion", "utilisateur", uid, {{"ip", ip}});
  tx.commit();

  // The record is built from the row read before the updates; permissions and boutique_id are
  // repeated at the top level of the answer.
  json u = user_json(*user);
  ctx.json(200, {
                    {"access_token", t.token},
                    {"token_type", "Bearer"},
                    {"expires_at", t.expires_at},
                    {"user", u},
                    {"permissions", u["permissions"]},
                    {"boutique_id", u["boutique_id"]},
                });
}

void logout(Ctx& ctx) {
  // Only the token used for this request is revoked; the user's other tokens stay valid.
  revoke_token(ctx.db, ctx.caller().token_id);
  ctx.json(200, {{"message", "Déconnexion effectuée."}});
}

void user_status(Ctx& ctx) {
  const http::Caller& u = ctx.caller();
  bool shop_active = true;
  // Without a shop in context the answer is true; with one, the caller must reach it and it must
  // be active and not archived.
  if (ctx.shop) shop_active = http::reachable(u, *ctx.shop) && ctx.shop->is_active && !ctx.shop->archived;
  ctx.json(200, {
                    {"is_active", u.is_active},
                    {"boutique_active", shop_active},
                    {"permissions", permissions_json(u.role, u.perms)},
                    {"boutique_id", ctx.shop ? json(ctx.shop->id) : json(nullptr)},
                    {"role", role_name(u.role)},
                });
}

void shop_status(Ctx& ctx) {
  if (!ctx.shop) {
    ctx.json(200, {{"boutique_id", nullptr}, {"nom", nullptr}, {"is_active", false}});
    return;
  }
  const http::Caller& u = ctx.caller();
  // A shop counts as the caller's only within the same account and for an account-wide role or the
  // caller's own home shop; otherwise nom is null and is_active false.
  bool mine = u.compte_id && ctx.shop->compte_id == *u.compte_id &&
              (account_wide(u.role) || (u.boutique_id && *u.boutique_id == ctx.shop->id));
  ctx.json(200, {
                    {"boutique_id", ctx.shop->id},
                    {"nom", mine ? json(ctx.shop->nom) : json(nullptr)},
                    {"is_active", mine && ctx.shop->is_active && !ctx.shop->archived},
                });
}

void health(Ctx& ctx) {
  ctx.json(200, {{"status", "ok"},
                 {"version", VENDRA_VERSION},
                 {"database", ctx.db.engine() == db::Engine::Sqlite ? "sqlite" : "postgresql"}});
}

}  // namespace

void session_routes(http::Router& r) {
  // All six roles.
  const auto any = kAll5 | Role::SuperAdmin;
  http::Rule signing_in = http::public_rule();
  signing_in.reads_first = true;
  r.post("/login", signing_in, login);
  r.get("/health", http::public_rule(), health);
  r.post("/logout", http::rule(any), logout);
  http::Rule status = http::rule(any);
  // Only this rule sets allow_inactive_user; user_status then reports the caller's is_active
  // field.
  status.allow_inactive_user = true;
  r.get("/user/check-status", status, user_status);
  r.get("/boutique/check-status", http::rule(any), shop_status);
}

}  // namespace vendra::auth
