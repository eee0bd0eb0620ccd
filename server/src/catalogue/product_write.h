// Pieces of the product routes shared by the product form, the trash and the
// CSV import, so the three write products, stock and prices the same way.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "catalogue/stock.h"
#include "http/context.h"
#include "http/router.h"
#include "http/validate.h"

namespace vendra::catalogue {

// A seller without margin rights never sees purchase prices.
bool mask_costs(const http::Ctx& ctx);
// The current shop's business day ("YYYY-MM-DD" in its time zone).
std::string shop_today(http::Ctx& ctx);
// The product row of the current shop (live line unless `with_trashed`), else 404.
db::Row product_row(http::Ctx& ctx, int64_t id, bool with_trashed = false);
nlohmann::json product_answer(http::Ctx& ctx, int64_t id, bool with_trashed = false);

// 200 with the array of the shop's product records whose lines pass
// `lines_and_order` (an SQL condition on s, then ORDER BY), written as JSON
// text straight from the rows.
void answer_products(http::Ctx& ctx, const std::string& lines_and_order);

// A multipart form (text parts + the picture file) or a JSON object body.
struct Form {
  nlohmann::json fields = nlohmann::json::object();
  std::optional<std::string> image;
};
Form read_form(http::Ctx& ctx);

// Whole francs ≥ 0 and quantities ≥ 0 (thousandths); a bad value is reported on `key`.
std::optional<int64_t> money_field(http::Fields& f, const nlohmann::json& in, const std::string& key);
std::optional<int64_t> quantity_field(http::Fields& f, const nlohmann::json& in, const std::string& key);
// `categorie_id` of the input: a live category of the shop, else (when
// `fallback`, or when a value ≥ 0 was sent) the shop's default; a negative
// (temporary offline) id is reported.
std::optional<int64_t> category_of(http::Ctx& ctx, http::Fields& f, const nlohmann::json& in, bool fallback);

struct ProductInput {
  std::optional<std::string> nom, reference, code_barre, description, date_achat;
  std::optional<int64_t> categorie_id;  // resolved in S
  std::optional<int64_t> quantite, quantite_initiale;  // thousandths
  std::optional<int64_t> prix_achat, prix_vente, prix_detail, prix_master;
  std::optional<nlohmann::json> config;
  std::optional<std::string> offline_id;
};

// Inserts the product and its stock line in S; a quantity > 0 enters as one
// movement of `nature` valued at the purchase price. Answers the product id.
int64_t insert_product(http::Ctx& ctx, const ProductInput& p, const std::optional<std::string>& image,
                       const char* nature, const std::string& description);
// Moves the line by `diff` thousandths: an entry at the line's unit cost, an
// exit at its average cost.
void move_stock(http::Ctx& ctx, StockLine& line, int64_t diff, const char* nature, const std::string& description);
// A new unit cost revalues what is on hand (a `modification` of quantity 0).
void revalue_stock(http::Ctx& ctx, StockLine& line, int64_t prix_achat);

// Length of the valid UTF-8 character starting at `i`, 0 when the bytes there are not one.
size_t utf8_char_length(std::string_view s, size_t i);

// Trash, restore, CSV import and top sales.
void trash_import_routes(http::Router& r);

}  // namespace vendra::catalogue
