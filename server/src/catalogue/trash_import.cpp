// The shop's trash (list and restore), the CSV import of articles and the
// best sellers of the dashboard.
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/product_write.h"
#include "db/audit.h"
#include "media/pictures.h"
#include "util/text.h"
#include "util/time.h"

namespace vendra::catalogue {

using http::ApiError;
using http::Ctx;
using http::Fields;
using nlohmann::json;

namespace {

// A refusal whose text the screens read through `error`.
[[noreturn]] void refuse(const std::string& field, const std::string& text, const char* code = "VALIDATION") {
  // Builds the usual validation error on `field`, then sets its code and the flag that adds the
  // `error` text before throwing.
  ApiError e = http::invalid(field, text);
  e.code = code;
  e.with_error_field = true;
  throw e;
}

// ---- trash ----

void list_trashed(Ctx& ctx) { answer_products(ctx, "s.deleted_at IS NOT NULL ORDER BY s.deleted_at DESC, p.id DESC"); }

// Takes the product out of the shop's trash; the quantity brought back may be
// lower than what the line held, the rest leaves the stock.
void restore(Ctx& ctx, int64_t id, const json& in) {
  // Reads the product with its line even if trashed; a shop without a line for it answers 404 from
  // product_row.
  db::Row cur = product_row(ctx, id, true);
  if (!cur.os("s_deleted_at")) throw http::invalid("produit_id", "Ce produit n'est pas dans la corbeille.");
  // Loaded with trashed lines included, since the line is still marked deleted at this point.
  StockLine line = *stock_line(ctx.db, id, ctx.shop->id, true);
  Fields f(in);
  auto q = quantity_field(f, in, "quantite");
  // When no quantity is sent, the whole quantity held is restored.
  const int64_t target = q.value_or(line.quantite_milli);
  // Rejects a bad quantity field or a target above what the line holds, and the message states
  // that upper bound.
  if (!f.ok() || target > line.quantite_milli)
    throw http::invalid("quantite", "La quantité restaurée doit être comprise entre 0 et " +
                                        quantity_json(line.quantite_milli).dump() + ".");
  const std::string now = util::now_iso();
  // The deleted mark is cleared before anything else, because product_answer reads the live line
  // and would answer 404 otherwise.
  ctx.db.exec("UPDATE stock_lignes SET deleted_at = NULL, updated_at = ? WHERE id = ?", {now, line.id});
  // Example: a line holding 10000 restored to 4000 moves -6000 as a "restauration" exit.
  if (target < line.quantite_milli)
    move_stock(ctx, line, target - line.quantite_milli, "restauration", "Restauration depuis la corbeille");
  db::audit(ctx.db, ctx.compte(), ctx.shop->id, ctx.caller().id, "produit_restaure", "produit", id,
            {{"quantite", quantity_json(target)}});
  ctx.json(200, product_answer(ctx, id));
}

// The id comes from the path, and the body is read as a multipart form or a JSON object.
void restore_by_path(Ctx& ctx) { restore(ctx, ctx.id("id"), read_form(ctx).fields); }

void restore_by_body(Ctx& ctx) {
  const json in = read_form(ctx).fields;
  Fields f(in);
  // produit_id is required here, and the field errors are checked before restore runs.
  auto id = f.id("produit_id", true);
  f.check();
  restore(ctx, *id, in);
}

// ---- CSV import ----

constexpr size_t kMaxFile = 2 * 1024 * 1024;
constexpr const char* kHeader = "nom;reference;prix_achat;prix_vente;prix_master;quantite;description";

// Writes one code point in one to three UTF-8 bytes, which covers every value decode_text passes.
void put_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Spreadsheets of French Windows machines save CSV in Windows-1252: any file
// that is not valid UTF-8 is read that way.
std::string decode_text(std::string_view raw) {
  // A leading three-byte mark is dropped before the validity check, whichever encoding follows.
  if (raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.remove_prefix(3);
  bool utf8 = true;
  // Walks whole characters; the first invalid sequence stops the scan and sends the text to the
  // byte-by-byte conversion.
  for (size_t i = 0; i < raw.size() && utf8;) {
    size_t len = utf8_char_length(raw, i);
    utf8 = len > 0;
    i += len;
  }
  if (utf8) return std::string(raw);
  static const unsigned kHigh[32] = {0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021,
                                     0x2C6,  0x2030, 0x160,  0x2039, 0x152,  0x8D,   0x17D,  0x8F,
                                     0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};
  std::string out;
  out.reserve(raw.size() + raw.size() / 8);
  // Each byte becomes one code point: bytes 0x80 to 0x9F are looked up in kHigh, and every other
  // byte stands for itself. The reserve allows for multi-byte growth.
  for (unsigned char c : raw) put_utf8(out, c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c);
  return out;
}

// Fields separated by ";", each trimmed; a double-quoted field may hold ";"
// and doubled quotes. Answers nothing when a quote is left open.
std::optional<std::vector<std::string>> split_fields(std::string_view line) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  // A quote opens only when the field so far holds nothing but spaces, so a quote inside a field
  // stays literal. Inside quotes, a doubled quote yields one quote. Example: "a;b";c gives the
  // fields a;b and c.
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      if (c != '"') cur += c;
      else if (i + 1 < line.size() && line[i + 1] == '"') cur += line[++i];
      else quoted = false;
    } else if (c == '"' && util::trim(cur).empty()) {
      quoted = true;
      cur.clear();
    } else if (c == ';') {
      out.push_back(util::trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  // An empty line still answers one empty field.
  if (quoted) return std::nullopt;
  out.push_back(util::trim(cur));
  return out;
}

// Thousands separators as spreadsheets write them (space, no-break spaces).
std::string numeric_text(std::string s) {
  // After the two separators are removed, any character other than digits, ".", ",", "-", space or
  // tab turns the whole value into "?", which the number rules of number_of cannot read, so the
  // field is reported as bad.
  for (std::string_view sep : {"\xC2\xA0", "\xE2\x80\xAF"}) s = util::replace_all(std::move(s), sep, "");
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.' || c == ',' || c == '-' || c == ' ' || c == '\t')) return "?";
  return s;
}

struct Article {
  std::string nom, reference;
  std::optional<std::string> description;
  std::optional<int64_t> prix_achat, prix_vente, prix_master, quantite;
};

// One data line, or the reason it is rejected.
std::optional<Article> read_article(std::string_view line, std::string& reason) {
  auto fields = split_fields(line);
  if (!fields) {
    reason = "Guillemet non fermé.";
    return std::nullopt;
  }
  // The description column is optional, so a line must have six or seven fields.
  if (fields->size() != 6 && fields->size() != 7) {
    reason = "Nombre de colonnes incorrect : " + std::to_string(fields->size()) + " au lieu de 6 ou 7.";
    return std::nullopt;
  }
  const auto& v = *fields;
  // Fields go through the same validators as the product form, so limits and messages match.
  json in = {{"nom", v[0]},
             {"reference", v[1]},
             {"prix_achat", numeric_text(v[2])},
             {"prix_vente", numeric_text(v[3])},
             {"prix_master", numeric_text(v[4])},
             {"quantite", numeric_text(v[5])},
             {"description", v.size() == 7 ? v[6] : std::string()}};
  Fields f(in);
  Article a;
  // The name is required (up to 255 characters), the reference is capped at 100 and the
  // description at 5000; an empty description is treated as absent.
  a.nom = f.text("nom", true, 255).value_or("");
  a.reference = f.text("reference", false, 100).value_or("");
  if (auto d = f.text("description", false, 5000); d && !d->empty()) a.description = d;
  a.prix_achat = money_field(f, in, "prix_achat");
  a.prix_vente = money_field(f, in, "prix_vente");
  a.prix_master = money_field(f, in, "prix_master");
  a.quantite = quantity_field(f, in, "quantite");
  if (f.ok()) return a;
  // Gathers every error into one reason; a message that already names its key is kept as is,
  // otherwise it is prefixed with "key : ".
  for (const auto& [key, texts] : f.errors())
    for (const auto& t : texts) {
      if (!reason.empty()) reason += ' ';
      reason += t.find(key) != std::string::npos ? t : key + " : " + t;
    }
  return std::nullopt;
}

struct Match {
  int64_t id = 0;
  bool trashed = false;
};

// Same reference in the account, else same name with a live line in the shop.
std::optional<Match> find_article(Ctx& ctx, const Article& a) {
  // A reference matches across the whole account: a product with no line here comes back
  // untrashed, and one with a trashed line here comes back trashed. An empty reference skips
  // straight to the name.
  if (!a.reference.empty()) {
    if (auto r = ctx.db.one("SELECT p.id, s.deleted_at FROM produits p LEFT JOIN stock_lignes s ON s.produit_id = p.id "
                            "AND s.boutique_id = ? WHERE p.compte_id = ? AND p.reference = ?",
                            {ctx.shop->id, ctx.compte(), a.reference}))
      return Match{r->i("id"), r->os("deleted_at").has_value()};
  }
  // A name matches only among live lines of this shop, lowest id first.
  if (auto r = ctx.db.one("SELECT p.id FROM produits p JOIN stock_lignes s ON s.produit_id = p.id "
                          "AND s.boutique_id = ? AND s.deleted_at IS NULL "
                          "WHERE p.compte_id = ? AND p.nom_normalise = ? ORDER BY p.id LIMIT 1",
                          {ctx.shop->id, ctx.compte(), util::fold(a.nom)}))
    return Match{r->i("id"), false};
  return std::nullopt;
}

// The chosen category applies only to new articles; matched ones keep theirs.
void create_article(Ctx& ctx, const Article& a, int64_t categorie_id) {
  ProductInput p;
  p.nom = a.nom;
  p.reference = a.reference;
  p.description = a.description;
  p.categorie_id = categorie_id;
  p.prix_achat = a.prix_achat;
  p.prix_vente = a.prix_vente;
  p.prix_master = a.prix_master;
  p.quantite = a.quantite;
  insert_product(ctx, p, std::nullopt, "import", "Importation CSV");
}

// Answers false when the file's prices were left aside for want of the right
// to change them.
bool update_article(Ctx& ctx, int64_t id, const Article& a) {
  const int64_t shop = ctx.shop->id;
  db::Row cur = *ctx.db.one("SELECT prix_achat, prix_vente, prix_detail, prix_master FROM produits WHERE id = ?", {id});
  const std::string now = util::now_iso();
  std::optional<StockLine> line = stock_line(ctx.db, id, shop);
  // With no live line here, the match can only be a reference known to other shops, since trashed
  // matches were rejected earlier.
  if (!line) {
    // A product of another shop of the account enters this shop's catalogue.
    line = StockLine{0, id, shop, 0, 0, cur.i("prix_achat"), cur.i("prix_vente")};
    line->id = ctx.db.insert(
        "INSERT INTO stock_lignes (produit_id, boutique_id, quantite_milli, valeur_stock, prix_achat, prix_vente, "
        "date_reapprovisionnement, created_at, updated_at) VALUES (?, ?, 0, 0, ?, ?, ?, ?, ?) RETURNING id",
        {id, shop, line->prix_achat, line->prix_vente, shop_today(ctx), now, now});
  }
  const int64_t old_achat = cur.i("prix_achat"), old_vente = cur.i("prix_vente"), old_master = cur.i("prix_master");
  int64_t achat = a.prix_achat.value_or(old_achat), vente = a.prix_vente.value_or(old_vente),
          master = a.prix_master.value_or(old_master), detail = cur.i("prix_detail");
  // A price counts as changed only when it differs from both the product and the line, so a file
  // repeating the line's cost changes nothing.
  const bool achat_changed = achat != old_achat && achat != line->prix_achat;
  const bool vente_changed = vente != old_vente && vente != line->prix_vente;
  const bool prices_changed = achat_changed || vente_changed || master != old_master;
  // Without the right to change prices, all three prices stay as they were while the name,
  // reference, description and stock are still updated, and false is answered.
  const bool allowed = !prices_changed || ctx.caller().can(auth::kChangePrices);
  if (!allowed) {
    achat = old_achat;
    vente = old_vente;
    master = old_master;
  } else if (vente_changed) {
    // A retail tariff that followed the sale price keeps following it.
    if (detail == old_vente) detail = vente;
  }
  // An empty reference keeps the stored one, and an absent description keeps the stored text
  // through COALESCE.
  ctx.db.exec(
      "UPDATE produits SET nom = ?, nom_normalise = ?, reference = CASE WHEN ? = '' THEN reference ELSE ? END, "
      "description = COALESCE(?, description), prix_achat = ?, prix_vente = ?, prix_detail = ?, prix_master = ?, "
      "updated_at = ? WHERE id = ?",
      {a.nom, util::fold(a.nom), a.reference, a.reference, a.description, achat, vente, detail, master, now, id});
  if (allowed && vente_changed) {
    line->prix_vente = vente;
    ctx.db.exec("UPDATE stock_lignes SET prix_vente = ?, updated_at = ? WHERE id = ?", {vente, now, line->id});
  }
  // The revaluation comes after the sale-price update, and the quantity is set after both.
  if (allowed && achat_changed) revalue_stock(ctx, *line, achat);
  // The file states the stock on hand: the line is set to it.
  if (a.quantite && *a.quantite != line->quantite_milli)
    move_stock(ctx, *line, *a.quantite - line->quantite_milli, "import", "Importation CSV");
  // True also when no price changed at all.
  return allowed;
}

json row_note(int ligne, const std::string& raison) { return {{"ligne", ligne}, {"raison", raison}}; }

void import_csv(Ctx& ctx) {
  // A file part named "file" with content is required, and 2 Mo means 2 × 1024 × 1024 bytes.
  if (!ctx.req.is_multipart_form_data() || !ctx.req.has_file("file") || ctx.req.get_file_value("file").content.empty())
    refuse("file", "Veuillez sélectionner un fichier CSV.");
  const auto file = ctx.req.get_file_value("file");
  if (file.content.size() > kMaxFile) refuse("file", "Le fichier ne doit pas dépasser 2 Mo.");
  json in = json::object();
  // The category arrives as a form part; with the fallback, its absence means the shop's default
  // category, and only the first error message is reported.
  if (ctx.req.has_file("categorie_id")) in["categorie_id"] = ctx.req.get_file_value("categorie_id").content;
  Fields f(in);
  const auto categorie_id = category_of(ctx, f, in, true);
  if (!f.ok()) refuse("categorie_id", f.errors().begin()->second.front());

  const std::string text = decode_text(file.content);
  struct Line {
    int number;
    std::string_view text;
  };
  std::vector<Line> lines;
  int number = 0;
  for (size_t pos = 0; pos <= text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view l(text.data() + pos, end - pos);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    ++number;
    if (!util::trim(l).empty()) lines.push_back({number, l});
    pos = end + 1;
  }
  if (lines.empty()) refuse("file", "Le fichier sélectionné est vide.");
  std::string header;
  // A header with an unclosed quote gives an empty header and fails the comparison; names are
  // lower-cased and trimmed, so their case and surrounding spaces do not matter.
  for (const auto& name : split_fields(lines.front().text).value_or(std::vector<std::string>{})) {
    if (!header.empty()) header += ';';
    header += util::lower(name);
  }
  if (header != kHeader) refuse("file", std::string("En-têtes incorrects. Format attendu : ") + kHeader, "EN_TETES");
  // A file holding only the header is refused.
  if (lines.size() == 1) refuse("file", "Le fichier ne contient aucun article.");

  int crees = 0, mis_a_jour = 0;
  json rejets = json::array(), avertissements = json::array();
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string reason;
    auto a = read_article(lines[i].text, reason);
    std::optional<Match> match;
    if (a) {
      match = find_article(ctx, *a);
      // An empty reason after reading and matching means the line is written.
      if (match && match->trashed) reason = "Produit dans la corbeille : restaurez-le avant de l'importer.";
    }
    if (!reason.empty()) {
      rejets.push_back(row_note(lines[i].number, reason));
    } else if (!match) {
      create_article(ctx, *a, *categorie_id);
      ++crees;
    } else {
      if (!update_article(ctx, match->id, *a)) avertissements.push_back(row_note(lines[i].number, "prix ignorés"));
      ++mis_a_jour;
    }
  }
  const int r = static_cast<int>(rejets.size());
  json out = {{"message", "Importation terminée : " + std::to_string(crees) + " créé(s), " +
                              std::to_string(mis_a_jour) + " mis à jour, " + std::to_string(r) +
                              " ligne(s) rejetée(s)."},
              {"crees", crees},
              {"mis_a_jour", mis_a_jour},
              {"rejets", rejets},
              {"avertissements", avertissements}};
  // With more than one line and nothing written, every data line was rejected, so rejets[0]
  // exists.
  if (crees + mis_a_jour == 0) {
    // Nothing was written: the answer names the first faulty line.
    out["code"] = "IMPORT_REJETE";
    out["error"] = "Ligne " + std::to_string(rejets[0]["ligne"].get<int>()) + " : " +
                   rejets[0]["raison"].get<std::string>();
    ctx.json(422, out);
    return;
  }
  // The audit entry is written only when at least one article was created or updated.
  db::audit(ctx.db, ctx.compte(), ctx.shop->id, ctx.caller().id, "produits_importes", "produit", std::nullopt,
            {{"crees", crees}, {"mis_a_jour", mis_a_jour}, {"rejets", r}});
  ctx.json(200, out);
}

// ---- best sellers ----

void top_sales(Ctx& ctx) {
  // Defaults to 5 when the path has no n and caps it at 50.
  int64_t n = ctx.ids.count("n") ? ctx.id("n") : 5;
  if (n > 50) n = 50;
  // No fiscal-year table yet: the current year is the shop's calendar year.
  const int year = std::stoi(shop_today(ctx).substr(0, 4));
  json out = json::array();
  // Paid and credit sales of the shop in that year, summed per product. HAVING keeps quantities
  // above zero, which keeps the divisor of prix_unitaire nonzero.
  for (const auto& r : ctx.db.query(
           "SELECT p.id, p.nom, p.image_fichier, p.description, c.nom AS categorie_nom, "
           "SUM(d.quantite_milli) AS qty, SUM(d.montant_paye) AS amount "
           "FROM detail_ventes d JOIN ventes v ON v.id = d.vente_id JOIN produits p ON p.id = d.produit_id "
           "LEFT JOIN categories c ON c.id = p.categorie_id "
           "WHERE v.boutique_id = ? AND v.statut IN ('payee', 'credit') AND v.exercice = ? "
           "GROUP BY p.id, p.nom, p.image_fichier, p.description, c.nom HAVING SUM(d.quantite_milli) > 0 "
           "ORDER BY qty DESC, p.id LIMIT ?",
           {ctx.shop->id, year, n})) {
    const auto image = r.os("image_fichier");
    out.push_back({{"produit",
                    {{"id", r.i("id")},
                     {"nom", r.s("nom")},
                     {"image", image && !image->empty() ? json(media::picture_url(ctx.settings, *image)) : json()},
                     {"description", r.os("description") ? json(r.s("description")) : json()},
                     {"categorie", {{"nom", r.os("categorie_nom") ? json(r.s("categorie_nom")) : json()}}}}},
                   {"total_quantite", quantity_json(r.i("qty"))},
                   {"prix_unitaire", mul_div(r.i("amount"), 1000, r.i("qty"))},
                   {"total_montant", r.i("amount")}});
  }
  ctx.json(200, out);
}

}  // namespace

void trash_import_routes(http::Router& r) {
  // Trash and import are open to the three writer roles; both top-sales paths share one handler,
  // which reads n only when the path carries it.
  const auth::Roles writers = auth::Role::Admin | auth::Role::Admin1 | auth::Role::Gestionnaire;
  r.get("/produits/trashed", http::rule(writers, true), list_trashed);
  r.post("/produits/{id}/restore", http::rule(writers, true), restore_by_path);
  r.post("/produits/restore", http::rule(writers, true), restore_by_body);
  r.post("/produits/import-csv", http::rule(writers, true), import_csv);
  r.get("/topvente", http::rule(auth::kAll5, true), top_sales);
  r.get("/topvente/{n}", http::rule(auth::kAll5, true), top_sales);
}

}  // namespace vendra::catalogue
