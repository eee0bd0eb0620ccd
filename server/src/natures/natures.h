// Business natures: the global ones (seeded) and an account's own.
#pragma once
#include <nlohmann/json.hpp>

#include "db/database.h"
#include "http/router.h"

namespace vendra::natures {

void routes(http::Router& r);
nlohmann::json nature_json(const db::Row& row);
// An active nature usable by the account (global or its own).
bool usable(db::Conn& c, int64_t nature_id, int64_t compte_id);

}  // namespace vendra::natures
