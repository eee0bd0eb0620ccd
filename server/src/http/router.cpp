/*
 * Matches a method and path against patterns registered by add. Each pattern segment is a literal
 * that must equal the path segment, a {name} that must parse as an id, or a {*name} that captures
 * the segment's text. HEAD is looked up as GET. When several routes fit, the one whose literal
 * segments come earliest wins, and the captured ids and texts travel with the Match.
 */
#include "http/router.h"

#include "util/text.h"

namespace vendra::http {

namespace {
// Empty segments are dropped, so "/a//b/" gives ["a", "b"] and "/" gives none.
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j;
  }
  return out;
}
}  // namespace

void Router::add(const std::string& method, const std::string& pattern, Rule rule, Handler handler) {
  routes_.push_back({method, split_path(pattern), rule, std::move(handler)});
}

std::optional<Router::Match> Router::match(const std::string& method, const std::string& path) const {
  const std::string m = method == "HEAD" ? "GET" : method;
  std::vector<std::string> segs = split_path(path);
  std::optional<Match> best;
  std::vector<bool> best_score;
  for (const Route& r : routes_) {
    // The segment counts must be equal, so a {*name} captures exactly one segment and never a rest
    // of path.
    if (r.method != m || r.segments.size() != segs.size()) continue;
    Match cand;
    cand.route = &r;
    std::vector<bool> score;
    bool ok = true;
    for (size_t k = 0; k < segs.size() && ok; ++k) {
      const std::string& p = r.segments[k];
      // "{}" is too short and counts as a literal; a placeholder needs at least one character
      // between the braces.
      if (p.size() > 2 && p.front() == '{' && p.back() == '}') {
        score.push_back(false);
        if (p[1] == '*') {
          cand.texts[p.substr(2, p.size() - 3)] = segs[k];
        } else {
          long long id = util::parse_id(segs[k]);
          // A negative parse_id means the segment is not an id. Only this route fails, and the
          // search goes on with the others.
          if (id < 0) ok = false;
          else cand.ids[p.substr(1, p.size() - 2)] = id;
        }
      } else {
        score.push_back(true);
        ok = p == segs[k];
      }
    }
    if (!ok) continue;
    // Literal segments win, compared from the left.
    if (!best || score > best_score) {
      best = std::move(cand);
      best_score = std::move(score);
    }
  }
  return best;
}

}  // namespace vendra::http
