// The one door to the database: a pool of SOCI sessions, positional queries
// returning plain rows, and RAII transactions.
//
// A Conn is used by one thread at a time (it is leased from the pool); the
// Database itself is thread-safe. Statements use "?" placeholders on every
// engine; the SQL must be portable between SQLite and PostgreSQL.
#pragma once
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace soci {
class session;
}

namespace vendra::db {

enum class Engine { Sqlite, Postgresql };

// A bound parameter or a read column: NULL, integer, real or text.
using Value = std::variant<std::monostate, int64_t, double, std::string>;

struct Param {
  Value v;
  Param() = default;
  Param(std::nullptr_t) {}
  Param(int x) : v(int64_t{x}) {}
  Param(long x) : v(int64_t{x}) {}
  Param(long long x) : v(int64_t{x}) {}
  Param(bool x) : v(int64_t{x ? 1 : 0}) {}
  Param(double x) : v(x) {}
  Param(const char* s) : v(std::string(s)) {}
  Param(std::string s) : v(std::move(s)) {}
  Param(std::string_view s) : v(std::string(s)) {}
  template <class T>
  Param(const std::optional<T>& o) {
    if (o) v = Param(*o).v;
  }
};

class Row {
 public:
  Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<Value> values)
      : names_(std::move(names)), values_(std::move(values)) {}
  const Value& at(std::string_view name) const;
  bool is_null(std::string_view name) const;
  int64_t i(std::string_view name) const;  // NULL reads as 0
  std::optional<int64_t> oi(std::string_view name) const;
  std::string s(std::string_view name) const;  // NULL reads as ""
  std::optional<std::string> os(std::string_view name) const;
  bool b(std::string_view name) const { return i(name) != 0; }
  std::optional<bool> ob(std::string_view name) const;
  const std::vector<std::string>& names() const { return *names_; }
  const std::vector<Value>& values() const { return values_; }

 private:
  std::shared_ptr<const std::vector<std::string>> names_;
  std::vector<Value> values_;
};

// Raised when the engine reports a constraint (unique, foreign key, check)
// violation, so the request pipeline can answer a field error instead of a 500.
struct ConstraintError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Raised when the write lock could not be obtained in time.
struct BusyError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Conn {
 public:
  Conn(soci::session& s, Engine e) : s_(s), engine_(e) {}
  std::vector<Row> query(std::string_view sql, const std::vector<Param>& params = {});
  std::optional<Row> one(std::string_view sql, const std::vector<Param>& params = {});
  // Runs a statement without result rows; answers the number of rows changed.
  int64_t exec(std::string_view sql, const std::vector<Param>& params = {});
  // INSERT … RETURNING id, answering the id.
  int64_t insert(std::string_view sql, const std::vector<Param>& params = {});
  int64_t scalar(std::string_view sql, const std::vector<Param>& params = {});
  // Hands each row of a read to `fn` without keeping them (long lists such
  // as a whole catalogue). SQLite rows are read from the engine's own
  // statement, without SOCI's per-cell text conversions.
  void each(std::string_view sql, const std::vector<Param>& params, const std::function<void(const Row&)>& fn);
  Engine engine() const { return engine_; }
  soci::session& session() { return s_; }

 private:
  soci::session& s_;
  Engine engine_;
};

// Rolls back unless committed. Writers take the lock at once (SQLite
// BEGIN IMMEDIATE) so two writers never deadlock on a lock upgrade. On SQLite
// the writers of this process also queue on one mutex first: SQLite's own busy
// handler sleeps in growing steps, which would cap the sale rate far below
// what one writer can commit.
class Transaction {
 public:
  enum class Kind { Read, Write };
  Transaction(Conn& c, Kind k);
  ~Transaction();
  void commit();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

 private:
  Conn& c_;
  bool open_ = true;
  std::unique_lock<std::mutex> writer_;
};

class Database;

// A connection leased from the pool; returned on destruction.
class Lease {
 public:
  Lease(Database& db, size_t slot);
  ~Lease();
  Conn& operator*() { return *conn_; }
  Conn* operator->() { return conn_.get(); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

 private:
  Database& db_;
  size_t slot_;
  std::unique_ptr<Conn> conn_;
};

class Database {
 public:
  // `url`: sqlite:///absolute/path.sqlite or a plain file path. PostgreSQL
  // addresses are refused for now (std::runtime_error with a clear message).
  Database(const std::string& url, size_t pool_size);
  ~Database();
  Lease lease();
  Engine engine() const { return engine_; }
  std::string engine_name() const { return engine_ == Engine::Sqlite ? "sqlite" : "postgresql"; }

 private:
  friend class Lease;
  void give_back(size_t slot);
  Engine engine_ = Engine::Sqlite;
  std::vector<std::unique_ptr<soci::session>> sessions_;
  std::vector<size_t> free_;
  std::mutex mu_;
  std::condition_variable cv_;
};

// Parses the --database option: answers the SQLite file path, or throws
// std::runtime_error for anything this build cannot open.
std::string sqlite_path_of(const std::string& url);

}  // namespace vendra::db
