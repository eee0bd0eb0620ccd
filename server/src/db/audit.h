// Security-relevant actions (logins, staff and shop changes, backups).
#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "db/database.h"

namespace vendra::db {

void audit(Conn& c, std::optional<int64_t> compte_id, std::optional<int64_t> boutique_id,
           std::optional<int64_t> user_id, const std::string& action, const std::string& cible,
           std::optional<int64_t> cible_id, const nlohmann::json& details = nlohmann::json::object());

}  // namespace vendra::db
