/*
 * Serves every HTTP request through one handler: CORS headers first, then either a 204 preflight
 * answer, the /api pipeline or an embedded static asset, followed by one log line. For /api, the
 * Router picks the route; a database lease and a Ctx are made; the bearer token, the current shop
 * and the roles are checked against the route's Rule; and the handler runs inside a read or write
 * transaction. Every ApiError and database failure is turned into a JSON body by write_error. Ctx
 * reads its JSON body lazily, and load_shop and reachable resolve a shop against the caller's
 * account.
 */
#include "http/server.h"

#include <sodium.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>

#include "assets.h"
#include "auth/tokens.h"
#include "util/text.h"

namespace vendra::http {

namespace {

// Six random bytes become 12 lowercase hex characters; the 13th byte of `hex` holds the
// terminating NUL that sodium_bin2hex writes.
std::string request_id() {
  unsigned char raw[6];
  randombytes_buf(raw, sizeof raw);
  char hex[13];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return hex;
}

void write_error(httplib::Response& res, const ApiError& e) {
  nlohmann::json body = {{"message", e.what()}};
  if (!e.code.empty()) body["code"] = e.code;
  // Only these statuses, or an error that asks for it, repeat the message under "error". For
  // example, a 404 gives {"message":m,"code":c,"error":m}, while a 422 gives
  // {"message":m,"code":c,"errors":{...}}.
  bool carries_error = e.status == 400 || e.status == 401 || e.status == 403 || e.status == 404 ||
                       e.with_error_field;
  if (carries_error) body["error"] = e.what();
  if (!e.errors.empty()) body["errors"] = e.errors;
  res.status = e.status;
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

std::optional<int64_t> header_shop(const httplib::Request& req) {
  std::string h = util::trim(req.get_header_value("X-Boutique-Id"));
  // These spellings mean "no shop", and the caller then falls back to the user's home shop. A
  // negative result from util::parse_id is also treated as no header.
  if (h.empty() || h == "null" || h == "undefined" || h == "0") return std::nullopt;
  long long id = util::parse_id(h);
  if (id < 0) return std::nullopt;
  return id;
}

}  // namespace

const nlohmann::json& Ctx::body() {
  // The body is parsed once and cached in body_. Later calls return the same object, and a blank
  // or whitespace-only body reads as {}.
  if (!body_) {
    if (util::trim(req.body).empty()) {
      body_ = nlohmann::json::object();
    } else {
      // Parsing without exceptions gives a discarded value on bad JSON. That value, like an array
      // or scalar body, becomes a 400 CORPS_ILLISIBLE.
      auto parsed = nlohmann::json::parse(req.body, nullptr, false);
      if (parsed.is_discarded() || !parsed.is_object()) throw ApiError(400, msg::kUnreadable, "CORPS_ILLISIBLE");
      body_ = std::move(parsed);
    }
  }
  return *body_;
}

void Ctx::json(int status, const nlohmann::json& j) {
  res.status = status;
  // The replace error handler puts U+FFFD in place of invalid UTF-8 in strings, so dumping never
  // throws on bad text.
  res.set_content(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

std::optional<ShopRef> load_shop(db::Conn& c, int64_t id) {
  auto r = c.one("SELECT id, compte_id, nom, is_active, archived_at FROM boutiques WHERE id = ?", {id});
  if (!r) return std::nullopt;
  // A shop counts as archived whenever archived_at is non-null, whatever its value.
  return ShopRef{r->i("id"), r->i("compte_id"), r->s("nom"), r->b("is_active"), !r->is_null("archived_at")};
}

bool reachable(const Caller& u, const ShopRef& s, bool allow_blocked) {
  // The shop must belong to the caller's account and not be archived. An inactive shop stays
  // reachable only for an Admin when allow_blocked is set. Account-wide roles reach any shop of
  // the account; other roles reach only their own boutique_id.
  if (!u.compte_id || s.compte_id != *u.compte_id || s.archived) return false;
  if (!s.is_active && !(allow_blocked && u.role == auth::Role::Admin)) return false;
  if (auth::account_wide(u.role)) return true;
  return u.boutique_id && *u.boutique_id == s.id;
}

ApiServer::ApiServer(const Settings& settings, db::Database& db, const Router& router)
    : settings_(settings), db_(db), router_(router), server_(std::make_unique<httplib::Server>()) {
  auto& srv = *server_;
  // httplib keeps one thread per open (keep-alive) connection; handlers then
  // queue for the `threads` database connections.
  const int conns = std::max(settings_.max_connections, settings_.threads);
  // One worker per connection: with threads 8 and max_connections 64 the pool has 64 threads,
  // which then wait for a database lease.
  srv.new_task_queue = [conns] { return new httplib::ThreadPool(static_cast<size_t>(conns)); };
  // The limit is in bytes: body_limit_mb 10 gives 10485760, and a larger body gets the 413 handled
  // below.
  srv.set_payload_max_length(settings_.body_limit_mb * 1024 * 1024);
  srv.set_keep_alive_max_count(1000);
  srv.set_tcp_nodelay(true);
  auto h = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  srv.Get(".*", h);
  srv.Post(".*", h);
  srv.Put(".*", h);
  srv.Patch(".*", h);
  srv.Delete(".*", h);
  srv.Options(".*", h);
  // Failures that httplib answers itself (oversized body, unreadable request).
  srv.set_error_handler(httplib::Server::HandlerWithResponse([this](const httplib::Request& req,
                                                                    httplib::Response& res) {
    // Leaves alone any response that already has a body, so only httplib's bare error statuses are
    // rewritten as JSON.
    if (!res.body.empty() || res.content_length_ > 0) return httplib::Server::HandlerResponse::Unhandled;
    apply_cors(req, res);
    const char* text = res.status == 413 ? msg::kTooLarge : res.status == 404 ? msg::kNotFound : msg::kUnreadable;
    res.set_content(nlohmann::json({{"message", text}}).dump(), "application/json; charset=utf-8");
    spdlog::info("- {} {} {} 0ms", req.method, req.path, res.status);
    return httplib::Server::HandlerResponse::Handled;
  }));
  // Catches exceptions that escape handle() itself; errors inside handle_api are already caught
  // there.
  srv.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content(nlohmann::json({{"message", msg::kInternal}}).dump(), "application/json; charset=utf-8");
    spdlog::error("- {} {} 500 unexpected failure", req.method, req.path);
  });
}

ApiServer::~ApiServer() = default;

bool ApiServer::bind() {
  if (!server_->bind_to_port(settings_.listen_host, settings_.listen_port)) {
    spdlog::error("Impossible d'écouter sur {}:{} (adresse occupée ou invalide).", settings_.listen_host,
                  settings_.listen_port);
    return false;
  }
  return true;
}

bool ApiServer::run() { return server_->listen_after_bind(); }

void ApiServer::stop() { server_->stop(); }

void ApiServer::apply_cors(const httplib::Request& req, httplib::Response& res) const {
  // Vary: Origin is sent even for refused or absent origins, so caches never reuse one origin's
  // answer for another.
  res.set_header("Vary", "Origin");
  std::string origin = req.get_header_value("Origin");
  if (origin.empty()) return;
  bool allowed = origin == "app://localhost" || origin == settings_.own_origin();
  if (!allowed && settings_.listen_host == "127.0.0.1")
    allowed = origin == "http://localhost:" + std::to_string(settings_.listen_port);
  for (const auto& o : settings_.cors_origins) allowed = allowed || origin == o;
  if (!allowed) return;
  // The request's own origin is echoed rather than "*", and only after it matched one of the
  // accepted forms.
  res.set_header("Access-Control-Allow-Origin", origin);
  res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
  res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type, Accept, X-Boutique-Id, X-Platform");
  res.set_header("Access-Control-Expose-Headers", "Content-Disposition, X-Request-Id");
  res.set_header("Access-Control-Max-Age", "600");
}

void ApiServer::handle(const httplib::Request& req, httplib::Response& res) {
  auto start = std::chrono::steady_clock::now();
  std::string rid = request_id();
  std::string who = "-";
  res.set_header("X-Request-Id", rid);
  apply_cors(req, res);
  // Any OPTIONS request is a preflight: it gets the CORS headers and a 204 without routing or
  // authentication.
  if (req.method == "OPTIONS") {
    res.status = 204;
  } else if (req.path == "/api" || req.path.rfind("/api/", 0) == 0) {
    handle_api(req, res, rid, who);
  } else {
    handle_static(req, res);
  }
  auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // X-Platform is cut to 16 characters before logging. `who` stays "-" unless handle_api
  // authenticated a user.
  std::string platform = req.get_header_value("X-Platform").substr(0, 16);
  spdlog::info("{} {} {} {} {:.1f}ms {}{}{}", rid, req.method, req.path, res.status, ms, who,
               platform.empty() ? "" : " platform=", platform);
}

void ApiServer::handle_static(const httplib::Request& req, httplib::Response& res) {
  const std::string key = req.path == "/" ? "/index.html" : req.path;
  // Only GET and HEAD may read assets; other methods get the same JSON 404 as a missing file.
  if (req.method != "GET" && req.method != "HEAD") {
    write_error(res, not_found());
    return;
  }
  const std::string type(assets::content_type(key));
  // index.html is revalidated every time, while other assets may be cached for an hour.
  const std::string cache = key == "/index.html" ? "no-cache" : "public, max-age=3600";
  if (req.get_header_value("Accept-Encoding").find("br") != std::string::npos) {
    if (auto br = assets::compressed(key)) {
      std::string_view data = *br;
      res.set_header("Content-Encoding", "br");
      // The Vary header was already set by apply_cors. It is replaced, not appended, so the answer
      // holds a single Vary listing both keys.
      res.headers.erase("Vary");
      res.set_header("Vary", "Origin, Accept-Encoding");
      res.set_header("Cache-Control", cache);
      // A sized provider: httplib sends the stored bytes as they are.
      res.set_content_provider(data.size(), type, [data](size_t offset, size_t length, httplib::DataSink& sink) {
        sink.write(data.data() + offset, length);
        return true;
      });
      return;
    }
  }
  if (auto body = assets::asset(key)) {
    res.set_header("Cache-Control", cache);
    res.set_content(std::move(*body), type);
    return;
  }
  write_error(res, not_found());
}

void ApiServer::handle_api(const httplib::Request& req, httplib::Response& res, const std::string& rid,
                           std::string& who) {
  // Strips "/api": "/api/user/3" becomes "/user/3", and "/api" alone becomes "".
  const std::string path = req.path.substr(4);
  try {
    auto m = router_.match(req.method, path);
    if (!m) throw not_found();
    const Rule& rule = m->route->rule;
    // The lease is taken before authentication because auth::authenticate and load_shop read
    // through the same connection.
    db::Lease lease = db_.lease();
    Ctx ctx(req, res, settings_, *lease);
    ctx.request_id = rid;
    ctx.ids = std::move(m->ids);
    ctx.texts = std::move(m->texts);

    if (rule.authenticated) {
      const std::string h = req.get_header_value("Authorization");
      // Requires at least 8 characters starting with "Bearer " in any case. The token after it is
      // trimmed before lookup.
      if (h.size() < 8 || util::lower(h.substr(0, 7)) != "bearer ")
        throw ApiError(401, msg::kUnauthenticated, "NON_AUTHENTIFIE");
      ctx.user = auth::authenticate(*lease, util::trim(h.substr(7)), settings_);
      if (!ctx.user) throw ApiError(401, msg::kUnauthenticated, "NON_AUTHENTIFIE");
      who = "user=" + std::to_string(ctx.user->id) +
            (ctx.user->compte_id ? " compte=" + std::to_string(*ctx.user->compte_id) : "");
      // A deactivated user is refused with 401 unless the route sets allow_inactive_user.
      if (!ctx.user->is_active && !rule.allow_inactive_user)
        throw ApiError(401, msg::kUserDisabled, "COMPTE_DESACTIVE");

      // Current shop S: the header, else the user's home shop.
      std::optional<int64_t> sid = header_shop(req);
      ctx.shop_from_header = sid.has_value();
      if (!sid) sid = ctx.user->boutique_id;
      if (sid) {
        ctx.shop = load_shop(*lease, *sid);
        // An unknown shop id gets compte_id -1 and archived set, so it fails every scope check
        // below.
        if (!ctx.shop) ctx.shop = ShopRef{*sid, -1, "", false, true};  // unknown: never reachable
        who += " shop=" + std::to_string(*sid);
      }
      if (rule.needs_shop) {
        if (!sid) throw ApiError(400, msg::kNoShop, "BOUTIQUE_ABSENTE");
        const Caller& u = *ctx.user;
        // The shop scope is checked before the blocked state, so a shop outside the caller's reach
        // answers HORS_PERIMETRE whether or not it is blocked.
        bool in_scope = u.compte_id && ctx.shop->compte_id == *u.compte_id && !ctx.shop->archived &&
                        (auth::account_wide(u.role) || (u.boutique_id && *u.boutique_id == *sid));
        if (!in_scope) throw ApiError(403, msg::kShopRefused, "HORS_PERIMETRE");
        if (!ctx.shop->is_active) throw ApiError(403, msg::kShopBlocked, "BOUTIQUE_BLOQUEE");
      }
      // Roles are checked last and only for authenticated routes; public routes skip every check
      // in this block.
      if (!rule.roles.has(ctx.user->role)) throw forbidden_role();
    }

    // A Read transaction is used for reads_first routes and for GET or HEAD routes without
    // `writes`; every other request takes a Write transaction.
    const bool reads = rule.reads_first || ((req.method == "GET" || req.method == "HEAD") && !rule.writes);
    db::Transaction tx(*lease, reads ? db::Transaction::Kind::Read : db::Transaction::Kind::Write);
    m->route->handler(ctx);
    // The commit is reached only when the handler returns normally; a throw skips it and goes to
    // the matching catch.
    tx.commit();
    // httplib leaves status at -1 when nothing set it, so a handler that only wrote content
    // answers 200.
    if (res.status == -1) res.status = 200;
  } catch (const ApiError& e) {
    write_error(res, e);
  } catch (const db::ConstraintError& e) {
    spdlog::warn("{} constraint refused: {}", rid, e.what());
    write_error(res, ApiError(422, "Cette opération entre en conflit avec des données existantes.", "CONFLIT"));
  } catch (const db::BusyError& e) {
    // A busy database answers 503 with Retry-After: 1, so the client may repeat the request.
    res.set_header("Retry-After", "1");
    write_error(res, ApiError(503, msg::kBusy, "OCCUPE"));
  } catch (const std::exception& e) {
    spdlog::error("{} unexpected failure: {}", rid, e.what());
    write_error(res, ApiError(500, msg::kInternal, "INTERNE"));
  }
}

}  // namespace vendra::http
