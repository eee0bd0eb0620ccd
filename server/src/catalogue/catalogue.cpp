/*
 * Serves the product and category endpoints for the caller's current shop within its account.
 * Products are read through kProductSelect, which joins each stock line to its product and
 * category, and write_product turns a row straight into JSON text so the full listing can be
 * streamed. Write requests go through number_of and the field readers into a ProductInput, and
 * errors collect in Fields until check. The product and stock line are then inserted or updated.
 * Quantity and cost changes go through move_stock or revalue_stock, which build a Movement for
 * apply_movement. Quantities are kept in thousandths of a unit and prices in whole francs.
 */
#include "catalogue/catalogue.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "backup/backup.h"
#include "catalogue/product_write.h"
#include "catalogue/stock.h"
#include "db/audit.h"
#include "http/validate.h"
#include "media/pictures.h"
#include "sales/shop_clock.h"
#include "util/text.h"
#include "util/time.h"

namespace vendra::catalogue {

using http::ApiError;
using http::Ctx;
using http::Fields;
using nlohmann::json;
using auth::Role;

// write_product reads this select by position, so the column order is a contract: 0 product id, 12
// config, 15 stock line id, 17 quantite_milli, 23 line deleted_at, 24 compteur_milli. The trailing
// space lets callers append WHERE.
const char* const kProductSelect =
    "SELECT p.id, p.nom, p.reference, p.code_barre, p.description, p.image_fichier, p.categorie_id, "
    "c.nom AS categorie_nom, p.prix_achat, p.prix_vente, p.prix_detail, p.prix_master, p.config, p.created_at, "
    "p.updated_at, s.id AS stock_id, s.boutique_id, s.quantite_milli, s.prix_vente AS s_prix_vente, "
    "s.prix_achat AS s_prix_achat, s.date_reapprovisionnement, s.description AS s_description, "
    "s.updated_at AS s_updated_at, s.deleted_at AS s_deleted_at, s.compteur_milli, p.compte_id "
    "FROM stock_lignes s JOIN produits p ON p.id = s.produit_id LEFT JOIN categories c ON c.id = p.categorie_id ";

// A missing or null key gives nullopt with no error. Numbers pass through, and non-finite ones are
// flagged. Strings lose spaces and tabs, and a comma becomes the decimal point, e.g. "1 234,5"
// gives 1234.5. Trailing text, booleans, arrays and objects set bad. The flag is only ever set, so
// callers start it at false.
std::optional<double> number_of(const json& obj, const std::string& key, bool& bad) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (it->is_number()) {
    double v = it->get<double>();
    if (!std::isfinite(v)) bad = true;
    return v;
  }
  if (it->is_boolean() || !it->is_string()) {
    bad = true;
    return std::nullopt;
  }
  std::string t;
  for (char ch : it->get<std::string>()) {
    if (ch == ' ' || ch == '\t') continue;
    t += ch == ',' ? '.' : ch;
  }
  if (t.empty() || t == "null" || t == "undefined") return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(v)) {
    bad = true;
    return std::nullopt;
  }
  return v;
}

// Whole units become JSON integers and others decimals, e.g. 2000 gives 2 and 1500 gives 1.5.
json quantity_json(int64_t milli) {
  if (milli % 1000 == 0) return milli / 1000;
  return static_cast<double>(milli) / 1000.0;
}

// Thresholds in thousandths: zero or below is out of stock, and up to 5000 (five units) is low.
const char* stock_status(int64_t milli) {
  if (milli <= 0) return "Rupture";
  if (milli <= 5000) return "Faible";
  return "En stock";
}

// Returns the shop's lowest-id default category and creates the 'Général' one when none is live.
int64_t default_category(db::Conn& c, int64_t boutique_id) {
  auto r = c.one("SELECT id FROM categories WHERE boutique_id = ? AND est_defaut = 1 AND deleted_at IS NULL ORDER BY id",
                 {boutique_id});
  if (r) return r->i("id");
  const std::string now = util::now_iso();
  return c.insert(
      "INSERT INTO categories (boutique_id, nom, nom_normalise, est_defaut, created_at, updated_at) "
      "VALUES (?, 'Général', 'general', 1, ?, ?) RETURNING id",
      {boutique_id, now, now});
}

// Returns the byte length of a well-formed UTF-8 sequence starting at i, or 0 for a bad lead byte,
// a missing continuation byte or a sequence cut off by the end. For example, C3 A9 gives 2. The
// index i must be inside s.
size_t utf8_char_length(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  bool ok = len > 0 && i + len <= s.size();
  for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  return ok ? len : 0;
}

namespace {

// JSON text of a string: quotes, backslashes and control characters escaped,
// invalid UTF-8 bytes replaced by U+FFFD (multipart text is not checked).
void put_string(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    // Fast path: a run of printable ASCII that needs no escaping is appended in one call.
    size_t run = i;
    while (run < s.size()) {
      unsigned char r = static_cast<unsigned char>(s[run]);
      if (r < 0x20 || r >= 0x80 || r == '"' || r == '\\') break;
      ++run;
    }
    if (run > i) {
      out.append(s.data() + i, run - i);
      i = run;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    if (size_t len = utf8_char_length(s, i)) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      // One U+FFFD is written per rejected byte, and scanning resumes at the next byte.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  out += '"';
}

}  // namespace

void write_product(std::string& out, const db::Row& r, const Settings& st, bool mask_costs) {
  const auto& v = r.values();
  auto I = [&](size_t k) -> int64_t {
    if (auto* x = std::get_if<int64_t>(&v[k])) return *x;
    if (auto* d = std::get_if<double>(&v[k])) return static_cast<int64_t>(*d);
    return 0;
  };
  auto key = [&](const char* k) {
    out += '"';
    out += k;
    out += "\":";
  };
  char buf[32];
  auto put_int = [&](int64_t x) {
    auto res = std::to_chars(buf, buf + sizeof buf, x);
    out.append(buf, res.ptr);
  };
  auto num = [&](const char* k, int64_t x) {
    key(k);
    put_int(x);
    out += ',';
  };
  auto str = [&](const char* k, size_t idx) {
    key(k);
    if (auto* s = std::get_if<std::string>(&v[idx])) put_string(out, *s);
    else out += "null";
    out += ',';
  };
  auto qty = [&](const char* k, int64_t milli) {
    key(k);
    // Whole quantities skip building a json value; fractional ones go through quantity_json.
    if (milli % 1000 == 0) put_int(milli / 1000);
    else out += quantity_json(milli).dump();
    out += ',';
  };
  const int64_t q = I(17);
  out += '{';
  num("id", I(0));
  str("nom", 1);
  str("reference", 2);
  str("code_barre", 3);
  str("description", 4);
  key("image");
  // An image URL is given only when a filename is stored and not empty.
  if (auto* f = std::get_if<std::string>(&v[5]); f && !f->empty()) put_string(out, media::picture_url(st, *f));
  else out += "null";
  out += ',';
  num("categorie_id", I(6));
  key("categorie");
  out += "{\"id\":";
  put_int(I(6));
  out += ",\"nom\":";
  if (auto* s = std::get_if<std::string>(&v[7])) put_string(out, *s);
  else out += "null";
  out += "},";
  if (mask_costs) out += "\"prix_achat\":null,";
  else num("prix_achat", I(8));
  num("prix_vente", I(9));
  num("prix_detail", I(10));
  num("prix_master", I(11));
  qty("quantite", q);
  key("config");
  // Stored configs were written by the server as JSON objects; a pump's meter
  // lives on its stock line and is answered inside config.
  const auto* cfg = std::get_if<std::string>(&v[12]);
  // A stored config that starts with '{' on a line with no meter is copied verbatim. Otherwise the
  // config is parsed, with invalid text becoming an empty object, and the meter is added, e.g.
  // compteur_milli 12500 gives compteur_initial 12.5. The replace handler keeps bad UTF-8 from
  // throwing.
  if (!std::holds_alternative<std::monostate>(v[24]) || !cfg || cfg->empty() || cfg->front() != '{') {
    json config = json::object();
    if (cfg) {
      auto parsed = json::parse(*cfg, nullptr, false);
      if (parsed.is_object()) config = std::move(parsed);
    }
    if (!std::holds_alternative<std::monostate>(v[24])) config["compteur_initial"] = quantity_json(I(24));
    out += config.dump(-1, ' ', false, json::error_handler_t::replace);
  } else {
    out += *cfg;
  }
  out += ',';
  key("stock");
  out += '{';
  num("id", I(15));
  num("produit_id", I(0));
  num("boutique_id", I(16));
  qty("quantite", q);
  num("prix_vente", I(18));
  if (mask_costs) out += "\"prix_achat\":null,";
  else num("prix_achat", I(19));
  str("date_reapprovisionnement", 20);
  str("description", 21);
  key("updated_at");
  if (auto* s = std::get_if<std::string>(&v[22])) put_string(out, *s);
  else out += "null";
  out += "},";
  num("boutique_id", I(16));
  key("statut_stock");
  put_string(out, stock_status(q));
  out += ',';
  // deleted_at is written only for trashed lines, so live products do not carry the key.
  if (!std::holds_alternative<std::monostate>(v[23])) str("deleted_at", 23);
  str("created_at", 13);
  key("updated_at");
  if (auto* s = std::get_if<std::string>(&v[14])) put_string(out, *s);
  else out += "null";
  out += '}';
}

// Builds the text with write_product and parses it back, so single answers and the streamed
// listing share one format.
json product_json(const db::Row& r, const Settings& st, bool mask_costs) {
  std::string text;
  write_product(text, r, st, mask_costs);
  return json::parse(text);
}

// Costs are hidden only from sellers who lack the margins permission.
bool mask_costs(const Ctx& ctx) {
  return ctx.caller().role == Role::Vendeur && !ctx.caller().can(auth::kViewMargins);
}

// Uses the shop's timezone for the local day, falling back to Africa/Abidjan when the shop row is
// not found.
std::string shop_today(Ctx& ctx) {
  auto r = ctx.db.one("SELECT fuseau_horaire FROM boutiques WHERE id = ?", {ctx.shop->id});
  return sales::local_day(r ? r->s("fuseau_horaire") : std::string("Africa/Abidjan"), util::Clock::now());
}

// Scoped to the product id, the caller's account and the current shop. Trashed lines are excluded
// unless with_trashed is set, and no match throws not found.
db::Row product_row(Ctx& ctx, int64_t id, bool with_trashed) {
  auto r = ctx.db.one(std::string(kProductSelect) + "WHERE p.id = ? AND p.compte_id = ? AND s.boutique_id = ?" +
                          (with_trashed ? "" : " AND s.deleted_at IS NULL"),
                      {id, ctx.compte(), ctx.shop->id});
  if (!r) throw http::not_found();
  return *r;
}

json product_answer(Ctx& ctx, int64_t id, bool with_trashed) {
  return product_json(product_row(ctx, id, with_trashed), ctx.settings, mask_costs(ctx));
}

// Accepts whole francs from 0 to 1e13, e.g. 1500.5 or -1 fails. A failure also returns nullopt, so
// callers rely on Fields to reject the request, not on the return value.
std::optional<int64_t> money_field(Fields& f, const json& in, const std::string& key) {
  bool bad = false;
  auto v = number_of(in, key, bad);
  if (bad || (v && (*v < 0 || *v > 1e13 || *v != std::floor(*v)))) {
    f.fail(key, "Le montant doit être un nombre entier de francs, positif ou nul.");
    return std::nullopt;
  }
  if (!v) return std::nullopt;
  return static_cast<int64_t>(*v);
}

// Converts units to rounded thousandths, e.g. 2.5 gives 2500 and 0.0004 gives 0.
std::optional<int64_t> quantity_field(Fields& f, const json& in, const std::string& key) {
  bool bad = false;
  auto v = number_of(in, key, bad);
  if (bad || (v && (*v < 0 || *v > 1e12))) {
    f.fail(key, "La quantité doit être un nombre positif ou nul.");
    return std::nullopt;
  }
  if (!v) return std::nullopt;
  return std::llround(*v * 1000.0);
}

// A negative id is a client-side offline placeholder and is rejected. A live id from this shop is
// returned as is. An unknown id or 0 falls back to the default category, as does a missing value
// when fallback is set. A missing value without fallback gives nullopt, so an update keeps its
// category. The 9e15 bound keeps the cast within int64.
std::optional<int64_t> category_of(Ctx& ctx, Fields& f, const json& in, bool fallback) {
  bool bad = false;
  auto cat = number_of(in, "categorie_id", bad);
  if (bad) {
    f.fail("categorie_id", "Catégorie invalide.");
    return std::nullopt;
  }
  if (cat && *cat < 0) {
    f.fail("categorie_id", "Catégorie hors-ligne non encore synchronisée.");
    return std::nullopt;
  }
  if (cat && *cat >= 1 && *cat < 9e15) {
    auto r = ctx.db.one("SELECT id FROM categories WHERE id = ? AND boutique_id = ? AND deleted_at IS NULL",
                        {static_cast<int64_t>(*cat), ctx.shop->id});
    if (r) return r->i("id");
  }
  if (fallback || cat) return default_category(ctx.db, ctx.shop->id);
  return std::nullopt;
}

// The caller's clause is appended verbatim after AND. Since out starts as "[", a size above 1
// means a row was already written and needs a separating comma.
void answer_products(Ctx& ctx, const std::string& lines_and_order) {
  const bool mask = mask_costs(ctx);
  // The till loads the whole catalogue: rows are streamed into the text.
  std::string out = "[";
  ctx.db.each(std::string(kProductSelect) + "WHERE p.compte_id = ? AND s.boutique_id = ? AND " + lines_and_order,
              {ctx.compte(), ctx.shop->id}, [&](const db::Row& r) {
                if (out.size() > 1) out += ',';
                write_product(out, r, ctx.settings, mask);
              });
  out += ']';
  ctx.res.status = 200;
  ctx.res.set_content(std::move(out), "application/json; charset=utf-8");
}

// For multipart requests, the image part is kept only when it has both a filename and content;
// other parts become string fields, and a repeated name keeps the last part iterated. Other
// requests use the JSON body.
Form read_form(Ctx& ctx) {
  Form form;
  if (ctx.req.is_multipart_form_data()) {
    for (const auto& [name, part] : ctx.req.files) {
      if (name == "image") {
        if (!part.filename.empty() && !part.content.empty()) form.image = part.content;
        continue;
      }
      form.fields[name] = part.content;
    }
  } else {
    form.fields = ctx.body();
  }
  return form;
}

namespace {

// A pump's meter reading kept on its stock line (thousandths), from config.
std::optional<int64_t> quantity_of_config(const json& cfg) {
  bool bad = false;
  auto v = number_of(cfg, "compteur_initial", bad);
  if (bad || !v || *v < 0 || *v > 1e12) return std::nullopt;
  return std::llround(*v * 1000.0);
}

}  // namespace

// Expects nom and categorie_id to be set, as parse_product with creating set and a passing check
// ensure. The retail price falls back to the sale price when it is absent or 0. The stock line
// starts at zero, and any initial quantity is then entered through move_stock so it is logged and
// valued like any other entry.
int64_t insert_product(Ctx& ctx, const ProductInput& p, const std::optional<std::string>& image, const char* nature,
                       const std::string& description) {
  const int64_t shop = ctx.shop->id;
  const std::string now = util::now_iso();
  const int64_t vente = p.prix_vente.value_or(0);
  const int64_t detail = p.prix_detail.value_or(0) > 0 ? *p.prix_detail : vente;
  const int64_t achat = p.prix_achat.value_or(0);
  const int64_t id = ctx.db.insert(
      "INSERT INTO produits (compte_id, boutique_origine_id, categorie_id, nom, nom_normalise, reference, code_barre, "
      "description, image_fichier, prix_achat, prix_vente, prix_detail, prix_master, config, date_achat, offline_id, "
      "created_by, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
      {ctx.compte(), shop, *p.categorie_id, *p.nom, util::fold(*p.nom), p.reference.value_or(""), p.code_barre,
       p.description, image, achat, vente, detail, p.prix_master.value_or(0),
       p.config ? p.config->dump() : std::string("{}"), p.date_achat,
       p.offline_id && !p.offline_id->empty() ? db::Param(*p.offline_id) : db::Param(), ctx.caller().id, now, now});
  const int64_t line_id = ctx.db.insert(
      "INSERT INTO stock_lignes (produit_id, boutique_id, quantite_milli, valeur_stock, prix_achat, prix_vente, "
      "date_reapprovisionnement, compteur_milli, created_at, updated_at) VALUES (?, ?, 0, 0, ?, ?, ?, ?, ?, ?) "
      "RETURNING id",
      {id, shop, achat, vente, shop_today(ctx), p.config ? db::Param(quantity_of_config(*p.config)) : db::Param(), now,
       now});
  if (p.quantite.value_or(0) > 0) {
    // Mirrors the line just inserted: zero quantity and zero value at the product's cost and sale
    // price.
    StockLine line{line_id, id, shop, 0, 0, achat, vente};
    move_stock(ctx, line, *p.quantite, nature, description);
  }
  return id;
}

// An entry is valued at quantity × unit cost / 1000, e.g. 2500 thousandths at 400 gives 1000. An
// exit takes its value from exit_value on the removed quantity.
void move_stock(Ctx& ctx, StockLine& line, int64_t diff, const char* nature, const std::string& description) {
  Movement m;
  m.nature = nature;
  m.quantite_milli = diff;
  m.valeur = diff > 0 ? mul_div(diff, line.prix_achat, 1000) : exit_value(line, -diff);
  m.prix_achat_unitaire = line.prix_achat;
  m.description = description;
  m.utilisateur_id = ctx.caller().id;
  m.jour = shop_today(ctx);
  // An entry keeps the unit cost it was valued at.
  if (diff > 0 && line.quantite_milli == 0) m.new_prix_achat = line.prix_achat;
  apply_movement(ctx.db, line, m, util::now_iso());
}

// Records no quantity, only the change in value: on-hand quantity at the new cost minus the
// current valeur_stock. For example, 3000 thousandths at 500 gives 1500, and with 1200 recorded
// the movement is +300. An empty line changes only its cost.
void revalue_stock(Ctx& ctx, StockLine& line, int64_t achat) {
  Movement m;
  m.nature = "modification";
  m.valeur = line.quantite_milli > 0 ? mul_div(line.quantite_milli, achat, 1000) - line.valeur_stock : 0;
  m.prix_achat_unitaire = achat;
  m.new_prix_achat = achat;
  m.description = "Modification fiche produit (coût d'achat)";
  m.utilisateur_id = ctx.caller().id;
  m.jour = shop_today(ctx);
  apply_movement(ctx.db, line, m, util::now_iso());
}

namespace {

// The product sheet's movement types.
std::string movement_type(const std::string& nature, int64_t q, int64_t valeur) {
  if (nature == "vente") return "vente";
  if (nature == "retour" || nature == "annulation") return "retour";
  if (nature == "creation" || nature == "reappro" || nature == "transfert_entree") return "ajout";
  if (nature == "restauration" || nature == "transfert_sortie") return "retrait";
  if (q != 0) return q > 0 ? "ajout" : "retrait";
  return valeur >= 0 ? "ajout" : "retrait";
}

// Collects every field error in f without throwing, and the caller runs check. On update, a name
// sent empty is rejected. date_achat may be a day or an instant, and an instant is cut to its ISO
// date. A string config is parsed, with "" or "null" giving an empty object. The category falls
// back to the default only when creating.
ProductInput parse_product(Ctx& ctx, Fields& f, const json& in, bool creating) {
  ProductInput p;
  p.nom = f.text("nom", creating, 255);
  if (!creating && p.nom && p.nom->empty()) f.fail("nom", "Le nom du produit est obligatoire.");
  p.reference = f.text("reference", false, 100);
  p.code_barre = f.text("code_barre", false, 100);
  p.description = f.text("description", false, 5000);
  p.offline_id = f.text("offline_id", false, 64);
  if (auto d = f.text("date_achat", false, 32); d && !d->empty()) {
    if (sales::parse_day(*d)) p.date_achat = *d;
    else if (auto t = sales::parse_instant(*d)) p.date_achat = util::iso(*t).substr(0, 10);
    else f.fail("date_achat", "Date d'acquisition invalide (AAAA-MM-JJ attendu).");
  }
  p.quantite = quantity_field(f, in, "quantite");
  p.quantite_initiale = quantity_field(f, in, "quantite_initiale");
  p.prix_achat = money_field(f, in, "prix_achat");
  p.prix_vente = money_field(f, in, "prix_vente");
  p.prix_detail = money_field(f, in, "prix_detail");
  p.prix_master = money_field(f, in, "prix_master");
  if (auto it = in.find("config"); it != in.end() && !it->is_null()) {
    json cfg = *it;
    if (cfg.is_string()) {
      std::string t = util::trim(cfg.get<std::string>());
      cfg = t.empty() || t == "null" ? json::object() : json::parse(t, nullptr, false);
    }
    if (!cfg.is_object()) f.fail("config", "La configuration doit être un objet JSON.");
    else p.config = std::move(cfg);
  }
  p.categorie_id = category_of(ctx, f, in, creating);
  return p;
}

// References are unique within the account; self excludes the edited product, and creation passes
// 0, which matches no product.
void check_reference(Ctx& ctx, Fields& f, const std::optional<std::string>& ref, int64_t self) {
  if (!ref || ref->empty()) return;
  auto r = ctx.db.one("SELECT nom FROM produits WHERE compte_id = ? AND reference = ? AND id <> ?",
                      {ctx.compte(), *ref, self});
  if (r) f.fail("reference", "Référence déjà utilisée par " + r->s("nom") + ".");
}

void list_products(Ctx& ctx) { answer_products(ctx, "s.deleted_at IS NULL ORDER BY p.nom_normalise, p.id"); }

// Adds up to the 200 latest movements of this product in this shop. Quantities are sent as
// absolute values, and their direction is given by type.
void read_product(Ctx& ctx) {
  json j = product_answer(ctx, ctx.id("id"));
  json inv = json::array();
  for (const auto& m : ctx.db.query(
           "SELECT m.id, m.jour, m.created_at, m.nature, m.quantite_milli, m.valeur, m.description, u.name AS user_name "
           "FROM mouvements_stock m LEFT JOIN utilisateurs u ON u.id = m.utilisateur_id "
           "WHERE m.produit_id = ? AND m.boutique_id = ? ORDER BY m.id DESC LIMIT 200",
           {ctx.id("id"), ctx.shop->id})) {
    int64_t q = m.i("quantite_milli");
    inv.push_back({{"id", m.i("id")},
                   {"date", m.s("jour")},
                   {"created_at", m.s("created_at")},
                   {"type", movement_type(m.s("nature"), q, m.i("valeur"))},
                   {"quantite", quantity_json(q < 0 ? -q : q)},
                   {"user", m.os("user_name") ? json{{"name", m.s("user_name")}} : json(nullptr)},
                   {"description", m.s("description")}});
  }
  j["inventaires"] = std::move(inv);
  ctx.json(200, j);
}

// The shop and offline_id act as a replay key: a known pair answers the existing product, trashed
// or not, with 200 instead of inserting it again. Picture errors are merged into the field errors,
// so one response lists every problem, and nothing is inserted before check passes.
void create_product(Ctx& ctx) {
  const int64_t shop = ctx.shop->id;
  Form form = read_form(ctx);
  Fields f(form.fields);
  ProductInput p = parse_product(ctx, f, form.fields, true);
  // A creation replayed from the offline queue answers the stored product.
  if (p.offline_id && !p.offline_id->empty()) {
    if (auto prev = ctx.db.one("SELECT id FROM produits WHERE boutique_origine_id = ? AND offline_id = ?",
                               {shop, *p.offline_id})) {
      ctx.json(200, product_answer(ctx, prev->i("id"), true));
      return;
    }
  }
  check_reference(ctx, f, p.reference, 0);
  std::optional<std::string> image;
  if (form.image) {
    try {
      image = media::store_picture(ctx.settings, ctx.compte(), *form.image, "image");
    } catch (const ApiError& e) {
      for (const auto& [k, v] : e.errors) for (const auto& t : v) f.fail(k, t);
    }
  }
  f.check();
  const int64_t id = insert_product(ctx, p, image, "creation", "Création du produit");
  ctx.json(201, product_answer(ctx, id));
}

// A sale price or cost equal to the stock line's own value does not count as a change. For
// example, a product at 1000 whose line sells at 1200 can receive 1200 without the prices
// permission. The picture is stored only after validation and the permission check. A sent config
// is merged key by key over the stored one, and COALESCE keeps the old image when none is
// uploaded.
void update_product(Ctx& ctx) {
  const int64_t id = ctx.id("id"), shop = ctx.shop->id;
  db::Row cur = product_row(ctx, id);
  Form form = read_form(ctx);
  Fields f(form.fields);
  ProductInput p = parse_product(ctx, f, form.fields, false);
  check_reference(ctx, f, p.reference, id);
  f.check();

  // Prices: "" or 0 for the retail tariff means "same as the sale price".
  const int64_t old_vente = cur.i("prix_vente"), old_detail = cur.i("prix_detail"), old_master = cur.i("prix_master"),
                old_achat = cur.i("prix_achat"), line_vente = cur.i("s_prix_vente"), line_achat = cur.i("s_prix_achat");
  const int64_t vente = p.prix_vente.value_or(old_vente);
  int64_t detail = old_detail, master = old_master;
  if (form.fields.contains("prix_detail")) detail = p.prix_detail.value_or(0) > 0 ? *p.prix_detail : vente;
  if (form.fields.contains("prix_master")) master = p.prix_master.value_or(0);
  const int64_t achat = p.prix_achat.value_or(old_achat);
  const bool price_changed = (vente != old_vente && vente != line_vente) || detail != old_detail ||
                             master != old_master || (achat != old_achat && achat != line_achat);
  if (price_changed && !ctx.caller().can(auth::kChangePrices))
    throw ApiError(403,
                   "La modification des prix est réservée à l'administrateur ou aux utilisateurs disposant de "
                   "l'autorisation déléguée.",
                   "PRIX_NON_AUTORISE");

  std::optional<std::string> image;
  if (form.image) image = media::store_picture(ctx.settings, ctx.compte(), *form.image, "image");

  json config = json::object();
  if (auto parsed = json::parse(cur.s("config"), nullptr, false); parsed.is_object()) config = parsed;
  if (p.config)
    for (auto& [k, v] : p.config->items()) config[k] = v;

  const std::string now = util::now_iso();
  ctx.db.exec(
      "UPDATE produits SET nom = ?, nom_normalise = ?, categorie_id = ?, reference = ?, code_barre = ?, "
      "description = ?, image_fichier = COALESCE(?, image_fichier), prix_achat = ?, prix_vente = ?, prix_detail = ?, "
      "prix_master = ?, config = ?, updated_at = ? WHERE id = ?",
      {p.nom.value_or(cur.s("nom")), util::fold(p.nom.value_or(cur.s("nom"))),
       p.categorie_id.value_or(cur.i("categorie_id")), p.reference ? *p.reference : cur.s("reference"),
       p.code_barre ? db::Param(*p.code_barre) : db::Param(cur.os("code_barre")),
       p.description ? db::Param(*p.description) : db::Param(cur.os("description")), image, achat, vente, detail,
       master, config.dump(), now, id});
  // The meter is rewritten only when the sent config names compteur_initial.
  if (p.config && p.config->contains("compteur_initial"))
    ctx.db.exec("UPDATE stock_lignes SET compteur_milli = ? WHERE id = ?",
                {quantity_of_config(*p.config), cur.i("stock_id")});

  // product_row has already found this live line, so the lookup is expected to return it.
  StockLine line = *stock_line(ctx.db, id, shop);
  line.prix_vente = vente;
  ctx.db.exec("UPDATE stock_lignes SET prix_vente = ?, updated_at = ? WHERE id = ?", {vente, now, line.id});
  // A new unit cost revalues what is on hand.
  if (p.prix_achat && achat != line.prix_achat) revalue_stock(ctx, line, achat);
  // The form sends the quantity it loaded: only the difference is applied,
  // so sales made since the form opened are kept.
  if (p.quantite && p.quantite_initiale && *p.quantite != *p.quantite_initiale) {
    // For example, a form loaded with 10000 that sends 7000 gives -3000, and if only 2000 remain
    // now the change is refused.
    const int64_t diff = *p.quantite - *p.quantite_initiale;
    if (line.quantite_milli + diff < 0)
      throw http::invalid("quantite", "Stock insuffisant pour " + p.nom.value_or(cur.s("nom")) +
                                          " : la quantité ne peut pas devenir négative.");
    move_stock(ctx, line, diff, "modification", "Modification fiche produit");
  }
  ctx.json(200, product_answer(ctx, id));
}

// Soft-deletes only this shop's stock line and leaves the product row and other shops' lines
// untouched.
void delete_product(Ctx& ctx) {
  db::Row cur = product_row(ctx, ctx.id("id"));
  const std::string now = util::now_iso();
  ctx.db.exec("UPDATE stock_lignes SET deleted_at = ?, updated_at = ? WHERE id = ?", {now, now, cur.i("stock_id")});
  db::audit(ctx.db, ctx.compte(), ctx.shop->id, ctx.caller().id, "produit_corbeille", "produit", ctx.id("id"));
  ctx.json(200, json::object());
}

// ---- categories ----

const char* const kCategorySelect =
    "SELECT id, nom, description, boutique_id, created_at, updated_at, deleted_at, est_defaut FROM categories ";

// est_defaut is read by the select but left out of the answer.
json category_json(const db::Row& r) {
  auto opt = [&](const char* k) { return r.os(k) ? json(r.s(k)) : json(nullptr); };
  return {{"id", r.i("id")},          {"nom", r.s("nom")},        {"description", opt("description")},
          {"boutique_id", r.i("boutique_id")}, {"created_at", r.s("created_at")}, {"updated_at", r.s("updated_at")},
          {"deleted_at", opt("deleted_at")}};
}

db::Row category_row(Ctx& ctx, int64_t id) {
  auto r = ctx.db.one(std::string(kCategorySelect) + "WHERE id = ? AND boutique_id = ? AND deleted_at IS NULL",
                      {id, ctx.shop->id});
  if (!r) throw http::not_found();
  return *r;
}

// Compares folded names among the shop's live categories, so names that fold alike clash.
void check_category_name(Ctx& ctx, Fields& f, const std::string& nom, int64_t self) {
  if (ctx.db.one("SELECT id FROM categories WHERE boutique_id = ? AND nom_normalise = ? AND deleted_at IS NULL AND id <> ?",
                 {ctx.shop->id, util::fold(nom), self}))
    f.fail("nom", "Une catégorie porte déjà ce nom dans cette boutique.");
}

void list_categories(Ctx& ctx) {
  json out = json::array();
  for (const auto& r : ctx.db.query(std::string(kCategorySelect) +
                                        "WHERE boutique_id = ? AND deleted_at IS NULL ORDER BY nom_normalise, id",
                                    {ctx.shop->id}))
    out.push_back(category_json(r));
  ctx.json(200, out);
}

void read_category(Ctx& ctx) { ctx.json(200, category_json(category_row(ctx, ctx.id("id")))); }

// The replay lookup runs before any validation and does not filter on deleted_at, so a replayed
// creation can answer a trashed category.
void create_category(Ctx& ctx) {
  Fields f(ctx.body());
  auto offline_id = f.text("offline_id", false, 64);
  if (offline_id && !offline_id->empty()) {
    if (auto prev = ctx.db.one(std::string(kCategorySelect) + "WHERE boutique_id = ? AND offline_id = ?",
                               {ctx.shop->id, *offline_id})) {
      ctx.json(200, category_json(*prev));
      return;
    }
  }
  auto nom = f.text("nom", true, 100);
  auto description = f.text("description", false, 1000);
  if (nom) check_category_name(ctx, f, *nom, 0);
  f.check();
  const std::string now = util::now_iso();
  int64_t id = ctx.db.insert(
      "INSERT INTO categories (boutique_id, nom, nom_normalise, description, offline_id, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING id",
      {ctx.shop->id, *nom, util::fold(*nom), description,
       offline_id && !offline_id->empty() ? db::Param(*offline_id) : db::Param(), now, now});
  ctx.json(201, category_json(category_row(ctx, id)));
}

// Unlike products, the name is required on every update; a missing description keeps the stored
// one.
void update_category(Ctx& ctx) {
  db::Row cur = category_row(ctx, ctx.id("id"));
  Fields f(ctx.body());
  auto nom = f.text("nom", true, 100);
  auto description = f.text("description", false, 1000);
  if (nom) check_category_name(ctx, f, *nom, cur.i("id"));
  f.check();
  ctx.db.exec("UPDATE categories SET nom = ?, nom_normalise = ?, description = ?, updated_at = ? WHERE id = ?",
              {*nom, util::fold(*nom), description ? db::Param(*description) : db::Param(cur.os("description")),
               util::now_iso(), cur.i("id")});
  ctx.json(200, category_json(category_row(ctx, cur.i("id"))));
}

// Products whose line in this shop is trashed do not block deletion; only live lines are counted.
void delete_category(Ctx& ctx) {
  db::Row cur = category_row(ctx, ctx.id("id"));
  if (cur.b("est_defaut"))
    throw http::invalid("categorie", "La catégorie par défaut « Général » ne peut pas être supprimée.");
  int64_t used = ctx.db.scalar(
      "SELECT COUNT(*) FROM produits p JOIN stock_lignes s ON s.produit_id = p.id AND s.boutique_id = ? "
      "WHERE p.categorie_id = ? AND s.deleted_at IS NULL",
      {ctx.shop->id, cur.i("id")});
  if (used > 0) throw http::invalid("categorie", "Catégorie utilisée par " + std::to_string(used) + " produit(s).");
  const std::string now = util::now_iso();
  ctx.db.exec("UPDATE categories SET deleted_at = ?, updated_at = ? WHERE id = ?", {now, now, cur.i("id")});
  ctx.json(200, json::object());
}

}  // namespace

// Appends the catalogue tables to the backup registry after its seed list, binding the account id
// through the account's shops. Product updates use POST, the same method as the multipart creation
// form.
void routes(http::Router& r) {
  const std::string shops_of_account = "boutique_id IN (SELECT id FROM boutiques WHERE compte_id = ?)";
  backup::add_table({"categories", shops_of_account, {}});
  backup::add_table({"produits", "compte_id = ?", {}});
  backup::add_table({"stock_lignes", shops_of_account, {}});
  register_search();
  const auth::Roles writers = Role::Admin | Role::Admin1 | Role::Gestionnaire;
  r.get("/produits", http::rule(auth::kAll5, true), list_products);
  r.get("/produits/editProd/{id}", http::rule(auth::kAll5, true), read_product);
  r.get("/produits/{id}", http::rule(auth::kAll5, true), read_product);
  r.post("/produits", http::rule(writers, true), create_product);
  r.post("/produits/{id}", http::rule(writers, true), update_product);
  r.del("/produits/{id}", http::rule(writers, true), delete_product);
  trash_import_routes(r);
  r.get("/categories", http::rule(auth::kAll5, true), list_categories);
  r.get("/categories/{id}", http::rule(auth::kAll5, true), read_category);
  r.post("/categories", http::rule(writers, true), create_category);
  r.put("/categories/{id}", http::rule(writers, true), update_category);
  r.del("/categories/{id}", http::rule(writers, true), delete_category);
}

}  // namespace vendra::catalogue
