// The "produits" section of the global search: products of the current shop by
// name, reference or barcode, and where an article out of stock here can be found.
#include "catalogue/catalogue.h"
#include "search/search.h"
#include "util/text.h"

namespace vendra::catalogue {

using nlohmann::json;

namespace {

// Lower-case statuses for the search screen only; with quantities in thousandths, 5000 is five
// units, so a product with 5 units reads "faible" and one with 5.001 reads "disponible".
const char* search_status(int64_t milli) {
  if (milli <= 0) return "rupture";
  if (milli <= 5000) return "faible";
  return "disponible";
}

// Runs one query for the shop's matching products. For each product with nothing left here, a
// second query lists the account's other active, unarchived shops that hold some of it, largest
// stock first.
json search_products(http::Ctx& ctx, const std::string& query, int limit) {
  const int64_t shop = ctx.shop->id;
  // The name is matched on its folded form, while reference and barcode are matched on the query
  // as typed. Both are wrapped as LIKE "contains" patterns whose escape character is the backslash
  // named in the SQL.
  const std::string folded = util::like_contains(util::fold(query));
  const std::string raw = util::like_contains(query);
  json out = json::array();
  for (const auto& r : ctx.db.query(
           "SELECT p.id, p.nom, p.reference, c.nom AS categorie_nom, p.prix_detail, s.quantite_milli "
           "FROM produits p JOIN stock_lignes s ON s.produit_id = p.id AND s.boutique_id = ? AND s.deleted_at IS NULL "
           "LEFT JOIN categories c ON c.id = p.categorie_id "
           "WHERE p.compte_id = ? AND (p.nom_normalise LIKE ? ESCAPE '\\' OR p.reference LIKE ? ESCAPE '\\' "
           "OR p.code_barre LIKE ? ESCAPE '\\') ORDER BY p.nom_normalise, p.id LIMIT ?",
           {shop, ctx.compte(), folded, raw, raw, static_cast<int64_t>(limit)})) {
    // Only products that have a live stock line in the current shop can appear, since the join to
    // stock_lignes is an inner join.
    const int64_t q = r.i("quantite_milli");
    json elsewhere = json::array();
    int64_t total_elsewhere = 0;
    // Other shops are looked up only for lines at zero or below, so an article in stock here
    // answers an empty list and a total of 0.
    if (q <= 0) {
      for (const auto& f : ctx.db.query(
               "SELECT b.id, b.nom, b.adresse, b.telephone, s.quantite_milli, s.prix_vente FROM stock_lignes s "
               "JOIN boutiques b ON b.id = s.boutique_id WHERE s.produit_id = ? AND s.boutique_id <> ? "
               "AND s.deleted_at IS NULL AND s.quantite_milli > 0 AND b.compte_id = ? AND b.is_active = 1 "
               "AND b.archived_at IS NULL ORDER BY s.quantite_milli DESC, b.id",
               {r.i("id"), shop, ctx.compte()})) {
        total_elsewhere += f.i("quantite_milli");
        elsewhere.push_back({{"boutique_id", f.i("id")},
                             {"nom", f.s("nom")},
                             {"adresse", f.s("adresse")},
                             {"telephone", f.s("telephone")},
                             {"quantite", quantity_json(f.i("quantite_milli"))},
                             {"prix_vente", f.i("prix_vente")}});
      }
    }
    out.push_back({{"id", r.i("id")},
                   {"nom", r.s("nom")},
                   {"reference", r.s("reference")},
                   {"categorie_nom", r.s("categorie_nom")},
                   {"prix_detail", r.i("prix_detail")},
                   {"stock_status", search_status(q)},
                   {"stock_restant", quantity_json(q)},
                   {"filiales_disponibles", elsewhere},
                   {"total_stock_filiales", quantity_json(total_elsewhere)}});
  }
  return out;
}

}  // namespace

// Hands search_products to the global search under the section name "produits"; it must run before
// any search can fill that section.
void register_search() { search::set_section("produits", search_products); }

}  // namespace vendra::catalogue
