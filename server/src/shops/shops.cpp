/*
 * Manages the shops of the caller's account: listing by role, reading, creating, updating,
 * archiving, creating a shop together with its manager, yearly sales reports and per-shop stats,
 * and serving stored pictures. read_shop validates a create or update body into a map of columns.
 * insert_shop and update turn that map into SQL, so only accepted columns are written. Every shop
 * query starts from kShopSelect, and shop_json repackages its joined nature columns as a nested
 * nature. Archiving runs the registered deletion guards; routes installs one of them once, which
 * blocks shops that hold sales.
 */
#include "shops/shops.h"

#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>

#include "auth/passwords.h"
#include "db/audit.h"
#include "http/validate.h"
#include "media/pictures.h"
#include "natures/natures.h"
#include "util/text.h"
#include "util/time.h"

namespace vendra::shops {

using auth::Role;
using http::ApiError;
using http::Ctx;
using http::Fields;
using nlohmann::json;
namespace fs = std::filesystem;

// Ends with a space and no WHERE, so each caller appends its own WHERE and ORDER BY. The n_
// aliases keep the nature columns apart from the shop columns of the same name, which shop_json
// relies on.
const char* const kShopSelect =
    "SELECT b.id, b.compte_id, b.nature_id, b.nom, b.adresse, b.telephone, b.email, b.nif, b.rccm, b.description, "
    "b.logo_fichier, b.description_facture, b.description_bordereau, b.description_recu, b.footer_facture, "
    "b.footer_bordereau, b.footer_recu, b.couleur_principale, b.couleur_secondaire, b.devise, b.format_facture, "
    "b.fuseau_horaire, b.delai_credit_jours, b.est_siege, b.is_active, b.archived_at, "
    "n.id AS n_id, n.compte_id AS n_compte_id, n.name AS n_name, n.slug AS n_slug, "
    "n.description AS n_description, n.is_active AS n_is_active, n.config AS n_config "
    "FROM boutiques b JOIN natures n ON n.id = b.nature_id ";

namespace {

// A function-local static, so the vector exists before the first registration, whatever order the
// static initialisers run in.
std::vector<DeletionGuard>& guards() {
  static std::vector<DeletionGuard> g;
  return g;
}

// Optional free-text columns. Each one that is present is capped at 2000 characters, and an empty
// string is stored as NULL rather than as empty text.
const std::vector<std::string> kTextFields = {
    "adresse", "telephone", "nif", "rccm", "description", "description_facture", "description_bordereau",
    "description_recu", "footer_facture", "footer_bordereau", "footer_recu"};

// Accepts # followed by exactly 3 or 6 hex digits: "#abc" and "#10b981" pass, while "violet" and
// "#abcd" fail.
bool is_colour(const std::string& c) {
  static const std::regex re("^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$");
  return std::regex_match(c, re);
}

// UTC passes without any lookup. Any other name must match the pattern (a letter first, at most
// three slash-separated parts, no dots) and must also exist as a regular file under the system
// zoneinfo folder. Because the pattern allows no dot, a name holding ".." never reaches the file
// check.
bool known_zone(const std::string& z) {
  static const std::regex re("^[A-Za-z][A-Za-z0-9_+\\-]*(/[A-Za-z0-9_+\\-]+){0,2}$");
  if (z == "UTC") return true;
  return std::regex_match(z, re) && fs::is_regular_file("/usr/share/zoneinfo/" + z);
}

// Reads the shop fields of a create/update; answers the columns to write.
// Errors are collected in `f` (prefixed for the combined creation).
std::map<std::string, db::Param> read_shop(Ctx& ctx, Fields& f, const json& body, bool creating,
                                           const std::optional<db::Row>& current) {
  // A column enters this map only when its value was read and accepted. Callers write exactly
  // these keys, so on update any field that is absent or refused leaves its column as it was.
  std::map<std::string, db::Param> cols;
  // nom is required on creation and checked on update only when sent. A one-code-point name such
  // as "A" fails the 2-character minimum, which is counted in code points rather than bytes.
  if (creating || f.present("nom")) {
    auto nom = f.text("nom", false, 190);
    if (nom && util::utf8_length(*nom) >= 2) cols["nom"] = *nom;
    else f.errors()[f.name("nom")] = {"Le nom de la boutique doit contenir au moins 2 caractères."};
  }
  for (const auto& k : kTextFields)
    if (f.present(k))
      if (auto v = f.text(k, false, 2000)) cols[k] = v->empty() ? db::Param() : db::Param(*v);
  if (f.present("email"))
    if (auto e = f.email("email")) cols["email"] = e->empty() ? db::Param() : db::Param(*e);
  // An empty colour clears the column to NULL. A non-empty value of up to 7 characters must still
  // pass is_colour.
  for (const char* k : {"couleur_principale", "couleur_secondaire"}) {
    if (!f.present(k)) continue;
    auto c = f.text(k, false, 7);
    if (!c) continue;
    if (c->empty()) cols[k] = db::Param();
    else if (!is_colour(*c)) f.fail(k, "La couleur doit s'écrire #rgb ou #rrggbb.");
    else cols[k] = *c;
  }
  // Unlike the text fields, an empty devise, format_facture or fuseau_horaire is not stored as
  // NULL. They fall back to FCFA, A4 and Africa/Abidjan respectively.
  if (f.present("devise"))
    if (auto d = f.text("devise", false, 12)) cols["devise"] = d->empty() ? std::string("FCFA") : *d;
  if (f.present("format_facture"))
    if (auto fmt = f.one_of("format_facture", {"80mm", "A4", "A5"})) cols["format_facture"] = fmt->empty() ? std::string("A4") : *fmt;
  if (f.present("fuseau_horaire"))
    if (auto z = f.text("fuseau_horaire", false, 64)) {
      if (z->empty()) cols["fuseau_horaire"] = std::string("Africa/Abidjan");
      else if (!known_zone(*z)) f.fail("fuseau_horaire", "Fuseau horaire inconnu.");
      else cols["fuseau_horaire"] = *z;
    }
  if (auto d = f.integer("delai_credit_jours", false, 0, 3650)) cols["delai_credit_jours"] = *d;
  if (auto a = f.boolean("is_active")) cols["is_active"] = *a;
  // nature_id is required only when creating. It is written only when natures::usable accepts it
  // for this account; otherwise a field error is added.
  auto nature = f.id("nature_id", creating);
  if (nature) {
    if (!natures::usable(ctx.db, *nature, ctx.compte())) f.fail("nature_id", "La nature indiquée est introuvable ou inactive.");
    else cols["nature_id"] = *nature;
  }
  // A null logo leaves the logo untouched. An empty string clears it, and a data URL is decoded
  // and stored as a new file. Any other text writes nothing: it is accepted only when it equals
  // the current picture URL or contains /api/media/, and refused otherwise.
  if (f.present("logo") && !body["logo"].is_null()) {
    if (!body["logo"].is_string()) {
      f.fail("logo", "Le champ logo doit être un texte.");
    } else {
      std::string logo = body["logo"].get<std::string>();
      std::string current_url =
          current && current->os("logo_fichier") ? media::picture_url(ctx.settings, current->s("logo_fichier")) : "";
      if (logo.empty()) {
        cols["logo_fichier"] = db::Param();
      } else if (logo.rfind("data:", 0) == 0) {
        // The picture is written only while no field error has been collected, so a refused body
        // stores no file. Errors from store_logo are copied into f under their field names instead
        // of escaping as an exception.
        if (f.ok()) {
          try {
            cols["logo_fichier"] = store_logo(ctx.settings, ctx.compte(), logo, f.name("logo"));
          } catch (const ApiError& e) {
            for (const auto& [k, v] : e.errors) for (const auto& t : v) f.errors()[k].push_back(t);
          }
        }
      } else if (logo != current_url && logo.find("/api/media/") == std::string::npos) {
        f.fail("logo", "Format de logo non pris en charge (PNG ou JPG).");
      }
    }
  }
  return cols;
}

// The first shop of an account becomes its head shop (est_siege); later shops do not. The names,
// the ? marks and the params are all built in the same map order, so they stay aligned. For
// example, nom and nature_id plus the four columns set here give six names, six marks and six
// values.
int64_t insert_shop(Ctx& ctx, std::map<std::string, db::Param> cols) {
  const int64_t compte = ctx.compte();
  bool has_head = ctx.db.one("SELECT id FROM boutiques WHERE compte_id = ? AND est_siege = 1", {compte}).has_value();
  const std::string now = util::now_iso();
  cols["compte_id"] = compte;
  cols["est_siege"] = !has_head;
  cols["created_at"] = now;
  cols["updated_at"] = now;
  std::string names, marks;
  std::vector<db::Param> params;
  for (auto& [k, v] : cols) {
    names += (names.empty() ? "" : ", ") + k;
    marks += marks.empty() ? "?" : ", ?";
    params.push_back(v);
  }
  int64_t id = ctx.db.insert("INSERT INTO boutiques (" + names + ") VALUES (" + marks + ") RETURNING id", params);
  db::audit(ctx.db, compte, id, ctx.caller().id, "boutique_creee", "boutique", id);
  return id;
}

json load_json(Ctx& ctx, int64_t id) {
  return shop_json(*ctx.db.one(std::string(kShopSelect) + "WHERE b.id = ?", {id}), ctx.settings);
}

// A shop of the caller's account, not archived, else 404.
db::Row account_shop(Ctx& ctx, int64_t id) {
  // Filtering on the caller's compte as well as the id makes another account's shop answer 404,
  // exactly like a missing or archived one.
  auto row = ctx.db.one(std::string(kShopSelect) + "WHERE b.id = ? AND b.compte_id = ? AND b.archived_at IS NULL",
                        {id, ctx.compte()});
  if (!row) throw http::not_found();
  return *row;
}

void list(Ctx& ctx) {
  const http::Caller& me = ctx.caller();
  std::vector<db::Row> rows;
  const std::string order = " ORDER BY b.est_siege DESC, b.nom, b.id";
  // Admin sees every non-archived shop, blocked ones included. Admin1 sees only active shops.
  // Every other role sees only its own shop, and only while that shop is active. The ordering puts
  // the head shop first, then sorts by name and id.
  if (me.role == Role::Admin) {
    rows = ctx.db.query(std::string(kShopSelect) + "WHERE b.compte_id = ? AND b.archived_at IS NULL" + order, {ctx.compte()});
  } else if (me.role == Role::Admin1) {
    rows = ctx.db.query(
        std::string(kShopSelect) + "WHERE b.compte_id = ? AND b.archived_at IS NULL AND b.is_active = 1" + order,
        {ctx.compte()});
  } else {
    rows = ctx.db.query(std::string(kShopSelect) +
                            "WHERE b.compte_id = ? AND b.id = ? AND b.archived_at IS NULL AND b.is_active = 1" + order,
                        {ctx.compte(), me.boutique_id});
  }
  json out = json::array();
  for (const auto& r : rows) out.push_back(shop_json(r, ctx.settings));
  ctx.json(200, out);
}

void read(Ctx& ctx) {
  db::Row row = account_shop(ctx, ctx.id("id"));
  // account_shop has already limited the lookup to the account. reachable then decides whether
  // this particular caller may see this particular shop, and answers 403 when not.
  auto ref = http::load_shop(ctx.db, row.i("id"));
  if (!http::reachable(ctx.caller(), *ref, true)) throw ApiError(403, http::msg::kShopRefused, "HORS_PERIMETRE");
  ctx.json(200, shop_json(row, ctx.settings));
}

void create(Ctx& ctx) {
  const json& body = ctx.body();
  Fields f(body);
  auto cols = read_shop(ctx, f, body, true, std::nullopt);
  // Raises the errors collected by read_shop before insert_shop writes anything, so a 422 leaves
  // the shop table unchanged.
  f.check();
  int64_t id = insert_shop(ctx, cols);
  ctx.json(201, {{"boutique", load_json(ctx, id)}});
}

void update(Ctx& ctx) {
  db::Row current = account_shop(ctx, ctx.id("id"));
  const json& body = ctx.body();
  Fields f(body);
  auto cols = read_shop(ctx, f, body, false, current);
  f.check();
  const int64_t id = current.i("id");
  // updated_at is added after validation, so even a body with no accepted field still produces an
  // UPDATE that moves the timestamp. The id is pushed last to bind the final placeholder in WHERE
  // id = ?.
  cols["updated_at"] = util::now_iso();
  std::string sets;
  std::vector<db::Param> params;
  for (auto& [k, v] : cols) {
    sets += (sets.empty() ? "" : ", ") + k + " = ?";
    params.push_back(v);
  }
  params.push_back(id);
  ctx.db.exec("UPDATE boutiques SET " + sets + " WHERE id = ?", params);
  db::audit(ctx.db, ctx.compte(), id, ctx.caller().id, "boutique_modifiee", "boutique", id);
  ctx.json(200, {{"boutique", load_json(ctx, id)}});
}

void archive(Ctx& ctx) {
  db::Row shop = account_shop(ctx, ctx.id("id"));
  const int64_t id = shop.i("id");
  // Refusals come in a fixed order: first the head shop, then the last active shop, then each
  // guard in registration order. The first refusal answers 422, and nothing is written.
  if (shop.b("est_siege")) throw http::invalid("boutique", "Impossible d'archiver la boutique principale.");
  // Counts the other active, non-archived shops of the account. Zero means archiving this shop
  // would leave none active.
  int64_t others = ctx.db.scalar(
      "SELECT COUNT(*) FROM boutiques WHERE compte_id = ? AND archived_at IS NULL AND is_active = 1 AND id <> ?",
      {ctx.compte(), id});
  if (others == 0) throw http::invalid("boutique", "Impossible d'archiver la dernière boutique active.");
  for (const auto& guard : guards())
    if (auto refusal = guard(ctx.db, id)) throw http::invalid("boutique", *refusal);
  const std::string now = util::now_iso();
  // Archiving also clears is_active. Afterwards account_shop answers 404 for this id, and list and
  // reports no longer include the shop.
  ctx.db.exec("UPDATE boutiques SET archived_at = ?, is_active = 0, updated_at = ? WHERE id = ?", {now, now, id});
  db::audit(ctx.db, ctx.compte(), id, ctx.caller().id, "boutique_archivee", "boutique", id);
  ctx.json(200, json::object());
}

// Both sub-objects are validated first, with errors prefixed boutique. and manager., and their
// errors are merged into a single 422. The shop is therefore inserted only when the manager is
// valid too. The e-mail check at this step looks across every user row, whatever the account.
void create_with_manager(Ctx& ctx) {
  const json& body = ctx.body();
  Fields top(body);
  const json* shop_body = top.object("boutique", true);
  const json* manager_body = top.object("manager", true);
  top.check();
  Fields f(*shop_body, "boutique.");
  auto cols = read_shop(ctx, f, *shop_body, true, std::nullopt);
  Fields m(*manager_body, "manager.");
  auto name = m.text("name", true, 190);
  auto email = m.email("email", true);
  auto telephone = m.text("telephone", false, 40);
  auto password = auth::read_password(m, *manager_body, "password", true, 6);
  if (email && !email->empty() && ctx.db.one("SELECT id FROM utilisateurs WHERE email = ?", {*email}))
    m.fail("email", "Cette adresse e-mail est déjà utilisée.");
  http::merge_errors(f.errors(), m.errors());
  f.check();
  int64_t shop_id = insert_shop(ctx, cols);
  const std::string now = util::now_iso();
  // The manager is created active, with role gestionnaire, attached to the new shop. Only the
  // result of auth::hash_password is stored, never the password itself.
  int64_t uid = ctx.db.insert(
      "INSERT INTO utilisateurs (compte_id, boutique_id, name, email, password_hash, role, telephone, is_active, "
      "created_at, updated_at) VALUES (?, ?, ?, ?, ?, 'gestionnaire', ?, 1, ?, ?) RETURNING id",
      {ctx.compte(), shop_id, *name, *email, auth::hash_password(*password), telephone, now, now});
  db::audit(ctx.db, ctx.compte(), shop_id, ctx.caller().id, "utilisateur_cree", "utilisateur", uid,
            {{"email", *email}, {"role", "gestionnaire"}});
  auto manager = ctx.db.one(std::string(auth::kUserSelect) + "WHERE u.id = ?", {uid});
  ctx.json(201, {{"boutique", load_json(ctx, shop_id)}, {"manager", auth::user_json(*manager)}});
}

int64_t users_count(Ctx& ctx, int64_t shop_id) {
  return ctx.db.scalar(
      "SELECT COUNT(*) FROM utilisateurs WHERE boutique_id = ? AND is_active = 1 AND deleted_at IS NULL", {shop_id});
}

// Firm sales (paid or on credit, not cancelled) of the current year.
constexpr const char* kFirmSales = "v.boutique_id = ? AND v.statut IN ('payee', 'credit') AND v.exercice = ?";

struct SalesFigures {
  int64_t count = 0;
  int64_t revenue = 0;
};

// COALESCE turns a shop with no firm sale into 0 revenue instead of NULL. If no row comes back at
// all, the zero defaults of SalesFigures are used.
SalesFigures sales_figures(Ctx& ctx, int64_t shop_id, int year) {
  auto r = ctx.db.one(std::string("SELECT COUNT(*) AS n, COALESCE(SUM(v.montant_total), 0) AS ca FROM ventes v WHERE ") +
                          kFirmSales,
                      {shop_id, year});
  return r ? SalesFigures{r->i("n"), r->i("ca")} : SalesFigures{};
}

// Runs one figures query and one user count per non-archived shop. Only sales whose exercice
// equals the current UTC year are counted.
void reports(Ctx& ctx) {
  auto rows = ctx.db.query(
      std::string(kShopSelect) + "WHERE b.compte_id = ? AND b.archived_at IS NULL ORDER BY b.est_siege DESC, b.nom, b.id",
      {ctx.compte()});
  const int year = util::current_year_utc();
  json out = json::array();
  for (const auto& r : rows) {
    const SalesFigures f = sales_figures(ctx, r.i("id"), year);
    out.push_back({{"id", r.i("id")},
                   {"nom", r.s("nom")},
                   {"nature", {{"name", r.s("n_name")}, {"slug", r.s("n_slug")}}},
                   {"sales_count", f.count},
                   {"revenue", f.revenue},
                   {"users_count", users_count(ctx, r.i("id"))},
                   {"annee", year}});
  }
  ctx.json(200, out);
}

void stats(Ctx& ctx) {
  db::Row row = account_shop(ctx, ctx.id("id"));
  const int year = util::current_year_utc();
  const SalesFigures f = sales_figures(ctx, row.i("id"), year);
  json top = json::array();
  // Top five products of the current year by total quantity; ties are broken by product id.
  for (const auto& p : ctx.db.query(
           std::string("SELECT p.id, p.nom, SUM(d.quantite_milli) AS qty, SUM(d.montant_paye) AS amount "
                       "FROM detail_ventes d JOIN ventes v ON v.id = d.vente_id JOIN produits p ON p.id = d.produit_id "
                       "WHERE ") +
               kFirmSales + " GROUP BY p.id, p.nom ORDER BY qty DESC, p.id LIMIT 5",
           {row.i("id"), year})) {
    // Quantities are stored in thousandths, so a qty of 2500 is published as a total_qty of 2.5.
    top.push_back({{"produit", {{"id", p.i("id")}, {"nom", p.s("nom")}}},
                   {"total_qty", static_cast<double>(p.i("qty")) / 1000.0},
                   {"total_amount", p.i("amount")}});
  }
  ctx.json(200, {{"boutique", shop_json(row, ctx.settings)},
                 {"stats",
                  {{"sales_count", f.count},
                   {"total_revenue", f.revenue},
                   {"users_count", users_count(ctx, row.i("id"))},
                   {"top_products", top}}}});
}

// The name must be 32 lowercase hex digits plus .png, .jpg or .webp, so it can contain neither a
// slash nor "..". The file is looked up in each direct subfolder of storage_dir, and the first
// match is served. If storage_dir cannot be opened, ec is set and the loop is empty, so the
// request answers 404.
void media(Ctx& ctx) {
  static const std::regex re("^[0-9a-f]{32}\\.(png|jpg|webp)$");
  const std::string name = ctx.texts.at("fichier");
  if (!std::regex_match(name, re)) throw http::not_found();
  fs::path root = ctx.settings.storage_dir;
  std::error_code ec;
  for (const auto& dir : fs::directory_iterator(root, ec)) {
    fs::path p = dir.path() / name;
    if (!dir.is_directory() || !fs::is_regular_file(p)) continue;
    std::ifstream in(p, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string ext = p.extension().string();
    ctx.res.set_header("Cache-Control", "private, max-age=86400");
    ctx.res.set_header("X-Content-Type-Options", "nosniff");
    ctx.res.status = 200;
    // The content type follows the extension, which the pattern limits to three. Anything that is
    // neither .png nor .jpg is therefore served as webp.
    ctx.res.set_content(std::move(data), ext == ".png" ? "image/png" : ext == ".jpg" ? "image/jpeg" : "image/webp");
    return;
  }
  throw http::not_found();
}

}  // namespace

// Rebuilds a nature row from the n_ aliases so that natures::nature_json can read it under its own
// column names. Nullable text columns become JSON null through opt. est_siege is published under
// the name is_parent.
json shop_json(const db::Row& r, const Settings& s) {
  auto opt = [&](const char* k) { return r.os(k) ? json(r.s(k)) : json(nullptr); };
  db::Row n(std::make_shared<std::vector<std::string>>(std::vector<std::string>{
                "id", "compte_id", "name", "slug", "description", "is_active", "config"}),
            {r.at("n_id"), r.at("n_compte_id"), r.at("n_name"), r.at("n_slug"), r.at("n_description"),
             r.at("n_is_active"), r.at("n_config")});
  json nature = natures::nature_json(n);
  json j = {{"id", r.i("id")},
            {"nom", r.s("nom")},
            {"adresse", opt("adresse")},
            {"telephone", opt("telephone")},
            {"email", opt("email")},
            {"nif", opt("nif")},
            {"rccm", opt("rccm")},
            {"description", opt("description")},
            {"logo", r.os("logo_fichier") ? json(media::picture_url(s, r.s("logo_fichier"))) : json(nullptr)},
            {"description_facture", opt("description_facture")},
            {"description_bordereau", opt("description_bordereau")},
            {"description_recu", opt("description_recu")},
            {"footer_facture", opt("footer_facture")},
            {"footer_bordereau", opt("footer_bordereau")},
            {"footer_recu", opt("footer_recu")},
            {"couleur_principale", opt("couleur_principale")},
            {"couleur_secondaire", opt("couleur_secondaire")},
            {"devise", r.s("devise")},
            {"format_facture", r.s("format_facture")},
            {"nature_id", r.i("nature_id")},
            {"nature", nature},
            {"is_active", r.b("is_active")},
            {"is_parent", r.b("est_siege")},
            {"fuseau_horaire", r.s("fuseau_horaire")},
            {"delai_credit_jours", r.i("delai_credit_jours")}};
  return j;
}

void add_deletion_guard(DeletionGuard guard) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  guards().push_back(std::move(guard));
}

// The header before the comma must contain ;base64 in any letter case; the image type it declares
// is ignored. Before decoding, the encoded length is capped at 4 characters per 3 bytes plus
// slack. Spaces and line breaks inside the payload are skipped. The decoded size is then checked
// exactly.
std::string store_logo(const Settings& s, int64_t compte_id, const std::string& data_url, const std::string& field) {
  auto refuse = [&](const std::string& text) { return http::invalid(http::FieldErrors{{field, {text}}}, text); };
  const std::string unsupported = "Format de logo non pris en charge (PNG ou JPG).";
  size_t comma = data_url.find(',');
  if (comma == std::string::npos) throw refuse(unsupported);
  const std::string head = util::lower(data_url.substr(0, comma));
  if (head.find(";base64") == std::string::npos) throw refuse(unsupported);
  const std::string payload = data_url.substr(comma + 1);
  if (payload.size() > 4 * (media::kMaxPictureBytes / 3 + 2)) throw refuse("L'image du logo ne doit pas dépasser 2 Mo.");
  // Decoding never yields more bytes than input characters, so a buffer the size of the payload is
  // always large enough. It is trimmed to len once decoding succeeds.
  std::string bin(payload.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bin.data()), bin.size(), payload.data(), payload.size(),
                        " \r\n", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    throw refuse(unsupported);
  bin.resize(len);
  if (len > media::kMaxPictureBytes) throw refuse("L'image du logo ne doit pas dépasser 2 Mo.");
  // The bytes decide, not the declared type; logos are PNG or JPEG only.
  const std::string kind = media::picture_kind(bin);
  if (kind != "png" && kind != "jpg") throw refuse(unsupported);
  return media::write_stored_file(s, compte_id, bin, kind);
}

void routes(http::Router& r) {
  // Sales are fiscal records: a shop that holds any (pro-formas and cancelled
  // ones included) is blocked, never archived with them.
  static std::once_flag sales_guard;
  // call_once keeps a second call to routes from registering the sales guard twice.
  std::call_once(sales_guard, [] {
    add_deletion_guard([](db::Conn& c, int64_t shop) -> std::optional<std::string> {
      if (c.scalar("SELECT COUNT(*) FROM ventes WHERE boutique_id = ?", {shop}) == 0) return std::nullopt;
      return "Cette boutique contient des ventes : elle ne peut pas être supprimée. Bloquez-la plutôt.";
    });
  });
  // Writes are limited to Admin, reports and stats to kAdmins, and reads to the five roles, with
  // per-shop reach checked inside read. media is reachable without any login.
  const auto admin = auth::Roles(Role::Admin);
  r.get("/boutiques", http::rule(auth::kAll5), list);
  r.get("/boutiques/{id}", http::rule(auth::kAll5), read);
  r.post("/boutiques", http::rule(admin), create);
  r.put("/boutiques/{id}", http::rule(admin), update);
  r.del("/boutiques/{id}", http::rule(admin), archive);
  r.post("/boutiques/store-with-manager", http::rule(admin), create_with_manager);
  r.get("/boutiques-reports", http::rule(auth::kAdmins), reports);
  r.get("/boutiques/{id}/stats", http::rule(auth::kAdmins), stats);
  r.get("/media/{*fichier}", http::public_rule(), media);
}

}  // namespace vendra::shops
