#include "db/database.h"

#include "db/soci_include.h"
#include <sqlite3.h>

#include <deque>

namespace vendra::db {

namespace {

// Keeps bound values alive (and at stable addresses) until the statement ran.
struct Binder {
  std::deque<long long> ints;
  std::deque<double> reals;
  std::deque<std::string> texts;
  std::deque<soci::indicator> inds;

  void bind(soci::statement& st, const std::vector<Param>& params) {
    for (const Param& p : params) {
      if (std::holds_alternative<std::monostate>(p.v)) {
        ints.push_back(0);
        inds.push_back(soci::i_null);
        st.exchange(soci::use(ints.back(), inds.back()));
      } else if (auto* i = std::get_if<int64_t>(&p.v)) {
        ints.push_back(*i);
        st.exchange(soci::use(ints.back()));
      } else if (auto* d = std::get_if<double>(&p.v)) {
        reals.push_back(*d);
        st.exchange(soci::use(reals.back()));
      } else {
        texts.push_back(std::get<std::string>(p.v));
        st.exchange(soci::use(texts.back()));
      }
    }
  }
};

Value read_column(const soci::row& r, std::size_t i) {
  if (r.get_indicator(i) == soci::i_null) return std::monostate{};
  switch (r.get_properties(i).get_data_type()) {
    case soci::dt_integer:
      return int64_t{r.get<int>(i)};
    case soci::dt_long_long:
      return int64_t{r.get<long long>(i)};
    case soci::dt_unsigned_long_long:
      return static_cast<int64_t>(r.get<unsigned long long>(i));
    case soci::dt_double:
      return r.get<double>(i);
    case soci::dt_string:
      return r.get<std::string>(i);
    default:
      return std::monostate{};
  }
}

[[noreturn]] void rethrow_mapped(const soci::soci_error& e) {
  if (auto* se = dynamic_cast<const soci::sqlite3_soci_error*>(&e)) {
    int code = se->result() & 0xff;
    if (code == SQLITE_CONSTRAINT) throw ConstraintError(e.what());
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) throw BusyError(e.what());
  }
  std::string what = e.what();
  if (what.find("constraint failed") != std::string::npos) throw ConstraintError(what);
  if (what.find("database is locked") != std::string::npos) throw BusyError(what);
  throw;
}

}  // namespace

const Value& Row::at(std::string_view name) const {
  for (size_t k = 0; k < names_->size(); ++k)
    if ((*names_)[k] == name) return values_[k];
  throw std::out_of_range("no column " + std::string(name));
}

bool Row::is_null(std::string_view name) const {
  return std::holds_alternative<std::monostate>(at(name));
}

std::optional<int64_t> Row::oi(std::string_view name) const {
  const Value& v = at(name);
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  if (auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
  if (auto* s = std::get_if<std::string>(&v)) {
    try {
      return std::stoll(*s);
    } catch (...) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

int64_t Row::i(std::string_view name) const { return oi(name).value_or(0); }

std::optional<std::string> Row::os(std::string_view name) const {
  const Value& v = at(name);
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&v)) return std::to_string(*d);
  return std::nullopt;
}

std::string Row::s(std::string_view name) const { return os(name).value_or(""); }

std::optional<bool> Row::ob(std::string_view name) const {
  auto v = oi(name);
  if (!v) return std::nullopt;
  return *v != 0;
}

std::vector<Row> Conn::query(std::string_view sql, const std::vector<Param>& params) {
  std::vector<Row> out;
  try {
    Binder binder;
    soci::row r;
    soci::statement st(s_);
    binder.bind(st, params);
    st.exchange(soci::into(r));
    st.alloc();
    st.prepare(std::string(sql));
    st.define_and_bind();
    std::shared_ptr<std::vector<std::string>> names;
    bool got = st.execute(true);
    while (got) {
      if (!names) {
        names = std::make_shared<std::vector<std::string>>();
        for (std::size_t k = 0; k < r.size(); ++k) names->push_back(r.get_properties(k).get_name());
      }
      std::vector<Value> values;
      values.reserve(r.size());
      for (std::size_t k = 0; k < r.size(); ++k) values.push_back(read_column(r, k));
      out.emplace_back(names, std::move(values));
      got = st.fetch();
    }
  } catch (const soci::soci_error& e) {
    rethrow_mapped(e);
  }
  return out;
}

std::optional<Row> Conn::one(std::string_view sql, const std::vector<Param>& params) {
  auto rows = query(sql, params);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

int64_t Conn::exec(std::string_view sql, const std::vector<Param>& params) {
  try {
    Binder binder;
    soci::statement st(s_);
    binder.bind(st, params);
    st.alloc();
    st.prepare(std::string(sql));
    st.define_and_bind();
    st.execute(true);
    return st.get_affected_rows();
  } catch (const soci::soci_error& e) {
    rethrow_mapped(e);
  }
}

int64_t Conn::insert(std::string_view sql, const std::vector<Param>& params) {
  auto row = one(sql, params);
  if (!row) throw std::runtime_error("INSERT answered no id");
  return row->i(row->names().front());
}

int64_t Conn::scalar(std::string_view sql, const std::vector<Param>& params) {
  auto row = one(sql, params);
  if (!row) return 0;
  return row->i(row->names().front());
}

void Conn::each(std::string_view sql, const std::vector<Param>& params, const std::function<void(const Row&)>& fn) {
  if (engine_ != Engine::Sqlite) {
    for (const Row& r : query(sql, params)) fn(r);
    return;
  }
  using namespace sqlite_api;  // SOCI's view of the sqlite3 C API
  sqlite3* h = static_cast<soci::sqlite3_session_backend*>(s_.get_backend())->conn_;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(h, sql.data(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(h));
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
  for (size_t k = 0; k < params.size(); ++k) {
    const int at = static_cast<int>(k) + 1;
    const Value& v = params[k].v;
    if (auto* i = std::get_if<int64_t>(&v)) sqlite3_bind_int64(st, at, *i);
    else if (auto* d = std::get_if<double>(&v)) sqlite3_bind_double(st, at, *d);
    else if (auto* t = std::get_if<std::string>(&v)) sqlite3_bind_text(st, at, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
    else sqlite3_bind_null(st, at);
  }
  const int n = sqlite3_column_count(st);
  auto names = std::make_shared<std::vector<std::string>>();
  for (int k = 0; k < n; ++k) names->push_back(sqlite3_column_name(st, k));
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    std::vector<Value> values(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
      switch (sqlite3_column_type(st, k)) {
        case SQLITE_INTEGER: values[k] = static_cast<int64_t>(sqlite3_column_int64(st, k)); break;
        case SQLITE_FLOAT: values[k] = sqlite3_column_double(st, k); break;
        case SQLITE_NULL: break;
        default:
          values[k] = std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, k)),
                                  static_cast<size_t>(sqlite3_column_bytes(st, k)));
      }
    }
    fn(Row(names, std::move(values)));
  }
  if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) throw BusyError(sqlite3_errmsg(h));
  if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(h));
}

namespace {
std::mutex& sqlite_writers() {
  static std::mutex m;
  return m;
}
}  // namespace

Transaction::Transaction(Conn& c, Kind k) : c_(c) {
  const char* begin = "BEGIN";
  if (k == Kind::Write && c.engine() == Engine::Sqlite) {
    writer_ = std::unique_lock(sqlite_writers());
    begin = "BEGIN IMMEDIATE";
  }
  c_.exec(begin);
}

Transaction::~Transaction() {
  if (!open_) return;
  try {
    c_.exec("ROLLBACK");
  } catch (...) {
    // The engine may have rolled back already (for example after a busy error).
  }
}

void Transaction::commit() {
  c_.exec("COMMIT");
  open_ = false;
  if (writer_.owns_lock()) writer_.unlock();
}

Lease::Lease(Database& db, size_t slot) : db_(db), slot_(slot) {
  conn_ = std::make_unique<Conn>(*db.sessions_[slot], db.engine_);
}

Lease::~Lease() { db_.give_back(slot_); }

std::string sqlite_path_of(const std::string& url) {
  if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0)
    throw std::runtime_error(
        "PostgreSQL n'est pas encore pris en charge par cette version : utilisez une base SQLite "
        "(--database sqlite:///chemin/vers/database.sqlite).");
  if (url.rfind("sqlite://", 0) == 0) {
    std::string path = url.substr(std::string("sqlite://").size());
    if (path.empty()) throw std::runtime_error("Adresse de base SQLite sans chemin : " + url);
    return path;
  }
  if (url.find("://") != std::string::npos)
    throw std::runtime_error("Adresse de base de données non reconnue : " + url);
  return url;
}

Database::Database(const std::string& url, size_t pool_size) {
  std::string path = sqlite_path_of(url);
  std::string quoted = "\"";
  for (char ch : path) {
    if (ch == '"') quoted += '\\';
    quoted += ch;
  }
  quoted += '"';
  for (size_t k = 0; k < pool_size; ++k) {
    auto s = std::make_unique<soci::session>(soci::sqlite3, "db=" + quoted + " timeout=5");
    Conn c(*s, engine_);
    c.exec("PRAGMA busy_timeout = 5000");
    if (k == 0) c.query("PRAGMA journal_mode = WAL");
    c.exec("PRAGMA synchronous = FULL");
    c.exec("PRAGMA foreign_keys = ON");
    sessions_.push_back(std::move(s));
    free_.push_back(k);
  }
}

Database::~Database() = default;

Lease Database::lease() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !free_.empty(); });
  size_t slot = free_.back();
  free_.pop_back();
  return Lease(*this, slot);
}

void Database::give_back(size_t slot) {
  {
    std::lock_guard lock(mu_);
    free_.push_back(slot);
  }
  cv_.notify_one();
}

}  // namespace vendra::db
