// GET /global-search: one endpoint, one section per domain.
#pragma once
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "http/router.h"

namespace vendra::search {

// Answers at most `limit` matches of the cleaned query in the current shop.
using Section = std::function<nlohmann::json(http::Ctx&, const std::string& query, int limit)>;
// Domains fill their section ("produits", "clients", "factures").
void set_section(const std::string& name, Section s);

void routes(http::Router& r);

}  // namespace vendra::search
