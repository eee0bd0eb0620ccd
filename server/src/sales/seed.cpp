// Demo data for `seed-demo`: every demo shop gets its catalogue, a few
// customers and sales, written through the same code as real ones.
#include "catalogue/catalogue.h"
#include "sales/sales.h"

namespace vendra::sales {

using nlohmann::json;

namespace {

json line_of(const db::Row& p, int qty) {
  return {{"produits", {{"id", p.i("id")}, {"nom", p.s("nom")}}},
          {"prix", p.i("prix_detail")},
          {"prix_vendu", p.i("prix_detail")},
          {"remise_unitaire", 0},
          {"surplus_unitaire", 0},
          {"quantite", qty},
          {"montant", p.i("prix_detail")}};
}

}  // namespace

// One write transaction covers every shop and is committed only after the loop.
void seed_demo_data(db::Conn& c, std::ostream& out) {
  db::Transaction tx(c, db::Transaction::Kind::Write);
  // The account with the lowest id is the one whose active shops are seeded.
  const int64_t compte = c.scalar("SELECT MIN(id) FROM comptes");
  auto shops = c.query(
      "SELECT b.id, n.slug FROM boutiques b JOIN natures n ON n.id = b.nature_id "
      "WHERE b.compte_id = ? AND b.archived_at IS NULL ORDER BY b.id",
      {compte});
  int products = 0, sales = 0;
  for (const auto& shop_row : shops) {
    const int64_t shop_id = shop_row.i("id");
    // The catalogue is seeded for every listed shop, even one that already has sales, and its
    // count goes into the report.
    products += catalogue::seed_demo_catalogue(c, compte, shop_id, shop_row.s("slug"), 300);
    // Any existing sale marks the shop as seeded, so a rerun adds no sales to it.
    if (c.scalar("SELECT COUNT(*) FROM ventes WHERE boutique_id = ?", {shop_id}) > 0) continue;
    // Prefers a vendeur of this shop, then a gestionnaire of it, then any admin of the account,
    // lowest id within each rank; a shop with none gets no sales.
    auto seller_row = c.one(
        "SELECT id FROM utilisateurs WHERE compte_id = ? AND ((boutique_id = ? AND role IN ('vendeur', 'gestionnaire')) "
        "OR role = 'admin') AND deleted_at IS NULL ORDER BY CASE role WHEN 'vendeur' THEN 0 WHEN 'gestionnaire' THEN 1 "
        "ELSE 2 END, id",
        {compte, shop_id});
    if (!seller_row) continue;
    auto picks = c.query(
        "SELECT p.id, p.nom, p.prix_detail FROM produits p JOIN stock_lignes s ON s.produit_id = p.id "
        "WHERE s.boutique_id = ? AND s.deleted_at IS NULL AND s.quantite_milli >= 10000 ORDER BY p.id LIMIT 8",
        {shop_id});
    // The sales below use picks[0] to picks[7], each with quantite_milli of at least 10000, so
    // fewer rows skip the shop.
    if (picks.size() < 8) continue;
    const ShopInfo shop = shop_info(c, shop_id);
    const Seller seller{seller_row->i("id"), true};
    // Fills the totals from the lines: a line at 500 ×2 and one at 300 ×1 with no remise give
    // montant_total 1300.
    auto sale = [&](json record) {
      int64_t total = 0;
      for (const auto& l : record["produits"]) total += l["prix"].get<int64_t>() * l["quantite"].get<int64_t>();
      record["montant_total"] = total - record.value("remise", int64_t{0});
      record["surplus"] = 0;
      if (!record.contains("remise")) record["remise"] = 0;
      // Posted online, so the same refusals as a connected till apply.
      post_sale(c, shop, seller, record, Mode::Online, Provenance{});
      ++sales;
    };
    // A walk-in cash sale, a named cash sale, a credit sale with a 1000 advance, a second sale
    // under the first named customer's name and number, and a pro-forma without payment fields.
    sale({{"produits", {line_of(picks[0], 2), line_of(picks[1], 1)}},
          {"client_nom", "ANONYME"},
          {"type_paiement", "contant"},
          {"moyen_paiement", "especes"}});
    sale({{"produits", {line_of(picks[2], 1)}},
          {"client_nom", "Awa Koné"},
          {"client_numero", "0707010203"},
          {"adresse", "Cocody, Abidjan"},
          {"type_paiement", "contant"},
          {"moyen_paiement", "wave"}});
    sale({{"produits", {line_of(picks[3], 3), line_of(picks[4], 1)}},
          {"client_nom", "Moussa Traoré"},
          {"client_numero", "0505040506"},
          {"adresse", "Yopougon, Abidjan"},
          {"type_paiement", "credit"},
          {"moyen_paiement", "credit"},
          {"montant_avance", 1000}});
    sale({{"produits", {line_of(picks[5], 1), line_of(picks[6], 2)}},
          {"client_nom", "Awa Koné"},
          {"client_numero", "0707010203"},
          {"type_paiement", "contant"},
          {"moyen_paiement", "orange_money"}});
    sale({{"produits", {line_of(picks[7], 4)}}, {"client_nom", "Entreprise Bâtir SARL"}, {"is_proforma", true}});
  }
  tx.commit();
  out << "Catalogue de démonstration : " << products << " produit(s) et " << sales << " vente(s) ajoutés.\n";
}

}  // namespace vendra::sales
