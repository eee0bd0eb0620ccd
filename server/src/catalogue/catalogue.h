// Products (account-wide, with the current shop's stock line) and categories
// (per shop): records, routes, and the pieces the sales domain reuses.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/settings.h"
#include "db/database.h"
#include "http/router.h"

namespace vendra::catalogue {

void routes(http::Router& r);
// Fills this domain's sections of the global search.
void register_search();

// A JSON number or numeric text (spaces ignored, "," read as "."). Absent,
// null or empty text → nullopt; anything else unreadable sets `bad`.
std::optional<double> number_of(const nlohmann::json& obj, const std::string& key, bool& bad);
// Quantities are kept in thousandths and answered with at most three decimals.
nlohmann::json quantity_json(int64_t milli);
// The stock status rule: q ≤ 0 "Rupture", q ≤ 5 "Faible", else "En stock".
const char* stock_status(int64_t milli);

// The shop's default category "Général".
int64_t default_category(db::Conn& c, int64_t boutique_id);

// SELECT list for product_json: stock_lignes s JOIN produits p LEFT JOIN categories c.
extern const char* const kProductSelect;
// `mask_costs`: a seller without margin rights never sees purchase prices.
nlohmann::json product_json(const db::Row& row, const Settings& s, bool mask_costs);
// The same record appended to `out` as JSON text (long lists).
void write_product(std::string& out, const db::Row& row, const Settings& s, bool mask_costs);

// Demo catalogue of one shop (idempotent): categories and `count` products
// with stock. Answers the number of products created.
int seed_demo_catalogue(db::Conn& c, int64_t compte_id, int64_t boutique_id, const std::string& nature_slug,
                        int count);

}  // namespace vendra::catalogue
