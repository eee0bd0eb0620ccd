// Shops of an account: records, management routes, network figures.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/settings.h"
#include "db/database.h"
#include "http/router.h"

namespace vendra::shops {

void routes(http::Router& r);

// SELECT list for shop_json: boutiques b JOIN natures n.
extern const char* const kShopSelect;
nlohmann::json shop_json(const db::Row& row, const Settings& s);

// A domain that keeps records a shop must not lose (sales, stock…) registers
// a guard; archiving the shop is refused with the guard's message.
using DeletionGuard = std::function<std::optional<std::string>(db::Conn&, int64_t shop_id)>;
void add_deletion_guard(DeletionGuard guard);

// Writes a logo sent as a data URL under the account's storage folder and
// answers the stored file name. Throws a 422 on a refused picture.
std::string store_logo(const Settings& s, int64_t compte_id, const std::string& data_url, const std::string& field);

}  // namespace vendra::shops
