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

class Database;
struct Slot;

class Conn {
 public:
  Conn(Database* db, Slot* slot, Engine e) : db_(db), home_(slot), slot_(slot), engine_(e) {}
  std::vector<Row> query(std::string_view sql, const std::vector<Param>& params = {});
  std::optional<Row> one(std::string_view sql, const std::vector<Param>& params = {});
  // Runs a statement without result rows; answers the number of rows changed.
  int64_t exec(std::string_view sql, const std::vector<Param>& params = {});
  // INSERT … RETURNING id, answering the id.
  int64_t insert(std::string_view sql, const std::vector<Param>& params = {});
  int64_t scalar(std::string_view sql, const std::vector<Param>& params = {});
  // Hands each row of a read to `fn` without keeping them (long lists such
  // as a whole catalogue).
  void each(std::string_view sql, const std::vector<Param>& params, const std::function<void(const Row&)>& fn);
  Engine engine() const { return engine_; }

 private:
  friend class Transaction;
  Database* db_;
  Slot* home_;  // the leased connection
  Slot* slot_;  // where statements run: the writer connection inside a write transaction
  Engine engine_;
  int depth_ = 0;  // write transactions open on the writer connection
};

// Rolls back unless committed. Reads run on the leased connection. On SQLite
// every write transaction of the process runs on one writer connection, in a
// savepoint of a shared transaction: writers that arrive while another one
// works join the same commit (group commit), so one fsync acknowledges them
// all. commit() returns once the shared commit is on disk; a writer that fails
// rolls back its own savepoint only. A write transaction opened inside another
// one is a nested savepoint.
class Transaction {
 public:
  enum class Kind { Read, Write };
  Transaction(Conn& c, Kind k);
  ~Transaction();
  void commit();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

 private:
  enum class Mode { Plain, Group, Nested };
  void finish(bool keep);
  Conn& c_;
  Mode mode_ = Mode::Plain;
  bool open_ = true;
  uint64_t batch_ = 0;
};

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
  friend class Transaction;
  struct Group;
  void give_back(size_t slot);
  Engine engine_ = Engine::Sqlite;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::unique_ptr<Slot> writer_;
  std::unique_ptr<Group> group_;
  std::vector<size_t> free_;
  std::mutex mu_;
  std::condition_variable cv_;
};

// Parses the --database option: answers the SQLite file path, or throws
// std::runtime_error for anything this build cannot open.
std::string sqlite_path_of(const std::string& url);

}  // namespace vendra::db
