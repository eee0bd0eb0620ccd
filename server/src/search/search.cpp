/*
 * Serves the global search endpoint. The query is trimmed, a single leading #, @, ! or $ is
 * dropped, and the optional type must name one of the three sections. Domains register their
 * section callbacks through set_section into a map guarded by a mutex. The response always lists
 * all three sections: a section that is unregistered, excluded by type, or given a query under two
 * code points answers an empty array, and total_count sums the array sizes.
 */
#include "search/search.h"

#include <map>
#include <mutex>

#include "util/text.h"

namespace vendra::search {

using nlohmann::json;

namespace {

const std::vector<std::string> kSections = {"produits", "clients", "factures"};

std::mutex& mu() {
  static std::mutex m;
  return m;
}
std::map<std::string, Section>& sections() {
  static std::map<std::string, Section> s;
  return s;
}

void global_search(http::Ctx& ctx) {
  std::string q = util::trim(ctx.query("q"));
  if (!q.empty() && (q[0] == '#' || q[0] == '@' || q[0] == '!' || q[0] == '$')) q = util::trim(q.substr(1));
  std::string type = util::trim(ctx.query("type"));
  bool known = false;
  for (const auto& s : kSections) known = known || s == type;
  if (!type.empty() && !known) throw http::invalid("type", "Le type de recherche doit être produits, clients ou factures.");
  json out = {{"mode", type.empty() ? "tous" : type}, {"query", q}, {"total_count", 0}};
  int64_t total = 0;
  for (const auto& name : kSections) {
    json found = json::array();
    if (util::utf8_length(q) >= 2 && (type.empty() || type == name)) {
      Section s;
      {
        // The lock covers only the lookup and the copy of the callback. The section then runs
        // unlocked, so a slow section holds up neither set_section nor other searches.
        std::lock_guard lock(mu());
        auto it = sections().find(name);
        if (it != sections().end()) s = it->second;
      }
      if (s) found = s(ctx, q, 10);
    }
    total += static_cast<int64_t>(found.size());
    out[name] = found;
  }
  out["total_count"] = total;
  ctx.json(200, out);
}

}  // namespace

void set_section(const std::string& name, Section s) {
  std::lock_guard lock(mu());
  sections()[name] = std::move(s);
}

void routes(http::Router& r) { r.get("/global-search", http::rule(auth::kAll5, true), global_search); }

}  // namespace vendra::search
