// The "factures" and "clients" sections of the global search, over the current shop.
#include "sales/sales.h"
#include "search/search.h"
#include "util/text.h"

namespace vendra::sales {

using nlohmann::json;

namespace {

// Matches the shop's paid and credit sales by invoice number, customer name or, for an all-digit
// query, sale id; newest first, at most limit rows.
json search_invoices(http::Ctx& ctx, const std::string& query, int limit) {
  const std::string d = util::digits(query);
  // A query of digits only, under 16 of them so stoll stays in int64 range (15 nines is below
  // 2^63), is also tried as an id; otherwise -1 is bound.
  const int64_t id = (d == query && d.size() < 16) ? std::stoll(d) : -1;
  json out = json::array();
  for (const auto& r : ctx.db.query(
           "SELECT id, numero_facture, client_nom, date_vente, montant_total, statut, montant_restant FROM ventes "
           "WHERE boutique_id = ? AND statut IN ('payee', 'credit') AND (numero_facture LIKE ? ESCAPE '\\' "
           "OR client_nom LIKE ? ESCAPE '\\' OR id = ?) ORDER BY date_vente DESC, id DESC LIMIT ?",
           {ctx.shop->id, util::like_contains(query), util::like_contains(query), id, static_cast<int64_t>(limit)})) {
    // The stored "payee" status is reported as "paye"; "credit" passes through.
    out.push_back({{"id", r.i("id")},
                   {"numero", r.s("numero_facture")},
                   {"client_nom", r.s("client_nom")},
                   {"date", r.s("date_vente")},
                   {"montant_total", r.i("montant_total")},
                   {"statut", r.s("statut") == "credit" ? "credit" : "paye"},
                   {"montant_restant", r.i("montant_restant")}});
  }
  return out;
}

// Matches the shop's undeleted customers by folded name against nom_normalise, or by the query's
// digits against telephone_normalise, ordered by normalised name.
json search_customers(http::Ctx& ctx, const std::string& query, int limit) {
  const std::string d = util::digits(query);
  // Without digits in the query the phone test must match nothing.
  const std::string phone = d.empty() ? std::string("\x01") : util::like_contains(d);
  json out = json::array();
  for (const auto& r : ctx.db.query(
           "SELECT c.id, c.nom, c.telephone, c.adresse, "
           "(SELECT COUNT(*) FROM ventes v WHERE v.client_id = c.id AND v.statut = 'credit' AND v.montant_restant > 0) "
           "AS credits, (SELECT COALESCE(SUM(v.montant_restant), 0) FROM ventes v WHERE v.client_id = c.id "
           "AND v.statut = 'credit' AND v.montant_restant > 0) AS dette "
           "FROM clients c WHERE c.boutique_id = ? AND c.deleted_at IS NULL AND (c.nom_normalise LIKE ? ESCAPE '\\' "
           "OR c.telephone_normalise LIKE ? ESCAPE '\\') ORDER BY c.nom_normalise, c.id LIMIT ?",
           {ctx.shop->id, util::like_contains(util::fold(query)), phone, static_cast<int64_t>(limit)})) {
    // credits counts the customer's credit sales with montant_restant above 0 and dette sums those
    // remainders; has_credit follows from the count.
    out.push_back({{"id", r.i("id")},
                   {"nom", r.s("nom")},
                   {"telephone", r.s("telephone")},
                   {"adresse", r.s("adresse")},
                   {"has_credit", r.i("credits") > 0},
                   {"total_dette", r.i("dette")},
                   {"count_credits", r.i("credits")}});
  }
  return out;
}

}  // namespace

// Registers both searches under the section keys the global search looks up.
void register_search() {
  search::set_section("factures", search_invoices);
  search::set_section("clients", search_customers);
}

}  // namespace vendra::sales
