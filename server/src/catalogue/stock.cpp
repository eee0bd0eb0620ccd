/*
 * Stock arithmetic on integers: mul_div does rounded scaling, stock_line loads a line, and
 * exit_value prices an outgoing quantity from the line's value. apply_movement writes a movement
 * row, then updates the caller's in-memory StockLine and its table row with the same figures.
 * Callers load a line once and pass that same object to each movement, so later movements see the
 * updated quantity, value and cost.
 */
#include "catalogue/stock.h"

#include "http/error.h"

namespace vendra::catalogue {

// Works on absolute values, adds half the divisor, then restores the sign, which rounds half away
// from zero: mul_div(7, 1, 2) = 4 and mul_div(-7, 1, 2) = -4.
int64_t mul_div(int64_t a, int64_t b, int64_t d) {
  __int128 p = static_cast<__int128>(a) * b;
  bool neg = (p < 0) != (d < 0);
  __int128 ap = p < 0 ? -p : p, ad = d < 0 ? -static_cast<__int128>(d) : d;
  __int128 q = (ap + ad / 2) / ad;
  if (q > INT64_MAX) throw http::ApiError(422, "Montant trop élevé.", "DEPASSEMENT");
  return static_cast<int64_t>(neg ? -q : q);
}

std::optional<StockLine> stock_line(db::Conn& c, int64_t produit_id, int64_t boutique_id, bool with_trashed) {
  auto r = c.one(std::string("SELECT id, produit_id, boutique_id, quantite_milli, valeur_stock, prix_achat, prix_vente "
                             "FROM stock_lignes WHERE produit_id = ? AND boutique_id = ?") +
                     (with_trashed ? "" : " AND deleted_at IS NULL"),
                 {produit_id, boutique_id});
  if (!r) return std::nullopt;
  return StockLine{r->i("id"), r->i("produit_id"), r->i("boutique_id"), r->i("quantite_milli"),
                   r->i("valeur_stock"), r->i("prix_achat"), r->i("prix_vente")};
}

int64_t exit_value(const StockLine& l, int64_t q) {
  if (q <= 0) return 0;
  // Within the quantity on hand, the value leaves in proportion. Example: value 9150 over 3000
  // with q = 1000 gives -3050, and q = 3000 takes exactly -9150.
  if (q <= l.quantite_milli) return -mul_div(l.valeur_stock, q, l.quantite_milli);
  // Past the quantity on hand, all remaining value leaves plus the missing thousandths at the unit
  // cost. Example: 1000 on hand worth 3050, q = 2500 and cost 3050 give -(3050 + 4575) = -7625.
  int64_t on_hand = l.quantite_milli > 0 ? l.quantite_milli : 0;
  int64_t value = l.valeur_stock > 0 ? l.valeur_stock : 0;
  return -(value + mul_div(q - on_hand, l.prix_achat, 1000));
}

namespace {

int64_t insert_movement(db::Conn& c, const StockLine& l, const Movement& m, const std::string& now) {
  return c.insert(
      "INSERT INTO mouvements_stock (boutique_id, produit_id, stock_ligne_id, nature, quantite_milli, valeur, "
      "prix_achat_unitaire, prix_vente_unitaire, remise, surplus, vente_id, detail_vente_id, description, "
      "utilisateur_id, jour, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
      {l.boutique_id, l.produit_id, l.id, m.nature, m.quantite_milli, m.valeur, m.prix_achat_unitaire,
       m.prix_vente_unitaire, m.remise, m.surplus, m.vente_id, m.detail_vente_id, m.description, m.utilisateur_id,
       m.jour, now});
}

}  // namespace

int64_t apply_movement(db::Conn& c, StockLine& l, const Movement& m, const std::string& now) {
  // The movement row is written from the line as it stands before the change.
  int64_t id = insert_movement(c, l, m, now);
  l.quantite_milli += m.quantite_milli;
  l.valeur_stock += m.valeur;
  if (m.new_prix_achat) l.prix_achat = *m.new_prix_achat;
  else if (m.quantite_milli > 0 && l.quantite_milli > 0) l.prix_achat = mul_div(l.valeur_stock, 1000, l.quantite_milli);
  // A line emptied to zero quantity gets a zero-quantity movement that writes off the leftover
  // value, so line and movements still sum alike.
  if (l.quantite_milli == 0 && l.valeur_stock != 0) {
    Movement w;
    w.nature = "modification";
    w.valeur = -l.valeur_stock;
    w.prix_achat_unitaire = l.prix_achat;
    w.description = "Ajustement de valeur résiduelle";
    w.utilisateur_id = m.utilisateur_id;
    w.jour = m.jour;
    insert_movement(c, l, w, now);
    l.valeur_stock = 0;
  }
  if (l.prix_achat < 0) l.prix_achat = 0;
  c.exec("UPDATE stock_lignes SET quantite_milli = ?, valeur_stock = ?, prix_achat = ?, updated_at = ? WHERE id = ?",
         {l.quantite_milli, l.valeur_stock, l.prix_achat, now, l.id});
  return id;
}

}  // namespace vendra::catalogue
