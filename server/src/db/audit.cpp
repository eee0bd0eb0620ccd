/*
 * Records one audited action as a row of the audit table through Conn::exec, storing the details
 * object as its serialized JSON text and the current time from util::now_iso as created_at.
 */
#include "db/audit.h"

#include "util/time.h"

namespace vendra::db {

void audit(Conn& c, std::optional<int64_t> compte_id, std::optional<int64_t> boutique_id,
           std::optional<int64_t> user_id, const std::string& action, const std::string& cible,
           std::optional<int64_t> cible_id, const nlohmann::json& details) {
  c.exec(
      "INSERT INTO audit (compte_id, boutique_id, utilisateur_id, action, cible, cible_id, details, "
      "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {compte_id, boutique_id, user_id, action, cible, cible_id, details.dump(), util::now_iso()});
}

}  // namespace vendra::db
