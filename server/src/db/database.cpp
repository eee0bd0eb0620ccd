/*
 * Runs SQL against SQLite through the C API, with a per-connection cache of prepared statements,
 * and through SOCI for other engines. Both paths return rows as Row objects that look columns up
 * by name. Database opens a pool of connections handed out as Leases, plus one separate writer
 * connection. On SQLite, write Transactions share that writer: each member works inside its own
 * savepoint of one open BEGIN IMMEDIATE transaction. The last member to finish commits for the
 * whole group, either when no writer is waiting or once the group is full, and earlier members
 * block until that commit ends.
 */
#include "db/database.h"

#include "db/soci_include.h"

#include <deque>
#include <tuple>
#include <unordered_map>

namespace vendra::db {

// SOCI declares the SQLite C API in its own namespace.
using namespace sqlite_api;

namespace {

// Keeps bound values alive (and at stable addresses) until the statement ran.
struct Binder {
  // Deques rather than vectors: push_back never moves existing elements, so the addresses already
  // handed to soci::use stay valid as more parameters are bound.
  std::deque<long long> ints;
  std::deque<double> reals;
  std::deque<std::string> texts;
  std::deque<soci::indicator> inds;

  void bind(soci::statement& st, const std::vector<Param>& params) {
    for (const Param& p : params) {
      // A NULL parameter still needs a variable to point at, so a dummy 0 is bound with an i_null
      // indicator.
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
        // Anything that is not null, integer or double is bound as text.
        texts.push_back(std::get<std::string>(p.v));
        st.exchange(soci::use(texts.back()));
      }
    }
  }
};

// Converts one SOCI column by its reported type. A NULL indicator gives monostate, every integer
// width becomes int64_t, and types not listed (dates, blobs) also come back as monostate.
Value read_column(const soci::row& r, std::size_t i) {
  if (r.get_indicator(i) == soci::i_null) return std::monostate{};
  switch (r.get_properties(i).get_data_type()) {
    case soci::dt_integer:
      return int64_t{r.get<int>(i)};
    case soci::dt_long_long:
      return int64_t{r.get<long long>(i)};
    case soci::dt_unsigned_long_long:
      // Values above INT64_MAX wrap to negative numbers in this cast.
      return static_cast<int64_t>(r.get<unsigned long long>(i));
    case soci::dt_double:
      return r.get<double>(i);
    case soci::dt_string:
      return r.get<std::string>(i);
    default:
      return std::monostate{};
  }
}

// Maps SOCI errors to ConstraintError or BusyError. It first uses the SQLite primary result code:
// extended codes keep it in the low 8 bits, so a UNIQUE violation maps like any constraint. It
// then falls back to the message text for backends that expose no code.
[[noreturn]] void rethrow_mapped(const soci::soci_error& e) {
  if (auto* se = dynamic_cast<const soci::sqlite3_soci_error*>(&e)) {
    int code = se->result() & 0xff;
    if (code == SQLITE_CONSTRAINT) throw ConstraintError(e.what());
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) throw BusyError(e.what());
  }
  std::string what = e.what();
  if (what.find("constraint failed") != std::string::npos) throw ConstraintError(what);
  if (what.find("database is locked") != std::string::npos) throw BusyError(what);
  // The bare throw rethrows the exception being handled, so this may only be called from inside a
  // catch block.
  throw;
}

}  // namespace

// Linear search over the shared column names. With duplicate names, such as two joined columns
// both called id, the first wins. An unknown name throws out_of_range.
const Value& Row::at(std::string_view name) const {
  for (size_t k = 0; k < names_->size(); ++k)
    if ((*names_)[k] == name) return values_[k];
  throw std::out_of_range("no column " + std::string(name));
}

bool Row::is_null(std::string_view name) const {
  return std::holds_alternative<std::monostate>(at(name));
}

// Doubles truncate toward zero, so 2.9 gives 2. Text goes through stoll, which parses a leading
// number: "12abc" gives 12. Non-numeric text, out-of-range text and NULL give nullopt.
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

// NULL and unparsable values read as 0, indistinguishable from a stored 0; use oi when that
// matters.
int64_t Row::i(std::string_view name) const { return oi(name).value_or(0); }

std::optional<std::string> Row::os(std::string_view name) const {
  const Value& v = at(name);
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  // std::to_string prints doubles with six decimals, so 1.5 reads as "1.500000".
  if (auto* d = std::get_if<double>(&v)) return std::to_string(*d);
  return std::nullopt;
}

std::string Row::s(std::string_view name) const { return os(name).value_or(""); }

// Goes through oi: any nonzero number is true, text "0" is false and text "yes" gives nullopt.
std::optional<bool> Row::ob(std::string_view name) const {
  auto v = oi(name);
  if (!v) return std::nullopt;
  return *v != 0;
}

// One database connection with its prepared statements. SQLite statements
// are prepared once per connection and reused: parsing and planning cost more
// than running most of the server's statements.
struct Slot {
  std::unique_ptr<soci::session> session;
  // Raw handle taken from the session's backend; it is not closed here.
  sqlite3* h = nullptr;
  struct Prepared {
    sqlite3_stmt* st = nullptr;
    std::shared_ptr<const std::vector<std::string>> names;
    int prepared_as = 0;  // SQLITE_STMTSTATUS_REPREPARE when `names` were read
    // Set while a Statement uses this entry. A second use of the same SQL, from a nested call,
    // then prepares its own copy instead of resetting this one mid-step.
    bool running = false;
  };
  // Keyed by exact SQL text: the same query with different spacing is a separate entry.
  std::unordered_map<std::string, Prepared> cache;

  // The body runs before members are destroyed, so every cached statement is finalized while the
  // session still holds the connection open.
  ~Slot() {
    for (auto& [sql, p] : cache) sqlite3_finalize(p.st);
  }
};

namespace {

// Reaching this size empties the cache of every idle statement, not just one (see evict).
constexpr size_t kCachedStatements = 400;

// Reads the message from the connection, so it must run right after the failing call, before
// another call on h replaces it.
[[noreturn]] void throw_sqlite(sqlite3* h, int rc) {
  const char* text = sqlite3_errmsg(h);
  switch (rc & 0xff) {
    case SQLITE_CONSTRAINT: throw ConstraintError(text);
    case SQLITE_BUSY:
    case SQLITE_LOCKED: throw BusyError(text);
    default: throw std::runtime_error(text);
  }
}

// A prepared statement in use: taken from the connection's cache (or made
// for this run when the cached one is already stepping, e.g. the same read
// issued from inside an each() callback), reset and unbound when done.
class Statement {
 public:
  Statement(Slot& slot, std::string_view sql) : h_(slot.h) {
    auto it = slot.cache.find(std::string(sql));
    if (it != slot.cache.end() && !it->second.running) {
      entry_ = &it->second;
    } else {
      sqlite3_stmt* st = nullptr;
      // Only SQL never seen before is cached. When the cached copy is busy, a one-off statement is
      // prepared and finalized by the destructor.
      const bool keep = it == slot.cache.end();
      const unsigned flags = keep ? SQLITE_PREPARE_PERSISTENT : 0;
      int rc = sqlite3_prepare_v3(h_, sql.data(), static_cast<int>(sql.size()), flags, &st, nullptr);
      if (rc != SQLITE_OK) {
        // sqlite3_finalize accepts the null pointer a failed prepare leaves, so this covers both
        // outcomes.
        sqlite3_finalize(st);
        throw_sqlite(h_, rc);
      }
      // Text holding only whitespace or comments prepares to a null statement without an error
      // code.
      if (!st) throw std::runtime_error("empty statement");
      if (keep) {
        // unordered_map keeps element addresses through insertion and rehashing, so entry_
        // pointers held by other live Statements stay valid; evict also keeps their entries.
        if (slot.cache.size() >= kCachedStatements) evict(slot);
        entry_ = &slot.cache.emplace(std::string(sql), Slot::Prepared{st, nullptr, 0, false}).first->second;
      } else {
        own_ = st;
      }
    }
    st_ = entry_ ? entry_->st : own_;
    if (entry_) entry_->running = true;
  }
  // Reset and cleared bindings leave the statement ready for its next user, including after a read
  // that stopped before SQLITE_DONE.
  ~Statement() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
    if (entry_) entry_->running = false;
    if (own_) sqlite3_finalize(own_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are positional from 1. Text is bound with SQLITE_STATIC, so SQLite reads straight
  // from the caller's strings; they must outlive every step, which holds because query, exec and
  // each finish stepping before returning.
  void bind(const std::vector<Param>& params) {
    for (size_t k = 0; k < params.size(); ++k) {
      const int at = static_cast<int>(k) + 1;
      const Value& v = params[k].v;
      int rc;
      if (auto* i = std::get_if<int64_t>(&v)) rc = sqlite3_bind_int64(st_, at, *i);
      else if (auto* d = std::get_if<double>(&v)) rc = sqlite3_bind_double(st_, at, *d);
      else if (auto* t = std::get_if<std::string>(&v))
        rc = sqlite3_bind_text(st_, at, t->data(), static_cast<int>(t->size()), SQLITE_STATIC);
      else rc = sqlite3_bind_null(st_, at);
      if (rc != SQLITE_OK) throw_sqlite(h_, rc);
    }
  }

  // Steps once: true with a row ready, false when done.
  bool step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw_sqlite(h_, rc);
  }

  // The column names, read once per run (they cannot change once a row is
  // out) and kept with the cached statement until the engine re-prepares it,
  // as after a schema change, when the columns may differ.
  const std::shared_ptr<const std::vector<std::string>>& names() {
    if (names_) return names_;
    // This counter rises each time SQLite recompiles the statement, so a different count means the
    // cached names may be stale.
    const int prepared_as = sqlite3_stmt_status(st_, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (entry_ && entry_->names && entry_->prepared_as == prepared_as) return names_ = entry_->names;
    auto n = std::make_shared<std::vector<std::string>>();
    const int count = sqlite3_column_count(st_);
    for (int k = 0; k < count; ++k) n->push_back(sqlite3_column_name(st_, k));
    names_ = std::move(n);
    if (entry_) {
      entry_->names = names_;
      entry_->prepared_as = prepared_as;
    }
    return names_;
  }

  // Each value is read by its storage type in this row, so one column can give int64_t in one row
  // and text in the next. Blobs take the default branch and are copied byte for byte.
  std::vector<Value> values() {
    const int n = sqlite3_column_count(st_);
    std::vector<Value> out(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
      switch (sqlite3_column_type(st_, k)) {
        case SQLITE_INTEGER: out[k] = static_cast<int64_t>(sqlite3_column_int64(st_, k)); break;
        case SQLITE_FLOAT: out[k] = sqlite3_column_double(st_, k); break;
        case SQLITE_NULL: break;
        default: {
          // The text is fetched before the byte count so the length is measured on the converted
          // text.
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st_, k));
          out[k] = std::string(text, static_cast<size_t>(sqlite3_column_bytes(st_, k)));
        }
      }
    }
    return out;
  }

 private:
  // Finalizes and drops every idle entry; running ones stay because a live Statement points at
  // them. Example: with 400 entries of which 1 is running, the cache shrinks to 1 before the new
  // entry is added.
  static void evict(Slot& slot) {
    for (auto it = slot.cache.begin(); it != slot.cache.end();) {
      if (it->second.running) {
        ++it;
        continue;
      }
      sqlite3_finalize(it->second.st);
      it = slot.cache.erase(it);
    }
  }

  sqlite3* h_;
  Slot::Prepared* entry_ = nullptr;
  sqlite3_stmt* own_ = nullptr;
  sqlite3_stmt* st_ = nullptr;
  std::shared_ptr<const std::vector<std::string>> names_;
};

// The SOCI path, for engines other than SQLite.
std::vector<Row> soci_query(soci::session& s, std::string_view sql, const std::vector<Param>& params) {
  std::vector<Row> out;
  // Parameters and the row target are registered before prepare and define_and_bind, as SOCI's
  // statement sequence requires.
  try {
    Binder binder;
    soci::row r;
    soci::statement st(s);
    binder.bind(st, params);
    st.exchange(soci::into(r));
    st.alloc();
    st.prepare(std::string(sql));
    st.define_and_bind();
    std::shared_ptr<std::vector<std::string>> names;
    // execute(true) fetches the first row; an empty result leaves got false and returns no rows.
    bool got = st.execute(true);
    while (got) {
      // Column names are read from the first row only, and every row shares that one vector.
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

int64_t soci_exec(soci::session& s, std::string_view sql, const std::vector<Param>& params) {
  try {
    Binder binder;
    soci::statement st(s);
    binder.bind(st, params);
    st.alloc();
    st.prepare(std::string(sql));
    st.define_and_bind();
    st.execute(true);
    // Affected-row count as reported by SOCI's backend.
    return st.get_affected_rows();
  } catch (const soci::soci_error& e) {
    rethrow_mapped(e);
  }
}

}  // namespace

// Collects every row before returning; all rows share the names vector cached with the statement.
std::vector<Row> Conn::query(std::string_view sql, const std::vector<Param>& params) {
  if (engine_ != Engine::Sqlite) return soci_query(*slot_->session, sql, params);
  std::vector<Row> out;
  Statement st(*slot_, sql);
  st.bind(params);
  while (st.step()) out.emplace_back(st.names(), st.values());
  return out;
}

// Runs the full query and keeps the first row; no LIMIT is added, so every row is still read.
std::optional<Row> Conn::one(std::string_view sql, const std::vector<Param>& params) {
  auto rows = query(sql, params);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

// Steps through and discards any rows. sqlite3_changes64 counts rows changed by the most recent
// INSERT, UPDATE or DELETE on this connection, so for other statements it reports an earlier
// count.
int64_t Conn::exec(std::string_view sql, const std::vector<Param>& params) {
  if (engine_ != Engine::Sqlite) return soci_exec(*slot_->session, sql, params);
  Statement st(*slot_, sql);
  st.bind(params);
  while (st.step()) {
  }
  return sqlite3_changes64(slot_->h);
}

int64_t Conn::insert(std::string_view sql, const std::vector<Param>& params) {
  // SQLite gathers RETURNING rows in a temporary table built for each run;
  // the id of a plain INSERT is at hand without it.
  constexpr std::string_view returning = " RETURNING id";
  // Example: "INSERT INTO t (a) VALUES (?) RETURNING id" runs without its " RETURNING id" suffix,
  // and the rowid of the new row is returned. Statements with ON CONFLICT, or with any other
  // ending, take the general path below.
  if (engine_ == Engine::Sqlite && sql.starts_with("INSERT INTO ") && sql.ends_with(returning) &&
      sql.find("ON CONFLICT") == std::string_view::npos) {
    // Exactly one changed row is required; zero or several throw.
    if (exec(sql.substr(0, sql.size() - returning.size()), params) != 1)
      throw std::runtime_error("INSERT answered no id");
    return sqlite3_last_insert_rowid(slot_->h);
  }
  auto row = one(sql, params);
  if (!row) throw std::runtime_error("INSERT answered no id");
  // The id is read from the first column, whatever its name.
  return row->i(row->names().front());
}

// An empty result gives 0, as does a NULL or non-numeric first column.
int64_t Conn::scalar(std::string_view sql, const std::vector<Param>& params) {
  auto row = one(sql, params);
  if (!row) return 0;
  return row->i(row->names().front());
}

// On SQLite, rows go to fn as they are stepped, without being collected. The callback may run
// further statements on this connection; rerunning this same SQL then prepares a one-off copy,
// because the cached one is marked running. Other engines build the whole result first.
void Conn::each(std::string_view sql, const std::vector<Param>& params, const std::function<void(const Row&)>& fn) {
  if (engine_ != Engine::Sqlite) {
    for (const Row& r : query(sql, params)) fn(r);
    return;
  }
  Statement st(*slot_, sql);
  st.bind(params);
  while (st.step()) fn(Row(st.names(), st.values()));
}

// ---- group commit ----

struct Database::Group {
  std::mutex mu;
  std::condition_variable turn;  // the writer connection became free
  std::condition_variable done;  // a shared commit ended
  bool busy = false;             // a writer holds the connection
  bool open = false;             // BEGIN issued, COMMIT not yet
  int waiting = 0;               // writers waiting for the connection
  int members = 0;               // writers in the open transaction
  // batch starts one above finished, so the wait on done blocks until the first shared commit
  // ends.
  uint64_t batch = 1;            // the open (or next) shared transaction
  uint64_t finished = 0;         // the last shared transaction that ended
  enum class Failure { None, Busy, Other };
  std::deque<std::tuple<uint64_t, Failure, std::string>> failures;  // recent failed commits

  // Keeps only the 64 most recent failures; woken members look up their batch here.
  void fail(uint64_t b, Failure f, std::string what) {
    failures.emplace_back(b, f, std::move(what));
    if (failures.size() > 64) failures.pop_front();
  }
  [[noreturn]] void rethrow(Failure f, const std::string& what) {
    if (f == Failure::Busy) throw BusyError(what);
    throw std::runtime_error(what);
  }
};

namespace {
// Writers joining one shared commit at most: bounds the wait of the first.
constexpr int kMaxGroup = 32;
}  // namespace

Transaction::Transaction(Conn& c, Kind k) : c_(c) {
  // Once depth_ is positive, as during a group write, a further Transaction on this Conn becomes a
  // savepoint. At depth 1 it creates vendra_nested_1 and raises the depth to 2.
  if (c.depth_ > 0) {
    mode_ = Mode::Nested;
    c.exec("SAVEPOINT vendra_nested_" + std::to_string(c.depth_));
    ++c.depth_;
    return;
  }
  // Reads, other engines and databases without a writer connection use a plain transaction on the
  // current connection. SQLite writes use BEGIN IMMEDIATE, which takes the write lock at the
  // start.
  if (k == Kind::Read || c.engine() != Engine::Sqlite || !c.db_ || !c.db_->writer_) {
    c.exec(k == Kind::Write && c.engine() == Engine::Sqlite ? "BEGIN IMMEDIATE" : "BEGIN");
    return;
  }
  mode_ = Mode::Group;
  auto& g = *c.db_->group_;
  std::unique_lock lock(g.mu);
  // Waiting writers are counted so the current holder hands the connection over instead of
  // committing.
  ++g.waiting;
  g.turn.wait(lock, [&] { return !g.busy; });
  --g.waiting;
  g.busy = true;
  // Only the first member of a batch issues BEGIN; later members join the transaction already
  // open.
  const bool begin = !g.open;
  lock.unlock();
  // The Conn uses the writer connection until finish switches it back to home_.
  c.slot_ = c.db_->writer_.get();
  c.depth_ = 1;
  try {
    if (begin) c.exec("BEGIN IMMEDIATE");
  } catch (...) {
    // A failed BEGIN restores the Conn and frees the connection for the next waiting writer.
    c.slot_ = c.home_;
    c.depth_ = 0;
    lock.lock();
    g.busy = false;
    g.turn.notify_one();
    throw;
  }
  lock.lock();
  g.open = true;
  ++g.members;
  batch_ = g.batch;
  lock.unlock();
  try {
    // Each member's work sits in its own savepoint, so a failing member undoes only its part.
    c.exec("SAVEPOINT vendra_writer");
  } catch (...) {
    // open_ is cleared first so the destructor does not run finish a second time.
    open_ = false;
    finish(false);
    throw;
  }
}

// An uncommitted transaction rolls back. A group member undoes only its savepoint through
// finish(false), and errors are swallowed because the destructor must not throw.
Transaction::~Transaction() {
  if (!open_) return;
  open_ = false;
  try {
    if (mode_ == Mode::Group) {
      finish(false);
    } else if (mode_ == Mode::Nested) {
      // Decrementing first recovers the depth the savepoint was named with; ROLLBACK TO leaves it
      // open, so RELEASE still removes it.
      --c_.depth_;
      const std::string name = "vendra_nested_" + std::to_string(c_.depth_);
      c_.exec("ROLLBACK TO " + name);
      c_.exec("RELEASE " + name);
    } else {
      c_.exec("ROLLBACK");
    }
  } catch (...) {
    // The engine may have rolled back already (for example after a busy error).
  }
}

// A second call does nothing, since open_ is already cleared; a group commit may block until the
// whole batch commits.
void Transaction::commit() {
  if (!open_) return;
  open_ = false;
  if (mode_ == Mode::Group) {
    finish(true);
  } else if (mode_ == Mode::Nested) {
    --c_.depth_;
    c_.exec("RELEASE vendra_nested_" + std::to_string(c_.depth_));
  } else {
    c_.exec("COMMIT");
  }
}

// Ends this writer's part, then either hands the connection to the next
// writer and waits for the shared commit, or commits for the whole group.
void Transaction::finish(bool keep) {
  using Failure = Database::Group::Failure;
  auto& g = *c_.db_->group_;
  sqlite3* h = c_.slot_->h;
  std::string failed;
  // Releasing the savepoint merges this member's work into the shared transaction. If that fails,
  // the member is handled as a rollback and the message is thrown at the end.
  if (keep) {
    try {
      c_.exec("RELEASE vendra_writer");
    } catch (const std::exception& e) {
      keep = false;
      failed = e.what();
    }
  }
  if (!keep) {
    try {
      c_.exec("ROLLBACK TO vendra_writer");
      c_.exec("RELEASE vendra_writer");
    } catch (...) {
    }
  }
  // Some errors make SQLite roll back the whole transaction: the writers
  // already in it lost their work too.
  const bool lost = sqlite3_get_autocommit(h) != 0;
  // The Conn returns to its own connection; the shared COMMIT below runs on a separate Conn.
  c_.slot_ = c_.home_;
  c_.depth_ = 0;

  std::unique_lock lock(g.mu);
  const uint64_t mine = batch_;
  // Closes the batch for every member: it records any failure under the batch number, advances
  // batch so the next BEGIN opens a new one, and sets finished to wake waiters on done. It also
  // frees the connection.
  auto end_batch = [&](Failure f, const std::string& what) {
    if (f != Failure::None) g.fail(mine, f, what);
    g.open = false;
    g.members = 0;
    g.finished = mine;
    ++g.batch;
    g.busy = false;
    g.turn.notify_one();
    g.done.notify_all();
  };
  // When the engine has already rolled back, the batch ends as failed so every waiting member
  // rethrows. This member throws its own message, or a generic one if it meant to commit.
  if (lost) {
    end_batch(Failure::Other, "Transaction annulée par le moteur de base de données.");
    if (!failed.empty()) throw std::runtime_error(failed);
    if (keep) throw std::runtime_error("Transaction annulée par le moteur de base de données.");
    return;
  }
  // Hand-off: a writer waits and the group is below kMaxGroup, so the transaction stays open for
  // it. Example: A commits while B waits, so A sleeps. B then finishes with no one waiting, so B
  // commits both and wakes A.
  if (g.waiting > 0 && g.members < kMaxGroup) {
    g.busy = false;
    g.turn.notify_one();
    if (!keep) {
      if (!failed.empty()) throw std::runtime_error(failed);
      return;
    }
    g.done.wait(lock, [&] { return g.finished >= mine; });
    // Rethrows the failure recorded for this member's batch, if any.
    for (const auto& [b, f, what] : g.failures)
      if (b == mine) g.rethrow(f, what);
    return;
  }
  // The mutex is released during COMMIT, but busy stays true, so no other writer can take the
  // connection.
  lock.unlock();
  Failure f = Failure::None;
  std::string what;
  try {
    Conn writer(c_.db_, c_.db_->writer_.get(), c_.engine());
    writer.exec("COMMIT");
  } catch (const BusyError& e) {
    f = Failure::Busy;
    what = e.what();
  } catch (const std::exception& e) {
    f = Failure::Other;
    what = e.what();
  }
  // After a failed COMMIT that left the transaction open, it is rolled back so the next batch
  // starts outside any transaction.
  if (f != Failure::None && sqlite3_get_autocommit(h) == 0) sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
  lock.lock();
  end_batch(f, what);
  lock.unlock();
  if (!failed.empty()) throw std::runtime_error(failed);
  // Only a committing member rethrows the group's failure; one that was rolling back returns
  // normally.
  if (keep && f != Failure::None) g.rethrow(f, what);
}

// Wraps pool connection number slot; the destructor hands the number back to the pool.
Lease::Lease(Database& db, size_t slot) : db_(db), slot_(slot) {
  conn_ = std::make_unique<Conn>(&db, db.slots_[slot].get(), db.engine_);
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
  // Each connection is used by one thread at a time (leases, and the writer
  // handed over under the group's mutex): SQLite's per-call locking is pure
  // overhead. Ignored when the library is already initialised.
  static const int threading = sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
  (void)threading;
  std::string path = sqlite_path_of(url);
  // Double-quotes the path, putting a backslash before each inner quote, for the SOCI connection
  // string.
  std::string quoted = "\"";
  for (char ch : path) {
    if (ch == '"') quoted += '\\';
    quoted += ch;
  }
  quoted += '"';
  auto open = [&](bool first) {
    auto slot = std::make_unique<Slot>();
    slot->session = std::make_unique<soci::session>(soci::sqlite3, "db=" + quoted + " timeout=5");
    // The raw sqlite3 handle is taken from SOCI's backend so the SQLite path can call the C API
    // directly.
    slot->h = static_cast<soci::sqlite3_session_backend*>(slot->session->get_backend())->conn_;
    Conn c(this, slot.get(), engine_);
    c.exec("PRAGMA busy_timeout = 5000");
    if (first) c.query("PRAGMA journal_mode = WAL");
    c.exec("PRAGMA synchronous = FULL");
    // Foreign-key enforcement is a per-connection setting, so every connection sets it.
    c.exec("PRAGMA foreign_keys = ON");
    // Savepoint journals and sorts stay in memory: they are small, and a
    // file for each would cost system calls on every sale.
    c.exec("PRAGMA temp_store = MEMORY");
    return slot;
  };
  // slots_ holds the connections, and free_ lists the indexes of idle ones.
  for (size_t k = 0; k < pool_size; ++k) {
    slots_.push_back(open(k == 0));
    free_.push_back(k);
  }
  // The writer is opened apart from the pool and is used only by group transactions.
  writer_ = open(false);
  group_ = std::make_unique<Group>();
}

Database::~Database() = default;

Lease Database::lease() {
  std::unique_lock lock(mu_);
  // Blocks while every connection is leased, then takes the most recently returned one.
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
  // Notifies after unlocking, so the woken thread does not immediately block on the mutex.
  cv_.notify_one();
}

}  // namespace vendra::db
