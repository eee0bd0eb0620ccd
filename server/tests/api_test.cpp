// API tests: a real vendra-server with the demo data, spoken to over HTTP.
#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <regex>

#include "test_server.h"

using nlohmann::json;
using vendra::test::Reply;
using vendra::test::server;

namespace {

const std::string kAdmin = "admin@demo.vendra";
// A fixed instant in the server's text time format, already quoted for splicing into SQL.
const std::string kNow = "'2026-01-01T00:00:00.000Z'";

std::string demo(const std::string& role, const std::string& nature) { return role + "." + nature + "@demo.vendra"; }

// Tokens of users no test blocks or revokes, logged in once.
const std::string& token(const std::string& email) {
  // Cached per e-mail for the whole run. Tests that revoke, block or log out a session call
  // server().login instead, so a cached token is never spoiled.
  static std::map<std::string, std::string> cache;
  auto it = cache.find(email);
  if (it == cache.end()) it = cache.emplace(email, server().login(email)).first;
  return it->second;
}

long long shop_of(const std::string& slug) {
  // The account-1 shop whose nature has this slug among the global natures, those with compte_id
  // NULL.
  return server().scalar(
      "SELECT b.id FROM boutiques b JOIN natures n ON n.id = b.nature_id WHERE b.compte_id = 1 AND n.slug = '" + slug +
      "' AND n.compte_id IS NULL");
}
long long user_id(const std::string& email) {
  return server().scalar("SELECT id FROM utilisateurs WHERE email = '" + email + "'");
}

// A second account (its own shop, administrator and seller) that account 1
// must never see.
struct Foreign {
  long long compte, shop;
  std::string admin = "admin@autre.test", vendeur = "vendeur@autre.test";
};
const Foreign& foreign() {
  // Built once, on first use. The two users copy the password hash of the default-nature demo
  // seller, so they log in with the demo password.
  static Foreign f = [] {
    auto& s = server();
    Foreign out;
    s.sql("INSERT INTO comptes (nom, created_at, updated_at) VALUES ('Autre Commerce', " + kNow + ", " + kNow + ")");
    out.compte = s.scalar("SELECT MAX(id) FROM comptes");
    const std::string c = std::to_string(out.compte);
    s.sql("INSERT INTO boutiques (compte_id, nature_id, nom, est_siege, created_at, updated_at) VALUES (" + c +
          ", 1, 'Boutique Étrangère', 1, " + kNow + ", " + kNow + ")");
    out.shop = s.scalar("SELECT MAX(id) FROM boutiques");
    for (auto [email, role] : {std::pair{out.admin, "admin"}, std::pair{out.vendeur, "vendeur"}})
      s.sql("INSERT INTO utilisateurs (compte_id, boutique_id, name, email, password_hash, role, is_active, created_at, "
            "updated_at) SELECT " + c + ", " + std::to_string(out.shop) + ", 'Autre " + role + "', '" + email +
            "', password_hash, '" + role + "', 1, " + kNow + ", " + kNow +
            " FROM utilisateurs WHERE email = 'vendeur.default@demo.vendra'");
    return out;
  }();
  return f;
}

// Names the working shop of a request through the X-Boutique-Id header.
httplib::Headers shop_header(long long id) { return {{"X-Boutique-Id", std::to_string(id)}}; }

}  // namespace

// For each role, login must answer a 43-character bearer token, the same permissions object at top
// level and under user, exactly four permissions, and a boutique_id only for roles attached to a
// shop.
TEST(Login, AnswersTheSessionFieldsForEveryRole) {
  struct Case {
    std::string email, role;
    bool has_shop, view_ca, reappro;
  } cases[] = {
      {kAdmin, "admin", false, true, true},
      {demo("admin1", "default"), "admin1", true, false, false},
      {demo("gestionnaire", "vetement"), "gestionnaire", true, false, false},
      {demo("vendeur", "carburant"), "vendeur", true, false, false},
      {demo("comptable", "alimentation"), "comptable", true, true, false},
  };
  for (const auto& c : cases) {
    // The blanks around the address check that login trims the e-mail.
    Reply r = server().call("POST", "/api/login", "", json{{"email", "  " + c.email + " "}, {"password", vendra::test::kDemoPassword}});
    ASSERT_EQ(r.status, 200) << c.email << r.body;
    const json& j = r.json;
    EXPECT_EQ(j["access_token"].get<std::string>().size(), 43u) << c.email;
    EXPECT_EQ(j["token_type"], "Bearer");
    EXPECT_FALSE(j.contains("message"));
    EXPECT_EQ(j["user"]["role"], c.role);
    EXPECT_EQ(j["user"]["email"], c.email);
    EXPECT_EQ(j["user"]["id"], user_id(c.email));
    EXPECT_EQ(j["boutique_id"].is_number(), c.has_shop) << c.email;
    EXPECT_EQ(j["permissions"], j["user"]["permissions"]);
    EXPECT_EQ(j["permissions"]["can_view_ca"], c.view_ca) << c.email;
    EXPECT_EQ(j["permissions"]["can_reappro"], c.reappro) << c.email;
    EXPECT_EQ(j["permissions"].size(), 4u);
  }
  // Only the hash of a token is stored.
  Reply r = server().call("POST", "/api/login", "", json{{"email", kAdmin}, {"password", vendra::test::kDemoPassword}});
  std::string tok = r.json["access_token"];
  // The raw token must never appear in token_hash, and the stored password hash must be Argon2id.
  EXPECT_EQ(server().scalar("SELECT COUNT(*) FROM jetons WHERE token_hash = '" + tok + "'"), 0);
  EXPECT_EQ(server().text("SELECT password_hash FROM utilisateurs WHERE email = '" + kAdmin + "'").rfind("$argon2id$", 0), 0u);
}

// A wrong password and an unknown address answer the same 401 text. A wrong type or an empty
// password answers 422. An unreadable body, or one that is not an object, answers 400.
TEST(Login, RefusalsAndValidation) {
  const std::string bad = "Adresse e-mail ou mot de passe incorrect.";
  struct Case {
    std::string body;
    int status;
    std::string message;
  } cases[] = {
      {json{{"email", kAdmin}, {"password", "mauvais"}}.dump(), 401, bad},
      {json{{"email", "personne@demo.vendra"}, {"password", "x"}}.dump(), 401, bad},
      {json{{"email", kAdmin}, {"password", ""}}.dump(), 422, "Les données envoyées sont invalides."},
      {json{{"email", 12}, {"password", "x"}}.dump(), 422, "Les données envoyées sont invalides."},
      {"{\"email\": ", 400, "Requête incorrecte : corps illisible."},
      {"[1, 2]", 400, "Requête incorrecte : corps illisible."},
  };
  for (const auto& c : cases) {
    // Sent as a raw body, so malformed JSON reaches the server unchanged.
    Reply r = server().call("POST", "/api/login", "", std::nullopt, {}, c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.json["message"], c.message) << c.body;
    if (c.status == 401) {
      // A 401 carries its text under both error and message.
      EXPECT_EQ(r.json["error"], c.message);
    }
  }
  Reply r = server().call("POST", "/api/login", "", json{{"email", kAdmin}, {"password", ""}});
  EXPECT_TRUE(r.json["errors"].contains("password"));
}

// After five failures even the right password gets 429. Deleting the address's rows in
// connexions_echouees lifts the block, which lets the last login succeed and keeps later tests
// unaffected.
TEST(Login, FiveFailuresThrottleTheAddress) {
  const std::string email = demo("comptable", "librairie");
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(server().call("POST", "/api/login", "", json{{"email", email}, {"password", "faux"}}).status, 401);
  Reply r = server().call("POST", "/api/login", "", json{{"email", email}, {"password", vendra::test::kDemoPassword}});
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.json["message"], "Trop de tentatives. Réessayez dans 15 minutes.");
  server().sql("DELETE FROM connexions_echouees WHERE email = '" + email + "'");
  EXPECT_EQ(server().call("POST", "/api/login", "", json{{"email", email}, {"password", vendra::test::kDemoPassword}}).status, 200);
}

// After logout the same token answers 401. Each case then logs in again, ages the newest token row
// (an expiry in the past, or a last use long ago) and expects 401. Junk tokens, including a
// 43-character filler and an empty one, and a Basic credential are refused too.
TEST(Session, TokenWorksExpiresAndIsRevokedByLogout) {
  auto& s = server();
  const std::string email = demo("vendeur", "librairie");
  const std::string expired = "Session expirée ou non autorisée. Veuillez vous reconnecter.";
  std::string t = s.login(email);
  EXPECT_EQ(s.call("GET", "/api/user/check-status", t).status, 200);

  Reply out = s.call("POST", "/api/logout", t);
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.json["message"], "Déconnexion effectuée.");
  Reply after = s.call("GET", "/api/user/check-status", t);
  EXPECT_EQ(after.status, 401);
  EXPECT_EQ(after.json["error"], expired);

  struct Case {
    const char* what;
    std::string sql;
  } cases[] = {
      {"past expiry", "UPDATE jetons SET expires_at = '2020-01-01T00:00:00.000Z' WHERE id = (SELECT MAX(id) FROM jetons)"},
      {"idle too long", "UPDATE jetons SET last_used_at = '2020-01-01T00:00:00.000Z' WHERE id = (SELECT MAX(id) FROM jetons)"},
  };
  for (const auto& c : cases) {
    // This login creates the newest jetons row, which is the one the MAX(id) update in the case
    // then targets.
    std::string fresh = s.login(email);
    EXPECT_EQ(s.call("GET", "/api/natures", fresh).status, 200) << c.what;
    s.sql(c.sql);
    EXPECT_EQ(s.call("GET", "/api/natures", fresh).status, 401) << c.what;
  }
  for (const std::string& junk : {std::string("abc"), std::string(43, 'A'), std::string()})
    EXPECT_EQ(s.call("GET", "/api/natures", junk).status, 401) << junk;
  EXPECT_EQ(s.call("GET", "/api/natures", "", std::nullopt, {{"Authorization", "Basic eDp5"}}).status, 401);
}

// A blocked user can only call check-status. A blocked shop stops its staff from working and from
// logging in, but not the owner.
TEST(Status, BlockedUserAndBlockedShop) {
  auto& s = server();
  const std::string& admin = token(kAdmin);

  // A blocked user: the status check answers, every other call is refused.
  const std::string seller = demo("vendeur", "quincaillerie");
  std::string t = s.login(seller);
  Reply toggle = s.call("POST", "/api/user/" + std::to_string(user_id(seller)) + "/toggle-status", admin, json::object());
  ASSERT_EQ(toggle.status, 200) << toggle.body;
  EXPECT_EQ(toggle.json["message"], "Compte utilisateur bloqué.");
  EXPECT_EQ(toggle.json["user"]["is_active"], false);
  // Blocking revoked the session; a token issued before must not come back.
  EXPECT_EQ(s.call("GET", "/api/user/check-status", t).status, 401);
  // Clearing revoked_at brings back a token issued before the block. The following calls therefore
  // test that the inactive flag alone refuses work, independently of revocation.
  s.sql("UPDATE jetons SET revoked_at = NULL WHERE utilisateur_id = " + std::to_string(user_id(seller)));
  Reply st = s.call("GET", "/api/user/check-status", t);
  ASSERT_EQ(st.status, 200) << st.body;
  EXPECT_EQ(st.json["is_active"], false);
  Reply refused = s.call("GET", "/api/boutiques", t);
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.json["error"], "Votre compte a été désactivé. Veuillez contacter l'administrateur.");
  Reply login = s.call("POST", "/api/login", "", json{{"email", seller}, {"password", vendra::test::kDemoPassword}});
  EXPECT_EQ(login.status, 403);
  EXPECT_EQ(s.call("POST", "/api/user/" + std::to_string(user_id(seller)) + "/toggle-status", admin, json::object())
                .json["message"],
            "Compte utilisateur activé.");

  // A blocked shop.
  const long long shop = shop_of("telephonie");
  const std::string manager = demo("gestionnaire", "telephonie");
  std::string mt = s.login(manager);
  // Blocking a shop goes through the ordinary update, with is_active set to false.
  ASSERT_EQ(s.call("PUT", "/api/boutiques/" + std::to_string(shop), admin, json{{"is_active", false}}).status, 200);
  Reply ms = s.call("GET", "/api/user/check-status", mt);
  EXPECT_EQ(ms.status, 200);
  EXPECT_EQ(ms.json["is_active"], true);
  EXPECT_EQ(ms.json["boutique_active"], false);
  Reply work = s.call("GET", "/api/global-search?q=abc", mt);
  EXPECT_EQ(work.status, 403);
  EXPECT_EQ(work.json["error"], "Votre boutique a été bloquée. Veuillez contacter l'administrateur.");
  EXPECT_EQ(s.call("POST", "/api/login", "", json{{"email", manager}, {"password", vendra::test::kDemoPassword}}).status, 403);
  // The owner still manages it (and reopens it).
  EXPECT_EQ(s.call("GET", "/api/boutiques/" + std::to_string(shop), admin).status, 200);
  // The owner reads the blocked shop's status by naming that shop in X-Boutique-Id.
  EXPECT_EQ(s.call("GET", "/api/boutique/check-status", admin, std::nullopt, shop_header(shop)).json["is_active"], false);
  ASSERT_EQ(s.call("PUT", "/api/boutiques/" + std::to_string(shop), admin, json{{"is_active", true}}).status, 200);
  // Once the shop is reopened, the manager's earlier token works again.
  EXPECT_EQ(s.call("GET", "/api/global-search?q=abc", mt).status, 200);
}

// Each case runs for five callers belonging to the default shop's account. The route rule is
// applied before the shop lookup: for a Far shop, admins get 404 from the account filter while
// other roles get 403.
TEST(Authorisation, RoleByEndpointByShopScope) {
  auto& s = server();
  const long long own = shop_of("default"), other = shop_of("vetement"), far = foreign().shop;
  const std::vector<std::string> who = {kAdmin, demo("admin1", "default"), demo("gestionnaire", "default"),
                                        demo("vendeur", "default"), demo("comptable", "default")};
  // Own is the callers' default shop, Other another shop of the same account, Far the foreign
  // account's shop, and None a path with no shop, which maps to id 0.
  enum Scope { Own, Other, Far, None };
  struct Case {
    std::string method, path;  // {shop} is replaced by the scope's shop id
    Scope scope;
    bool header;  // the scope's shop also goes in X-Boutique-Id
    json body;
    std::array<int, 5> expected;  // admin, admin1, gestionnaire, vendeur, comptable
  } cases[] = {
      {"GET", "/api/global-search?q=ab", Own, true, nullptr, {200, 200, 200, 200, 200}},
      {"GET", "/api/global-search?q=ab", Other, true, nullptr, {200, 200, 403, 403, 403}},
      {"GET", "/api/global-search?q=ab", Far, true, nullptr, {403, 403, 403, 403, 403}},
      {"GET", "/api/boutiques/{shop}", Own, false, nullptr, {200, 200, 200, 200, 200}},
      {"GET", "/api/boutiques/{shop}", Other, false, nullptr, {200, 200, 403, 403, 403}},
      {"GET", "/api/boutiques/{shop}", Far, false, nullptr, {404, 404, 404, 404, 404}},
      {"GET", "/api/boutiques/{shop}/stats", Own, false, nullptr, {200, 200, 403, 403, 403}},
      {"GET", "/api/boutiques/{shop}/stats", Far, false, nullptr, {404, 404, 403, 403, 403}},
      {"PUT", "/api/boutiques/{shop}", Own, false, json{{"devise", "FCFA"}}, {200, 403, 403, 403, 403}},
      {"PUT", "/api/boutiques/{shop}", Far, false, json{{"devise", "EUR"}}, {404, 403, 403, 403, 403}},
      {"DELETE", "/api/boutiques/{shop}", Far, false, nullptr, {404, 403, 403, 403, 403}},
      {"POST", "/api/boutiques/store-with-manager", None, false, json::object(), {422, 403, 403, 403, 403}},
      {"GET", "/api/boutiques-reports", None, false, nullptr, {200, 200, 403, 403, 403}},
      {"GET", "/api/backup/stats", None, false, nullptr, {200, 200, 403, 403, 403}},
      {"GET", "/api/user", None, false, nullptr, {200, 200, 200, 403, 403}},
      {"POST", "/api/register", None, false, json::object(), {422, 422, 403, 403, 403}},
      {"GET", "/api/natures", None, false, nullptr, {200, 200, 200, 200, 200}},
      {"POST", "/api/natures", None, false, json::object(), {422, 403, 403, 403, 403}},
      {"GET", "/api/boutiques", Far, true, nullptr, {200, 200, 200, 200, 200}},
  };
  for (const auto& c : cases) {
    // Only paths containing {shop} are changed by the replacement, so None never puts an id 0 into
    // a path.
    long long shop = c.scope == Own ? own : c.scope == Other ? other : c.scope == Far ? far : 0;
    std::string path = std::regex_replace(c.path, std::regex("\\{shop\\}"), std::to_string(shop));
    for (size_t k = 0; k < who.size(); ++k) {
      httplib::Headers h = c.header ? shop_header(shop) : httplib::Headers{};
      // A null body in a case means the request is sent without a body.
      std::optional<json> body = c.body.is_null() ? std::nullopt : std::optional<json>(c.body);
      Reply r = s.call(c.method, path, token(who[k]), body, h);
      EXPECT_EQ(r.status, c.expected[k]) << c.method << " " << path << " as " << who[k] << ": " << r.body;
    }
  }

  // Records of other people: visible by rank and shop, never across accounts.
  struct UserCase {
    std::string target;
    std::array<int, 5> expected;
  } users[] = {
      {demo("vendeur", "default"), {200, 200, 200, 200, 403}},
      {demo("vendeur", "vetement"), {200, 200, 404, 403, 403}},
      {demo("admin1", "default"), {200, 200, 404, 403, 403}},
      {foreign().vendeur, {404, 404, 404, 403, 403}},
  };
  for (const auto& u : users)
    for (size_t k = 0; k < who.size(); ++k) {
      Reply r = s.call("GET", "/api/user/" + std::to_string(user_id(u.target)), token(who[k]));
      EXPECT_EQ(r.status, u.expected[k]) << u.target << " read by " << who[k];
    }
  // Lists never carry another account's rows.
  for (const auto& path : {"/api/user", "/api/boutiques", "/api/natures", "/api/boutiques-reports"}) {
    Reply r = s.call("GET", path, token(kAdmin));
    // Checked on the raw text: no trace of the foreign users' names or addresses, or of the
    // foreign shop's name.
    EXPECT_EQ(r.body.find("autre"), std::string::npos) << path;
    EXPECT_EQ(r.body.find("Étrangère"), std::string::npos) << path;
  }
  // Every profile but one's own is refused.
  for (const auto& w : who)
    EXPECT_EQ(s.call("GET", "/api/profil/" + std::to_string(user_id(kAdmin) + 1000), token(w)).status, 403);
  // A gestionnaire's staff list: its own shop's staff only.
  Reply staff = s.call("GET", "/api/user", token(demo("gestionnaire", "default")));
  // A gestionnaire's list holds only its own shop's staff and never an admin1.
  for (const auto& u : staff.json) {
    EXPECT_EQ(u["boutique_id"], own);
    EXPECT_NE(u["role"], "admin1");
  }
}

// Each invalid POST must answer its status, a string message and exactly the listed field errors.
// Afterwards, the user and shop counts must be unchanged.
TEST(Validation, FieldErrorsAndNothingWritten) {
  auto& s = server();
  const std::string& admin = token(kAdmin);
  const long long users_before = s.scalar("SELECT COUNT(*) FROM utilisateurs");
  const long long shops_before = s.scalar("SELECT COUNT(*) FROM boutiques");
  const long long own = shop_of("default");
  struct Case {
    std::string path, raw;
    int status;
    std::vector<std::string> fields;
  } cases[] = {
      {"/api/register", "{\"name\": ", 400, {}},
      {"/api/register", "{}", 422, {"name", "email", "password", "role"}},
      {"/api/register",
       json{{"name", 5}, {"email", "pas-une-adresse"}, {"password", 123456}, {"role", "vendeur"},
            {"boutique_id", "abc"}, {"permissions", "tout"}}.dump(),
       422, {"name", "email", "password", "boutique_id", "permissions"}},
      {"/api/register",
       json{{"name", "Double"}, {"email", "VENDEUR.default@demo.vendra"}, {"password", "secret1"}, {"role", "vendeur"},
            {"boutique_id", own}}.dump(),
       422, {"email"}},
      {"/api/register",
       json{{"name", "Sans boutique"}, {"email", "sans.boutique@demo.vendra"}, {"password", "secret1"},
            {"role", "vendeur"}, {"boutique_id", foreign().shop}, {"permissions", {{"can_reappro", "oui"}}}}.dump(),
       422, {"boutique_id", "permissions.can_reappro"}},
      {"/api/boutiques", json{{"nom", "A"}, {"couleur_principale", "violet"}, {"format_facture", "A3"},
                              {"email", "x@"}, {"nature_id", 999}}.dump(),
       422, {"nom", "couleur_principale", "format_facture", "email", "nature_id"}},
      {"/api/boutiques/store-with-manager",
       json{{"boutique", {{"nom", "Nouvelle"}, {"nature_id", 1}}},
            {"manager", {{"name", "Gérant"}, {"email", kAdmin}, {"password", "123"}}}}.dump(),
       422, {"manager.email", "manager.password"}},
      {"/api/boutiques/store-with-manager", json{{"boutique", "x"}}.dump(), 422, {"boutique", "manager"}},
      {"/api/natures", json{{"name", ""}, {"config", {{"units", json::array({"kg", ""})}}}}.dump(), 422,
       {"name", "config.units"}},
  };
  for (const auto& c : cases) {
    Reply r = s.call("POST", c.path, admin, std::nullopt, {}, c.raw);
    EXPECT_EQ(r.status, c.status) << c.raw << " → " << r.body;
    ASSERT_TRUE(r.json.is_object()) << r.body;
    EXPECT_TRUE(r.json["message"].is_string());
    for (const auto& f : c.fields) EXPECT_TRUE(r.json["errors"].contains(f)) << c.raw << " lacks " << f << ": " << r.body;
    if (c.status == 422) {
      // The count must be exact, so any extra field error also fails the case.
      EXPECT_EQ(r.json["errors"].size(), c.fields.size()) << r.body;
    }
  }
  // Replays the duplicate-address case to check the exact message. The upper-case address collides
  // with the lower-case demo seller, so the check ignores letter case.
  Reply dup = s.call("POST", "/api/register", admin, std::nullopt, {}, cases[3].raw);
  EXPECT_EQ(dup.json["errors"]["email"], json::array({"Cette adresse e-mail est déjà utilisée."}));
  EXPECT_EQ(s.scalar("SELECT COUNT(*) FROM utilisateurs"), users_before);
  EXPECT_EQ(s.scalar("SELECT COUNT(*) FROM boutiques"), shops_before);
  // Ids in paths are positive integers; anything else is simply not found.
  for (const auto& p : {"/api/user/off_3", "/api/user/-1", "/api/boutiques/null", "/api/boutiques/NaN", "/api/nope"}) {
    Reply r = s.call("GET", p, admin);
    EXPECT_EQ(r.status, 404) << p;
    EXPECT_EQ(r.json["message"], "Ressource introuvable.") << p;
  }
}

TEST(Staff, RolesGrantedPasswordsAndSelfProtection) {
  auto& s = server();
  const std::string& admin = token(kAdmin);
  const std::string admin1 = token(demo("admin1", "alimentation"));
  const long long shop = shop_of("alimentation");
  auto body = [&](const std::string& email, const std::string& role) {
    return json{{"name", "Nouvelle Recrue"}, {"email", email}, {"password", "secret1"}, {"role", role},
                {"boutique_id", shop}, {"permissions", {{"can_reappro", true}, {"can_change_prices", false},
                                                        {"can_view_ca", false}, {"can_view_margins", true}}}};
  };
  // Only grantable roles are accepted.
  struct Grant {
    // Holds a pointer to the caller's token, so by_owner below compares identities rather than
    // token text.
    const std::string* caller;
    std::string role;
    int status;
  } grants[] = {
      {&admin, "admin", 403},      {&admin, "super_admin", 403}, {&admin1, "gestionnaire", 403},
      {&admin1, "admin1", 403},    {&admin, "chef", 422},        {&admin1, "comptable", 201},
      {&admin, "gestionnaire", 201},
  };
  // n numbers the addresses recrue0 to recrue6 in grant order. The last grant, gestionnaire by the
  // owner, is therefore recrue6, which is reused below, and only grants 5 and 6 are created, hence
  // the count of 2.
  int n = 0;
  for (const auto& g : grants) {
    std::string email = "recrue" + std::to_string(n++) + "@demo.vendra";
    Reply r = s.call("POST", "/api/register", *g.caller, body(email, g.role));
    EXPECT_EQ(r.status, g.status) << g.role << ": " << r.body;
    if (r.status == 201) {
      EXPECT_EQ(r.json["role"], g.role);
      EXPECT_EQ(r.json["boutique_id"], shop);
      // Permissions are stored only when the owner grants them.
      bool by_owner = g.caller == &admin;
      EXPECT_EQ(r.json["permissions"]["can_reappro"], by_owner) << g.role;
      // can_view_ca was sent as false, yet it comes back true for comptable: it follows the role,
      // not the request.
      EXPECT_EQ(r.json["permissions"]["can_view_ca"], g.role == "comptable") << g.role;
    }
  }
  EXPECT_EQ(s.scalar("SELECT COUNT(*) FROM utilisateurs WHERE email LIKE 'recrue%'"), 2);

  // An empty password on update leaves it unchanged; a new one ends the old sessions.
  const std::string email = "recrue6@demo.vendra";
  const long long id = user_id(email);
  // t is issued before the updates. It must survive the update with an empty password and stop
  // working after the new password.
  std::string t = s.login(email, "secret1");
  Reply keep = s.call("PUT", "/api/user/" + std::to_string(id), admin,
                      json{{"name", "Recrue Renommée"}, {"email", email}, {"role", "gestionnaire"},
                           {"boutique_id", shop}, {"password", ""}});
  EXPECT_EQ(keep.status, 200) << keep.body;
  EXPECT_EQ(keep.json["name"], "Recrue Renommée");
  EXPECT_EQ(s.call("GET", "/api/natures", t).status, 200);
  // Checks that the old password still opens the account after the empty-password update.
  s.login(email, "secret1");
  EXPECT_EQ(s.call("PUT", "/api/user/" + std::to_string(id), admin, json{{"password", "nouveau1"}}).status, 200);
  EXPECT_EQ(s.call("GET", "/api/natures", t).status, 401);
  s.login(email, "nouveau1");
  // admin1 may not edit a gestionnaire; nobody edits the owner.
  EXPECT_EQ(s.call("PUT", "/api/user/" + std::to_string(id), admin1, json{{"name", "X"}}).status, 403);
  // The target here is the owner, whom admin1 may not edit.
  EXPECT_EQ(s.call("PUT", "/api/user/" + std::to_string(user_id(kAdmin)), admin1, json{{"name", "X"}}).status, 403);
  // One's own role cannot change.
  Reply own_role = s.call("PUT", "/api/user/" + std::to_string(user_id(kAdmin)), admin, json{{"role", "vendeur"}});
  // The owner changing its own role answers 422, not 403.
  EXPECT_EQ(own_role.status, 422);

  // Profile: own id only, "" keeps the password, 8 characters otherwise.
  const std::string me = demo("comptable", "alimentation");
  std::string mt = s.login(me);
  const std::string pid = std::to_string(user_id(me));
  Reply prof = s.call("GET", "/api/profil/" + pid, mt);
  // The profile answers exactly these five fields. The name is taken from the reply itself, since
  // only its presence is checked.
  EXPECT_EQ(prof.json, (json{{"id", user_id(me)}, {"name", prof.json["name"]}, {"email", me}, {"role", "comptable"},
                             {"boutique_id", shop}}));
  EXPECT_EQ(s.call("PUT", "/api/profil/" + pid, mt, json{{"nom", "Compta"}, {"email", me}, {"password", ""}}).status, 200);
  s.login(me);
  // A 7-character password fails the profile's 8-character minimum, although register accepted
  // "secret1" above.
  Reply short_pw = s.call("PUT", "/api/profil/" + pid, mt, json{{"nom", "Compta"}, {"email", me}, {"password", "court12"}});
  EXPECT_EQ(short_pw.status, 422);
  EXPECT_TRUE(short_pw.json["errors"].contains("password"));

  // Never oneself; ranks decide who blocks and deletes whom.
  const std::string self = std::to_string(user_id(kAdmin));
  Reply self_block = s.call("POST", "/api/user/" + self + "/toggle-status", admin, json::object());
  EXPECT_EQ(self_block.status, 422);
  EXPECT_EQ(self_block.json["message"], "Vous ne pouvez pas bloquer votre propre compte.");
  EXPECT_EQ(s.call("DELETE", "/api/user/" + self, admin).status, 422);
  const std::string g = token(demo("gestionnaire", "alimentation"));
  // A gestionnaire may not block an admin1 of its own shop.
  EXPECT_EQ(s.call("POST", "/api/user/" + std::to_string(user_id(demo("admin1", "alimentation"))) + "/toggle-status", g,
                   json::object()).status, 403);

  // Deleting frees the address and ends the sessions.
  Reply del = s.call("DELETE", "/api/user/" + std::to_string(id), admin);
  EXPECT_EQ(del.status, 200);
  EXPECT_EQ(del.json, json::object());
  EXPECT_EQ(s.call("POST", "/api/login", "", json{{"email", email}, {"password", "nouveau1"}}).status, 401);
  // Registering the deleted user's address again succeeds, which shows the address was freed.
  EXPECT_EQ(s.call("POST", "/api/register", admin, body(email, "vendeur")).status, 201);
}

// Slugs are folded from the name and suffixed -2 when they clash with an account nature or a
// global one. Config updates merge into the stored config. Global natures cannot be changed, and
// natures still used by a shop cannot be deleted.
TEST(Natures, SlugsMergedConfigAndGuardedDeletion) {
  auto& s = server();
  const std::string& admin = token(kAdmin);
  Reply a = s.call("POST", "/api/natures", admin,
                   json{{"name", "Pièces Auto"}, {"description", "Garage"}, {"is_active", true},
                        {"config", {{"units", {"pièce", " kit "}}}}});
  ASSERT_EQ(a.status, 201) << a.body;
  EXPECT_EQ(a.json["slug"], "pieces-auto");
  // Units come back trimmed, and a default unit_label is filled in.
  EXPECT_EQ(a.json["config"], (json{{"units", {"pièce", "kit"}}, {"unit_label", "Unités"}}));
  EXPECT_EQ(a.json["is_system"], false);
  Reply b = s.call("POST", "/api/natures", admin, json{{"name", "Pièces  auto"}, {"config", {{"units", {"u"}}}}});
  EXPECT_EQ(b.json["slug"], "pieces-auto-2");
  Reply c = s.call("POST", "/api/natures", admin, json{{"name", "Vêtement"}, {"config", {{"units", {"u"}}}}});
  EXPECT_EQ(c.json["slug"], "vetement-2");  // a global slug is never reused

  const std::string id = std::to_string(a.json["id"].get<long long>());
  // This PUT adds unit_label and garantie. The next PUT sends only units, yet both keys remain, so
  // config is merged rather than replaced. The rename leaves the slug as it was.
  s.call("PUT", "/api/natures/" + id, admin, json{{"config", {{"unit_label", "Pièces"}, {"garantie", true}}}});
  Reply edit = s.call("PUT", "/api/natures/" + id, admin,
                      json{{"name", "Pièces détachées"}, {"description", "Garage"}, {"is_active", false},
                           {"config", {{"units", {"pièce"}}}}});
  ASSERT_EQ(edit.status, 200) << edit.body;
  EXPECT_EQ(edit.json["slug"], "pieces-auto");
  EXPECT_EQ(edit.json["is_active"], false);
  EXPECT_EQ(edit.json["config"], (json{{"units", {"pièce"}}, {"unit_label", "Pièces"}, {"garantie", true}}));

  // Every role of the account sees it; the other account does not.
  Reply list = s.call("GET", "/api/natures", token(demo("vendeur", "default")));
  EXPECT_NE(list.body.find("pieces-auto"), std::string::npos);
  // The 8 global natures plus the three created above. The foreign account sees only the 8 global
  // ones and gets 404 when it tries to edit this account's nature.
  EXPECT_EQ(list.json.size(), 11u);
  EXPECT_EQ(s.call("GET", "/api/natures", s.login(foreign().admin)).json.size(), 8u);
  EXPECT_EQ(s.call("PUT", "/api/natures/" + id, s.login(foreign().admin), json{{"name", "x"}}).status, 404);

  // System natures are not the account's to change; used ones are kept.
  EXPECT_EQ(s.call("DELETE", "/api/natures/1", admin).status, 403);
  EXPECT_EQ(s.call("PUT", "/api/natures/1", admin, json{{"name", "x"}}).status, 403);
  const std::string bid = std::to_string(b.json["id"].get<long long>());
  // Attaching a shop to nature b makes its deletion fail, with the shop count in the message.
  Reply shop = s.call("POST", "/api/boutiques", admin, json{{"nom", "Garage Démo"}, {"nature_id", b.json["id"]}});
  ASSERT_EQ(shop.status, 201) << shop.body;
  Reply used = s.call("DELETE", "/api/natures/" + bid, admin);
  EXPECT_EQ(used.status, 422);
  EXPECT_EQ(used.json["error"], "Nature utilisée par 1 boutique(s) : suppression impossible.");
  EXPECT_EQ(used.json["message"], used.json["error"]);
  EXPECT_EQ(s.call("DELETE", "/api/natures/" + id, admin).status, 200);
  EXPECT_EQ(s.scalar("SELECT COUNT(*) FROM natures WHERE id = " + id), 0);
}

TEST(Shops, RecordsLogosArchivingAndManagerCreation) {
  auto& s = server();
  const std::string& admin = token(kAdmin);
  // The bytes the data URL below must decode to. Only the first 8 are compared with the served
  // file.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);
  const std::string b64 = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJ";
  Reply created = s.call("POST", "/api/boutiques", admin,
                         json{{"nom", "Annexe Cocody"}, {"adresse", "Cocody"}, {"telephone", "0102030405"},
                              {"email", "annexe@demo.vendra"}, {"logo", "data:image/png;base64," + b64},
                              {"description_facture", "Slogan"}, {"couleur_principale", "#abc"},
                              {"couleur_secondaire", "#10b981"}, {"devise", "FCFA"}, {"format_facture", "80mm"},
                              {"nature_id", 4}});
  ASSERT_EQ(created.status, 201) << created.body;
  const json& b = created.json["boutique"];
  for (const char* k : {"id", "nom", "adresse", "telephone", "email", "logo", "description_facture", "description_bordereau",
                        "description_recu", "footer_facture", "footer_bordereau", "footer_recu", "couleur_principale",
                        "couleur_secondaire", "devise", "format_facture", "nature_id", "nature", "is_active", "is_parent"})
    EXPECT_TRUE(b.contains(k)) << k;
  // nature_id 4 resolves to the global alimentation nature, whose default unit_label is Unités.
  EXPECT_EQ(b["nature"]["slug"], "alimentation");
  EXPECT_EQ(b["nature"]["config"]["unit_label"], "Unités");
  EXPECT_EQ(b["is_parent"], false);
  EXPECT_EQ(b["format_facture"], "80mm");
  const std::string logo = b["logo"];
  ASSERT_NE(logo.find("/api/media/"), std::string::npos);
  // Fetched without a token, since the media route is public.
  Reply pic = s.call("GET", logo.substr(logo.find("/api/media/")));
  EXPECT_EQ(pic.status, 200);
  EXPECT_EQ(pic.header("Content-Type"), "image/png");
  EXPECT_EQ(pic.body.substr(0, 8), png.substr(0, 8));
  // An encoded relative path fails the media name pattern and answers 404.
  EXPECT_EQ(s.call("GET", "/api/media/..%2Fdatabase.sqlite").status, 404);

  const std::string id = std::to_string(b["id"].get<long long>());
  struct LogoCase {
    json logo;
    int status;
  } logos[] = {
      {logo, 200},  // the current URL: unchanged
      {"data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=", 422},
      {"data:image/png;base64,UklGRhYAAABXRUJQVlA4", 422},  // WebP bytes behind a PNG label
  };
  for (const auto& l : logos) {
    Reply r = s.call("PUT", "/api/boutiques/" + id, admin, json{{"logo", l.logo}});
    EXPECT_EQ(r.status, l.status) << r.body;
    if (l.status == 422) {
      EXPECT_EQ(r.json["errors"]["logo"], json::array({"Format de logo non pris en charge (PNG ou JPG)."}));
    } else {
      EXPECT_EQ(r.json["boutique"]["logo"], logo);
    }
  }

  // The head shop stays; another one is archived and disappears.
  Reply head = s.call("DELETE", "/api/boutiques/" + std::to_string(shop_of("default")), admin);
  EXPECT_EQ(head.status, 422);
  EXPECT_EQ(head.json["message"], "Impossible d'archiver la boutique principale.");
  // A shop that holds a sale keeps it: refused, nothing changed.
  s.sql("INSERT INTO ventes (boutique_id, utilisateur_id, client_nom, variante, statut, type_paiement, date_vente, "
        "jour, exercice, montant_brut, remise, surplus, montant_total, montant_total_initial, cout_achat, "
        "montant_restant, created_at, updated_at) VALUES (" + id + ", 1, 'Client', 'generique', 'proforma', "
        "'proforma', " + kNow + ", '2026-01-01', 2026, 0, 0, 0, 0, 0, 0, 0, " + kNow + ", " + kNow + ")");
  Reply with_sales = s.call("DELETE", "/api/boutiques/" + id, admin);
  EXPECT_EQ(with_sales.status, 422);
  EXPECT_EQ(with_sales.json["message"], "Cette boutique contient des ventes : elle ne peut pas être supprimée. Bloquez-la plutôt.");
  // The refusal left the shop unarchived.
  EXPECT_EQ(s.scalar("SELECT COUNT(*) FROM boutiques WHERE id = " + id + " AND archived_at IS NULL"), 1);
  s.sql("DELETE FROM ventes WHERE boutique_id = " + id);
  EXPECT_EQ(s.call("DELETE", "/api/boutiques/" + id, admin).status, 200);
  EXPECT_EQ(s.call("GET", "/api/boutiques/" + id, admin).status, 404);
  // Archiving keeps the row and only sets archived_at; reads then answer 404.
  EXPECT_EQ(s.scalar("SELECT COUNT(*) FROM boutiques WHERE id = " + id + " AND archived_at IS NOT NULL"), 1);

  // The shop's e-mail may equal the manager's. Only the user address must be unused.
  Reply both = s.call("POST", "/api/boutiques/store-with-manager", admin,
                      json{{"boutique", {{"nom", "Boutique Yopougon"}, {"nature_id", 1}, {"email", "gerant@yop.ci"}}},
                           {"manager", {{"name", "Gérant Yop"}, {"email", "gerant@yop.ci"}, {"password", "secret1"},
                                        {"telephone", "0708"}}}});
  ASSERT_EQ(both.status, 201) << both.body;
  EXPECT_EQ(both.json["manager"]["role"], "gestionnaire");
  EXPECT_EQ(both.json["manager"]["boutique_id"], both.json["boutique"]["id"]);
  Reply ml = s.call("POST", "/api/login", "", json{{"email", "gerant@yop.ci"}, {"password", "secret1"}});
  // The new manager's login is attached to the new shop.
  EXPECT_EQ(ml.json["boutique_id"], both.json["boutique"]["id"]);

  Reply reports = s.call("GET", "/api/boutiques-reports", admin);
  ASSERT_EQ(reports.status, 200);
  bool seen = false;
  for (const auto& row : reports.json) {
    EXPECT_TRUE(row.contains("sales_count") && row.contains("revenue") && row["nature"].contains("name"));
    if (row["id"] == shop_of("vetement")) {
      seen = true;
      // The four seeded demo users of that shop, one for each role in the role.slug pattern.
      EXPECT_EQ(row["users_count"], 4);
    }
  }
  EXPECT_TRUE(seen);
  // The list: head shop first.
  Reply list = s.call("GET", "/api/boutiques", admin);
  EXPECT_EQ(list.json[0]["is_parent"], true);
  // A seller's list holds only its own shop.
  EXPECT_EQ(s.call("GET", "/api/boutiques", token(demo("vendeur", "default"))).json.size(), 1u);
}

// In every case the preflight answers 204. Allow-Origin echoes the origin only when it is allowed
// and is empty otherwise, both on the preflight and on a 401 error. A look-alike host with an
// extra suffix is refused.
TEST(Cors, PreflightAndAnswersByOrigin) {
  auto& s = server();
  const std::string own = "http://127.0.0.1:" + std::to_string(s.port());
  struct Case {
    std::string origin;
    bool allowed;
  } cases[] = {{"app://localhost", true}, {"http://tablette.local:4200", true}, {own, true},
               {"http://evil.example", false}, {"app://localhost.evil", false}};
  for (const auto& c : cases) {
    Reply pre = s.call("OPTIONS", "/api/boutiques", "", std::nullopt,
                       {{"Origin", c.origin}, {"Access-Control-Request-Method", "GET"},
                        {"Access-Control-Request-Headers", "authorization, x-boutique-id"}});
    EXPECT_EQ(pre.status, 204) << c.origin;
    EXPECT_EQ(pre.header("Access-Control-Allow-Origin"), c.allowed ? c.origin : "") << c.origin;
    if (c.allowed) {
      for (const char* h : {"Authorization", "Content-Type", "X-Boutique-Id", "X-Platform"})
        EXPECT_NE(pre.header("Access-Control-Allow-Headers").find(h), std::string::npos) << h;
    }
    // Errors carry the header too, so the client can read them.
    Reply err = s.call("GET", "/api/boutiques", "", std::nullopt, {{"Origin", c.origin}});
    EXPECT_EQ(err.status, 401);
    EXPECT_EQ(err.header("Access-Control-Allow-Origin"), c.allowed ? c.origin : "") << c.origin;
  }
}

// The dump must hold account 1's business tables, and nothing from the foreign account: no
// password hashes, no token or failed-login rows, and no global nature slugs.
TEST(Backup, HoldsOnlyTheCallersAccountAndNoSecrets) {
  auto& s = server();
  foreign();
  s.login(foreign().admin);  // a token row exists in the other account too
  Reply stats = s.call("GET", "/api/backup/stats", token(demo("admin1", "default")));
  ASSERT_EQ(stats.status, 200);
  EXPECT_EQ(stats.json["database"], "vendra — SQLite");
  Reply r = s.call("GET", "/api/backup/download", token(kAdmin));
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_TRUE(std::regex_match(r.header("Content-Disposition"),
                               std::regex("attachment; filename=\"backup_vendra_\\d{4}-\\d{2}-\\d{2}\\.sql\"")));
  const std::string& d = r.body;
  EXPECT_EQ(d.rfind("-- vendra backup\n", 0), 0u);
  EXPECT_NE(d.find("admin@demo.vendra"), std::string::npos);
  for (const char* table : {"boutiques", "categories", "produits", "stock_lignes", "ventes", "detail_ventes",
                            "mouvements_stock"})
    EXPECT_NE(d.find(std::string("INSERT INTO ") + table + " "), std::string::npos) << table;
  for (const char* never : {"autre.test", "Autre Commerce", "Étrangère", "$argon2", "INSERT INTO jetons",
                            "connexions_echouees", "'vetement'", "'carburant'"})
    EXPECT_EQ(d.find(never), std::string::npos) << never;
  long long inserts = 0;
  // Counts the INSERT statements that start a line; there must be at least one per row reported by
  // stats.
  for (size_t p = d.find("\nINSERT INTO "); p != std::string::npos; p = d.find("\nINSERT INTO ", p + 1)) ++inserts;
  EXPECT_GE(inserts, stats.json["total_rows"].get<long long>());
  EXPECT_GT(stats.json["table_count"].get<int>(), 0);
  // The dump replays into an empty copy of the schema.
  EXPECT_NE(d.find("BEGIN;\n"), std::string::npos);
  // The last 8 characters must be the closing COMMIT line, matching the BEGIN above.
  EXPECT_EQ(d.substr(d.size() - 8), "COMMIT;\n");
  EXPECT_GE(s.scalar("SELECT COUNT(*) FROM sauvegardes WHERE compte_id = 1"), 1);
}

TEST(Envelope, EmbeddedClientHealthAndLimits) {
  auto& s = server();
  Reply health = s.call("GET", "/api/health");
  EXPECT_EQ(health.json["status"], "ok");
  EXPECT_EQ(health.json["database"], "sqlite");
  EXPECT_FALSE(health.header("X-Request-Id").empty());

  Reply plain = s.call("GET", "/");
  ASSERT_EQ(plain.status, 200);
  EXPECT_EQ(plain.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(plain.body.find("<html"), std::string::npos);
  Reply br = s.call("GET", "/index.html", "", std::nullopt, {{"Accept-Encoding", "gzip, br"}});
  ASSERT_EQ(br.status, 200);
  EXPECT_EQ(br.header("Content-Encoding"), "br");
  // The plain page's size bounds the buffer, and the brotli answer must decode to exactly that
  // page.
  std::string out(plain.body.size(), '\0');
  size_t n = out.size();
  ASSERT_EQ(BrotliDecoderDecompress(br.body.size(), reinterpret_cast<const uint8_t*>(br.body.data()), &n,
                                    reinterpret_cast<uint8_t*>(out.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
  EXPECT_EQ(out.substr(0, n), plain.body);
  EXPECT_EQ(s.call("GET", "/absent.js").status, 404);
  // Only GET serves the embedded client, so a POST to the root answers 404.
  EXPECT_EQ(s.call("POST", "/").status, 404);

  Reply big = s.call("POST", "/api/login", "", std::nullopt, {}, "{\"email\":\"" + std::string(1300 * 1024, 'a') + "\"}");
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.json["message"], "Requête trop volumineuse.");
  // %23 is a leading #, which the search drops. The remaining "a" is one code point, under the two
  // required, so every section is empty and total_count is 0.
  Reply search = s.call("GET", "/api/global-search?q=%23a", token(demo("vendeur", "default")));
  EXPECT_EQ(search.json, (json{{"mode", "tous"}, {"query", "a"}, {"total_count", 0}, {"produits", json::array()},
                               {"clients", json::array()}, {"factures", json::array()}}));
  // A type other than produits, clients or factures answers 422.
  EXPECT_EQ(s.call("GET", "/api/global-search?q=ab&type=tout", token(demo("vendeur", "default"))).status, 422);
}

TEST(SeedDemo, OneShopPerNatureEveryRoleAndASecondRunAddsNothing) {
  auto& s = server();
  const std::string per_nature =
      "SELECT COUNT(*) FROM natures n JOIN boutiques b ON b.nature_id = n.id AND b.compte_id = 1 "
      "AND b.nom = 'Démo ' || n.name JOIN utilisateurs u ON u.boutique_id = b.id "
      "AND u.email = u.role || '.' || n.slug || '@demo.vendra' WHERE n.compte_id IS NULL";
  // 8 global natures, each with its "Démo " shop and four users whose addresses follow role.slug.
  EXPECT_EQ(s.scalar(per_nature), 8 * 4);
  EXPECT_EQ(s.text("SELECT nom FROM comptes WHERE id = 1"), "Vendra Démo");
  EXPECT_EQ(s.text("SELECT role FROM utilisateurs WHERE email = 'admin@demo.vendra'"), "admin");
  auto counts = [&] {
    return std::vector<long long>{s.scalar("SELECT COUNT(*) FROM comptes"), s.scalar("SELECT COUNT(*) FROM boutiques"),
                                  s.scalar("SELECT COUNT(*) FROM utilisateurs"), s.scalar("SELECT COUNT(*) FROM natures")};
  };
  auto before = counts();
  // Running seed-demo again on the same data folder must succeed and leave all four counts
  // unchanged.
  EXPECT_EQ(s.run({"seed-demo", "--data-dir", s.data_dir()}), 0);
  EXPECT_EQ(counts(), before);
  // Demo passwords still open the same accounts.
  s.login(demo("vendeur", "accessoire"));
}
