// Stock lines and their movements. A line and its movement always change
// together, so a line's quantity and value are the sums of its movements;
// exits are valued at the weighted average cost of the line.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "db/database.h"

namespace vendra::catalogue {

// round(a × b ÷ d), half away from zero, with a 128-bit intermediate.
// Throws a 422 ("Montant trop élevé.") when the result leaves int64.
int64_t mul_div(int64_t a, int64_t b, int64_t d);

struct StockLine {
  int64_t id = 0, produit_id = 0, boutique_id = 0;
  int64_t quantite_milli = 0, valeur_stock = 0, prix_achat = 0, prix_vente = 0;
};

// The stock line of a product in a shop (live lines only unless `with_trashed`).
std::optional<StockLine> stock_line(db::Conn& c, int64_t produit_id, int64_t boutique_id, bool with_trashed = false);

// Cost value leaving the line when q (thousandths, > 0) go out: the line's
// average share, the last unit taking exactly what is left; beyond the
// quantity on hand (offline replays) the missing units at the unit cost.
int64_t exit_value(const StockLine& line, int64_t q_milli);

struct Movement {
  std::string nature;          // creation, vente, modification…
  int64_t quantite_milli = 0;  // signed
  int64_t valeur = 0;          // signed cost value
  int64_t prix_achat_unitaire = 0;
  int64_t prix_vente_unitaire = 0, remise = 0, surplus = 0;
  std::optional<int64_t> vente_id, detail_vente_id;
  std::string description;
  std::optional<int64_t> utilisateur_id;
  std::string jour;
  std::optional<int64_t> new_prix_achat;  // explicit cost (revaluation); entries recompute it
};

// Appends the movement and moves the line with it; a line left at quantity 0
// with a residual value gets that value written off. Answers the movement id.
int64_t apply_movement(db::Conn& c, StockLine& line, const Movement& m, const std::string& now);

}  // namespace vendra::catalogue
