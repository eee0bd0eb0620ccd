/*
 * Creates the first administrator and the demo data set in a database. ensure_platform runs in one
 * write transaction and does nothing once any admin user exists. Otherwise it makes sure an
 * account and a head shop exist, then adds an admin whose email and password come from the
 * environment, the caller's defaults or a generated password. seed_demo calls ensure_platform
 * first, then in a second transaction renames the account, turns the default first admin into the
 * demo admin and adds one shop per known nature with four role users each. It finally hands over
 * to sales::seed_demo_data; existence checks before each insert let reruns avoid duplicate rows.
 */
#include "app/bootstrap.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "auth/passwords.h"
#include "db/audit.h"
#include "sales/sales.h"
#include "util/text.h"
#include "util/time.h"

namespace vendra {

namespace {

// An unset variable reads as an empty string, which callers treat the same as absent.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

constexpr const char* kPlatformAdminDefault = "admin@vendra.local";
constexpr const char* kDemoAdmin = "admin@demo.vendra";

}  // namespace

void ensure_platform(db::Conn& c, std::ostream& out, const std::string& admin_email_default,
                     const std::string& password_default) {
  db::Transaction tx(c, db::Transaction::Kind::Write);
  // Any existing admin ends the call before anything is written or printed; the transaction is not
  // committed on this path.
  if (c.scalar("SELECT COUNT(*) FROM utilisateurs WHERE role = 'admin'") > 0) return;
  const std::string now = util::now_iso();
  // The code takes 0 to mean no account yet; otherwise the lowest-id account is used.
  int64_t compte = c.scalar("SELECT MIN(id) FROM comptes");
  if (compte == 0) {
    std::string nom = env("VENDRA_ACCOUNT_NAME");
    if (nom.empty()) nom = "Mon commerce";
    compte = c.insert("INSERT INTO comptes (nom, created_at, updated_at) VALUES (?, ?, ?) RETURNING id", {nom, now, now});
  }
  if (c.scalar("SELECT COUNT(*) FROM boutiques WHERE compte_id = ?", {compte}) == 0) {
    // The new shop gets the shared default nature (slug default, no owning account) and is marked
    // as head shop.
    int64_t nature = c.scalar("SELECT id FROM natures WHERE slug = 'default' AND compte_id IS NULL");
    c.exec(
        "INSERT INTO boutiques (compte_id, nature_id, nom, description_facture, description_bordereau, "
        "description_recu, footer_facture, footer_bordereau, footer_recu, est_siege, created_at, updated_at) "
        "VALUES (?, ?, 'Boutique principale', 'Commerce Général & Vente au détail', 'BORDEREAU COMMERCIAL', "
        "'REÇU DE PAIEMENT', 'Aucun échange ne sera accepté sans ce ticket de caisse original.', "
        "'Ce document est la propriété de l''établissement jusqu''au règlement intégral.', "
        "'Merci pour votre confiance. Ce reçu fait foi de paiement.', 1, ?, ?)",
        {compte, nature, now, now});
  }
  // The environment email is trimmed and lowercased; a blank value falls back to
  // admin_email_default.
  std::string email = util::lower(util::trim(env("VENDRA_ADMIN_EMAIL")));
  if (email.empty()) email = admin_email_default;
  std::string password = env("VENDRA_ADMIN_PASSWORD");
  bool generated = false;
  // Password order: environment, then password_default, then a generated one; only a generated
  // password is printed, once.
  if (password.empty()) password = password_default;
  if (password.empty()) {
    password = auth::generate_password();
    generated = true;
  }
  int64_t id = c.insert(
      "INSERT INTO utilisateurs (compte_id, name, email, password_hash, role, is_active, created_at, updated_at) "
      "VALUES (?, 'Administrateur', ?, ?, 'admin', 1, ?, ?) RETURNING id",
      {compte, email, auth::hash_password(password), now, now});
  // Audited inside the same transaction, so the user and its audit entry commit together.
  db::audit(c, compte, std::nullopt, std::nullopt, "administrateur_initial", "utilisateur", id, {{"email", email}});
  tx.commit();
  // Output is written only after the commit.
  out << "Compte administrateur créé : " << email << "\n";
  if (generated)
    out << "Mot de passe généré (affiché une seule fois, notez-le) : " << password << "\n";
}

void seed_demo(db::Conn& c, std::ostream& out) {
  // Read before ensure_platform, so the choice between the demo admin and an environment admin
  // holds for the rest of the run.
  const bool admin_from_env = !util::trim(env("VENDRA_ADMIN_EMAIL")).empty();
  std::string demo_password = env("VENDRA_DEMO_PASSWORD");
  const bool generated = demo_password.empty();
  if (generated) demo_password = auth::generate_password();

  // When no admin exists yet, it is created with the demo email and password unless
  // VENDRA_ADMIN_EMAIL or VENDRA_ADMIN_PASSWORD say otherwise; if one exists, nothing changes
  // here.
  ensure_platform(c, out, kDemoAdmin, demo_password);
  db::Transaction tx(c, db::Transaction::Kind::Write);
  const std::string now = util::now_iso();
  const int64_t compte = c.scalar("SELECT MIN(id) FROM comptes");
  c.exec("UPDATE comptes SET nom = 'Vendra Démo', updated_at = ? WHERE id = ? AND nom <> 'Vendra Démo'", {now, compte});
  // Hashed once and shared by every demo user created or updated below.
  const std::string hash = auth::hash_password(demo_password);
  bool created_any = false;

  // Without VENDRA_ADMIN_EMAIL the account administrator is the demo one.
  if (!admin_from_env) {
    auto first = c.one("SELECT id, email FROM utilisateurs WHERE compte_id = ? AND role = 'admin' ORDER BY id", {compte});
    // Only a first admin still holding the platform default email is converted, and only if no
    // user has the demo admin email yet. This keeps emails unique and makes the step happen once.
    if (first && first->s("email") == kPlatformAdminDefault &&
        !c.one("SELECT id FROM utilisateurs WHERE email = ?", {kDemoAdmin})) {
      c.exec("UPDATE utilisateurs SET email = ?, password_hash = ?, updated_at = ? WHERE id = ?",
             {kDemoAdmin, hash, now, first->i("id")});
      // Revoking that user's open tokens ends sessions opened with the old email and password.
      c.exec("UPDATE jetons SET revoked_at = ? WHERE utilisateur_id = ? AND revoked_at IS NULL", {now, first->i("id")});
      created_any = true;
    }
  }

  struct RoleSpec {
    const char* role;
    const char* label;
  };
  const std::vector<RoleSpec> roles = {
      {"admin1", "Administrateur délégué"}, {"gestionnaire", "Gestionnaire"}, {"vendeur", "Vendeur"}, {"comptable", "Comptable"}};
  const std::vector<std::string> slugs = {"default",       "vetement",   "carburant", "alimentation",
                                          "quincaillerie", "telephonie", "librairie", "accessoire"};
  for (const auto& slug : slugs) {
    auto nature = c.one("SELECT id, name FROM natures WHERE slug = ? AND compte_id IS NULL", {slug});
    // Natures missing from the database are skipped, so fewer than eight shops may be made.
    if (!nature) continue;
    const std::string shop_name = "Démo " + nature->s("name");
    auto shop = c.one("SELECT id FROM boutiques WHERE compte_id = ? AND nom = ?", {compte, shop_name});
    // Renaming the head shop reuses the shop made by ensure_platform instead of adding a second
    // general-store shop; on later runs the name lookup finds it directly.
    if (!shop && slug == "default") {
      // The head shop made at first start becomes the general-store demo shop.
      auto head = c.one(
          "SELECT id FROM boutiques WHERE compte_id = ? AND est_siege = 1 AND nom = 'Boutique principale' AND nature_id = ?",
          {compte, nature->i("id")});
      if (head) {
        c.exec("UPDATE boutiques SET nom = ?, updated_at = ? WHERE id = ?", {shop_name, now, head->i("id")});
        shop = head;
      }
    }
    int64_t shop_id;
    if (shop) {
      shop_id = shop->i("id");
    } else {
      // A new shop becomes head shop only if the account has none.
      bool head = c.scalar("SELECT COUNT(*) FROM boutiques WHERE compte_id = ? AND est_siege = 1", {compte}) == 0;
      shop_id = c.insert(
          "INSERT INTO boutiques (compte_id, nature_id, nom, adresse, telephone, description_facture, "
          "description_bordereau, description_recu, footer_facture, footer_bordereau, footer_recu, est_siege, "
          "created_at, updated_at) VALUES (?, ?, ?, 'Abidjan, Plateau', '+225 07 00 00 00 00', ?, "
          "'BORDEREAU COMMERCIAL', 'REÇU DE PAIEMENT', "
          "'Aucun échange ne sera accepté sans ce ticket de caisse original.', "
          "'Ce document est la propriété de l''établissement jusqu''au règlement intégral.', "
          "'Merci pour votre confiance. Ce reçu fait foi de paiement.', ?, ?, ?) RETURNING id",
          {compte, nature->i("id"), shop_name, nature->s("name"), head, now, now});
    }
    for (const auto& r : roles) {
      const std::string email = std::string(r.role) + "." + slug + "@demo.vendra";
      // Users whose email already exists are left untouched, so a rerun only adds missing ones; at
      // most 4 roles × 8 natures = 32 users.
      if (c.one("SELECT id FROM utilisateurs WHERE email = ?", {email})) continue;
      c.exec(
          "INSERT INTO utilisateurs (compte_id, boutique_id, name, email, password_hash, role, is_active, created_at, "
          "updated_at) VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?)",
          {compte, shop_id, std::string(r.label) + " " + nature->s("name"), email, hash, r.role, now, now});
      created_any = true;
    }
  }
  tx.commit();
  out << "Données de démonstration prêtes : compte « Vendra Démo », une boutique par nature.\n";
  if (created_any) {
    out << "Comptes de démonstration : {role}.{nature}@demo.vendra (rôles admin1, gestionnaire, vendeur, comptable)";
    // The demo admin is listed only when the environment did not supply the admin email.
    out << (admin_from_env ? "\n" : " et admin@demo.vendra\n");
    if (generated) out << "Mot de passe de démonstration (affiché une seule fois) : " << demo_password << "\n";
    else out << "Mot de passe de démonstration : celui de VENDRA_DEMO_PASSWORD\n";
  }
  // Sales demo data is seeded after the commit, outside this function's transaction.
  sales::seed_demo_data(c, out);
}

}  // namespace vendra
