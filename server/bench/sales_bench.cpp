// Figures for `make bench` (scripts/bench-sales.sh): sale posting under 8
// concurrent clients beside a plain SQLite program writing the same rows,
// GET /produits over 20,000 products, and the replay of 1,000 offline sales.
//
// usage: sales_bench <vendra-server> <work dir>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// Credentials the spawned server receives through its environment and the benchmark then uses for
// /api/login.
const char* kEmail = "bench@vendra.local";
const char* kPassword = "bench-password-1";
// 8 clients × 400 sales gives 3,200 timed posts; 20,000 products fill the server catalogue; 1,000
// sales make the offline batch.
constexpr int kClients = 8;
constexpr int kSalesPerClient = 400;
constexpr int kCatalogue = 20000;
constexpr int kReplay = 1000;

// Elapsed milliseconds as a double, taken from the monotonic steady_clock so wall-clock changes
// cannot skew timings.
double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Starts args[0] with args as its argv in a child process whose stdout and stderr append to log,
// and returns the child's pid without waiting.
pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
  // Flushed before fork so text still buffered in the parent is not written a second time by the
  // child.
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    // The child is killed if the benchmark dies first, so no server is left holding the port or
    // the database.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setenv("VENDRA_ADMIN_EMAIL", kEmail, 1);
    setenv("VENDRA_ADMIN_PASSWORD", kPassword, 1);
    setenv("VENDRA_PWHASH", "fast", 1);
    // Exit codes 126 (log not opened) and 127 (exec failed) are what run_to_end then reports as a
    // failure.
    if (!freopen(log.c_str(), "a", stdout)) _exit(126);
    dup2(fileno(stdout), 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Runs a command to completion. An abnormal end or a non-zero exit throws, naming args[1], the
// subcommand, and the log.
void run_to_end(const std::vector<std::string>& args, const std::string& log) {
  int st = 0;
  waitpid(spawn(args, log), &st, 0);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) throw std::runtime_error(args[1] + " failed, see " + log);
}

// Owns one SQLite connection, opened with a 5-second busy timeout, WAL journaling, full syncs and
// foreign keys; raw_rate's figures are measured under these settings.
struct Db {
  sqlite3* h = nullptr;
  explicit Db(const std::string& path) {
    if (sqlite3_open(path.c_str(), &h) != SQLITE_OK) throw std::runtime_error("cannot open " + path);
    sqlite3_busy_timeout(h, 5000);
    exec("PRAGMA journal_mode = WAL");
    exec("PRAGMA synchronous = FULL");
    exec("PRAGMA foreign_keys = ON");
  }
  ~Db() { sqlite3_close(h); }
  // Runs SQL without result rows and throws with SQLite's message and the statement text on any
  // error.
  void exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string e = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(e + " — " + sql);
    }
  }
  // First column of the first row as an integer; 0 when there is no row, and SQLite also reads a
  // NULL column as 0.
  long long scalar(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr);
    long long v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    return v;
  }
};

// A prepared statement tied to one Db; run() can be called again and again because it resets the
// statement after each use.
struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt(Db& db, const char* sql) {
    if (sqlite3_prepare_v2(db.h, sql, -1, &s, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db.h));
  }
  ~Stmt() { sqlite3_finalize(s); }
  // Binds the arguments to parameters 1, 2, 3… in order through the fold expression. It steps to
  // the end and returns the first column of the last row, or the connection's last insert rowid
  // when there is no row. For example, p.run(cat, nom, nom, ref, code, now, now) fills the seven ?
  // of the product insert and returns the id from RETURNING.
  template <class... A>
  long long run(A... args) {
    int k = 0;
    (bind(++k, args), ...);
    long long out = 0;
    bool row = false;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      out = sqlite3_column_int64(s, 0);
      row = true;
    }
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(s)));
    // An INSERT answers its new row id.
    if (!row) out = sqlite3_last_insert_rowid(sqlite3_db_handle(s));
    sqlite3_reset(s);
    return out;
  }
  void bind(int k, long long v) { sqlite3_bind_int64(s, k, v); }
  void bind(int k, int v) { sqlite3_bind_int64(s, k, v); }
  // SQLITE_TRANSIENT makes SQLite copy the text, so temporaries such as "BENCH-" + number may be
  // destroyed right after binding.
  void bind(int k, const char* v) { sqlite3_bind_text(s, k, v, -1, SQLITE_TRANSIENT); }
  void bind(int k, const std::string& v) { sqlite3_bind_text(s, k, v.c_str(), -1, SQLITE_TRANSIENT); }
};

// A catalogue of `n` products with a large stock in shop 1, written as the
// server writes creations (product, stock line, creation movement).
std::vector<long long> fill_catalogue(const std::string& db_path, int n) {
  Db db(db_path);
  // Products go into the default category of shop 1, which must already exist after migration.
  const long long cat = db.scalar("SELECT id FROM categories WHERE boutique_id = 1 AND est_defaut = 1");
  const std::string now = "2026-01-01T00:00:00.000Z";
  // One transaction for all n products, so 20,000 × 3 inserts commit once instead of once per row.
  db.exec("BEGIN");
  Stmt p(db,
         "INSERT INTO produits (compte_id, boutique_origine_id, categorie_id, nom, nom_normalise, reference, code_barre, "
         "prix_achat, prix_vente, prix_detail, prix_master, created_at, updated_at) VALUES (1, 1, ?, ?, ?, ?, ?, 700, "
         "1000, 1000, 900, ?, ?) RETURNING id");
  Stmt s(db,
         "INSERT INTO stock_lignes (produit_id, boutique_id, quantite_milli, valeur_stock, prix_achat, prix_vente, "
         "date_reapprovisionnement, created_at, updated_at) VALUES (?, 1, 1000000000, 700000000, 700, 1000, "
         "'2026-01-01', ?, ?) RETURNING id");
  Stmt m(db,
         "INSERT INTO mouvements_stock (boutique_id, produit_id, stock_ligne_id, nature, quantite_milli, valeur, "
         "prix_achat_unitaire, description, jour, created_at) VALUES (1, ?, ?, 'creation', 1000000000, 700000000, 700, "
         "'Création du produit', '2026-01-01', ?)");
  std::vector<long long> ids;
  for (int k = 0; k < n; ++k) {
    std::string nom = "Article " + std::to_string(100000 + k);
    // Each product gets distinct text keys. For k = 5 the name is "Article 100005", the reference
    // "BENCH-5" and the barcode "3001000005".
    long long id = p.run(cat, nom, nom, "BENCH-" + std::to_string(k), "300" + std::to_string(1000000 + k), now, now);
    // The stock line holds 1,000,000 units (quantities are in thousandths), far more than the
    // 3,200 sales take from the first three products.
    long long line = s.run(id, now, now);
    // The movement references both the product and its new stock line, so the order product, line,
    // movement follows the foreign keys.
    m.run(id, line, now);
    ids.push_back(id);
  }
  db.exec("COMMIT");
  return ids;
}

// Body of a cash sale with one line per product id, each at quantity 1 and price 1000. The total
// is 1000 times the number of lines, so three ids give 3000.
json sale_record(const std::vector<long long>& ids) {
  json lines = json::array();
  for (long long id : ids)
    lines.push_back({{"produits", {{"id", id}}}, {"prix", 1000}, {"prix_vendu", 1000}, {"remise_unitaire", 0},
                     {"surplus_unitaire", 0}, {"quantite", 1}, {"montant", 1000}});
  return {{"produits", lines},        {"montant_total", 1000 * static_cast<long long>(ids.size())},
          {"date", "2026-01-01 08:00:00"}, {"remise", 0},          {"surplus", 0},
          {"client_nom", "ANONYME"},  {"client_numero", ""},       {"adresse", ""},
          {"type_paiement", "contant"}, {"moyen_paiement", "especes"}, {"montant_recu", 0},
          {"monnaie_rendue", 0},      {"montant_avance", 0},       {"is_proforma", false}};
}

// The rows of one 3-line cash sale, written by a plain SQLite program with
// prepared statements: counter, sale, lines, movements, stock lines, flow.
double raw_rate(const std::string& db_path, int sales) {
  Db db(db_path);
  std::vector<long long> lines;
  // Looks up the stock lines of products 1 to 3, relying on fill_catalogue(raw, 3) having produced
  // those ids in the freshly migrated raw database.
  for (int k = 1; k <= 3; ++k) lines.push_back(db.scalar("SELECT id FROM stock_lignes WHERE produit_id = " + std::to_string(k)));
  // BEGIN IMMEDIATE takes the write lock at the start of each sale rather than at its first write.
  Stmt begin(db, "BEGIN IMMEDIATE"), commit(db, "COMMIT");
  // Insert-if-missing, then increment, then read: the counter row exists from the first sale on,
  // and each sale reads the value its own increment produced.
  Stmt counter_init(db,
                    "INSERT INTO compteurs (boutique_id, type, annee, valeur) VALUES (1, 'FAC', 2026, 0) "
                    "ON CONFLICT (boutique_id, type, annee) DO NOTHING");
  Stmt counter_up(db, "UPDATE compteurs SET valeur = valeur + 1 WHERE boutique_id = 1 AND type = 'FAC' AND annee = 2026");
  Stmt counter(db, "SELECT valeur FROM compteurs WHERE boutique_id = 1 AND type = 'FAC' AND annee = 2026");
  Stmt line_read(db, "SELECT quantite_milli FROM stock_lignes WHERE id = ?");
  Stmt vente(db,
             "INSERT INTO ventes (boutique_id, utilisateur_id, client_nom, variante, statut, type_paiement, "
             "moyen_paiement, date_vente, jour, exercice, montant_brut, remise, surplus, montant_total, "
             "montant_total_initial, cout_achat, montant_restant, montant_recu, numero_facture, numero_bl, anomalies, "
             "created_at, updated_at) VALUES (1, 1, 'ANONYME', 'generique', 'payee', 'contant', 'especes', ?, "
             "'2026-01-01', 2026, 3000, 0, 0, 3000, 3000, 2100, 0, 3000, ?, ?, '[]', ?, ?)");
  Stmt detail(db,
              "INSERT INTO detail_ventes (vente_id, position, produit_id, quantite_milli, quantite_initiale_milli, "
              "prix_base, prix_unitaire, montant_total, remise, surplus, montant_paye, mode_tarif, prix_achat_unitaire, "
              "cout_achat, montant_paye_initial, cout_achat_initial, created_at, updated_at) VALUES (?, ?, ?, 1000, "
              "1000, 1000, 1000, 1000, 0, 0, 1000, 'detail', 700, 700, 1000, 700, ?, ?)");
  Stmt move(db,
            "INSERT INTO mouvements_stock (boutique_id, produit_id, stock_ligne_id, nature, quantite_milli, valeur, "
            "prix_achat_unitaire, prix_vente_unitaire, vente_id, detail_vente_id, description, utilisateur_id, jour, "
            "created_at) VALUES (1, ?, ?, 'vente', -1000, -700, 700, 1000, ?, ?, ?, 1, '2026-01-01', ?)");
  Stmt stock(db, "UPDATE stock_lignes SET quantite_milli = quantite_milli - 1000, valeur_stock = valeur_stock - 700, "
                 "updated_at = ? WHERE id = ?");
  Stmt flow(db,
            "INSERT INTO flux_tresorerie (boutique_id, jour, created_at, canal, source, source_id, vente_id, montant, "
            "utilisateur_id) VALUES (1, '2026-01-01', ?, 'especes', 'vente', ?, ?, 3000, 1)");
  const std::string now = "2026-01-01T08:00:00.000Z";
  auto t0 = Clock::now();
  for (int k = 0; k < sales; ++k) {
    begin.run();
    counter_init.run();
    counter_up.run();
    // n feeds both the invoice and the delivery-note numbers, so both grow by one per sale.
    long long n = counter.run();
    std::string numero = "FAC-2026-" + std::to_string(n);
    long long v = vente.run(now, numero, "BL-2026-" + std::to_string(n), now, now);
    for (int l = 0; l < 3; ++l) {
      // The quantity read is not used; the read only adds its cost to each sale.
      line_read.run(lines[l]);
      // Positions 0 to 2 go with products 1 to 3; the detail id d links the movement written next.
      long long d = detail.run(v, l, l + 1, now, now);
      move.run(l + 1, lines[l], v, d, "Vente " + numero, now);
      stock.run(now, lines[l]);
    }
    flow.run(now, v, v);
    commit.run();
  }
  // Sales per second: for example, 2,000 sales in 1.6 s give 1,250.
  return sales / (ms_since(t0) / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <vendra-server> <work dir>\n", argv[0]);
    return 2;
  }
  const std::string bin = argv[1], work = argv[2];
  // Two separate data folders: the server's, with the full catalogue, and one for the plain SQLite
  // run, which needs only three products.
  const std::string data = work + "/server", raw = work + "/raw";
  fs::create_directories(data);
  fs::create_directories(raw);
  const std::string log = work + "/server.log";
  // Both folders get their schema from the server's own migrate command, so both programs write
  // the same tables.
  run_to_end({bin, "migrate", "--data-dir", data}, log);
  run_to_end({bin, "migrate", "--data-dir", raw}, log);
  auto t_fill = Clock::now();
  std::vector<long long> ids = fill_catalogue(data + "/database.sqlite", kCatalogue);
  fill_catalogue(raw + "/database.sqlite", 3);
  std::printf("catalogue: %d products written in %.0f ms\n", kCatalogue, ms_since(t_fill));

  // A port in 18000–19999 derived from the pid; for example, pid 12345 gives 18345.
  const int port = 18000 + getpid() % 2000;
  pid_t server = spawn({bin, "serve", "--data-dir", data, "--listen", "127.0.0.1:" + std::to_string(port)}, log);
  httplib::Client probe("127.0.0.1", port);
  bool up = false;
  // Polls the health route up to 200 times, 25 ms apart, giving the server about 5 seconds to
  // start.
  for (int i = 0; i < 200 && !up; ++i) {
    if (auto r = probe.Get("/api/health"); r && r->status == 200) up = true;
    else std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (!up) throw std::runtime_error("server did not start, see " + log);
  auto login = probe.Post("/api/login", json{{"email", kEmail}, {"password", kPassword}}.dump(), "application/json");
  if (!login || login->status != 200) throw std::runtime_error("login failed");
  const std::string token = json::parse(login->body)["access_token"];
  // Every later request carries this bearer token and selects shop 1 through X-Boutique-Id.
  const httplib::Headers auth = {{"Authorization", "Bearer " + token}, {"X-Boutique-Id", "1"}};
  int status = 0;

  // ---- sale posting: 8 clients, 3-line cash sales ----
  const json record = sale_record({ids[0], ids[1], ids[2]});
  // All clients post the same body, built once, selling one unit of each of the first three
  // catalogue products.
  const std::string body = record.dump();
  // One latency vector per client, each touched only by its own thread, so no locking is needed;
  // failures are counted atomically.
  std::vector<std::vector<double>> lat(kClients);
  std::atomic<int> failures{0};
  auto t0 = Clock::now();
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      httplib::Client cli("127.0.0.1", port);
      cli.set_keep_alive(true);
      // The client writes headers and body separately: without this, Nagle
      // waits on the server's delayed ACK and every sale pays about 40 ms.
      cli.set_tcp_nodelay(true);
      for (int k = 0; k < kSalesPerClient; ++k) {
        auto s = Clock::now();
        auto r = cli.Post("/api/ventes", auth, body, "application/json");
        lat[c].push_back(ms_since(s));
        // Only a 201 counts as success; a missing response counts as a failure too.
        if (!r || r->status != 201) ++failures;
      }
    });
  for (auto& t : clients) t.join();
  const double wall = ms_since(t0) / 1000.0;
  std::vector<double> all;
  for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  // Percentiles by index into the sorted list: with 3,200 samples, p99 is all[3168] and p50 is
  // all[1600].
  const double rate = all.size() / wall, p99 = all[all.size() * 99 / 100], p50 = all[all.size() / 2];
  // The plain program runs after the client threads finish, on its own database, so it does not
  // compete with the posting.
  const double raw_sales = raw_rate(raw + "/database.sqlite", 2000);
  std::printf("sale posting (3 lines, %d clients, %zu sales): %.0f sales/s, p50 %.2f ms, p99 %.2f ms, %d failed\n",
              kClients, all.size(), rate, p50, p99, failures.load());
  std::printf("plain SQLite program, same rows, one writer: %.0f sales/s -> server at %.0f %% of it\n", raw_sales,
              100.0 * rate / raw_sales);
  std::printf("  targets: >= 1000 sales/s %s, p99 < 20 ms %s, >= 40 %% of raw %s\n", rate >= 1000 ? "met" : "MISSED",
              p99 < 20 ? "met" : "MISSED", rate >= 0.4 * raw_sales ? "met" : "MISSED");
  // Failed posts set exit status 1; missed targets only print MISSED.
  if (failures) status = 1;

  // ---- GET /produits over the catalogue ----
  httplib::Client cli("127.0.0.1", port);
  cli.set_keep_alive(true);
  cli.set_tcp_nodelay(true);
  std::vector<double> reads;
  size_t listed = 0;
  // 15 timed reads; the array length of the first answer gives the number of products listed.
  for (int k = 0; k < 15; ++k) {
    auto s = Clock::now();
    auto r = cli.Get("/api/produits", auth);
    reads.push_back(ms_since(s));
    if (!r || r->status != 200) {
      status = 1;
      break;
    }
    if (k == 0) listed = json::parse(r->body).size();
  }
  // With all 15 reads, the median is reads[7] after sorting.
  std::sort(reads.begin(), reads.end());
  std::printf("GET /produits (%zu products): median %.1f ms, worst %.1f ms (target < 150 ms %s)\n", listed,
              reads[reads.size() / 2], reads.back(), reads[reads.size() / 2] < 150 ? "met" : "MISSED");

  // ---- offline replay: 1,000 queued sales, twice ----
  json queue = json::array();
  // Each queued sale uses three products from separate ranges, 10–59, 100–149 and 200–249, and
  // carries a unique offline_id; for k = 57 they are ids[17], ids[107] and ids[207].
  for (int k = 0; k < kReplay; ++k) {
    json v = sale_record({ids[10 + k % 50], ids[100 + k % 50], ids[200 + k % 50]});
    v["offline_id"] = "off_bench_" + std::to_string(k);
    v["boutique_id"] = 1;
    v["created_offline_at"] = "2026-01-01T09:00:00.000Z";
    queue.push_back(v);
  }
  const std::string batch = json{{"ventes", queue}}.dump();
  // One request carries all 1,000 sales, so the read timeout is raised to 60 s.
  cli.set_read_timeout(60, 0);
  auto t1 = Clock::now();
  auto r1 = cli.Post("/api/ventes/sync-offline", auth, batch, "application/json");
  const double first = ms_since(t1);
  auto t2 = Clock::now();
  // The same batch again; the check below expects every sale in this answer to be flagged doublon.
  auto r2 = cli.Post("/api/ventes/sync-offline", auth, batch, "application/json");
  const double second = ms_since(t2);
  size_t synced = 0, doubles = 0;
  if (r1 && r1->status == 200) synced = json::parse(r1->body)["synced"].size();
  if (r2 && r2->status == 200) {
    const json again = json::parse(r2->body);
    for (const auto& s : again["synced"]) doubles += s["doublon"].get<bool>() ? 1 : 0;
  }
  // The server is stopped and waited for before its database file is opened here for counting.
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  Db db(data + "/database.sqlite");
  const long long stored = db.scalar("SELECT COUNT(*) FROM ventes WHERE offline_id LIKE 'off_bench_%'");
  const long long moves = db.scalar(
      "SELECT COUNT(*) FROM mouvements_stock m JOIN ventes v ON v.id = m.vente_id WHERE v.offline_id LIKE 'off_bench_%'");
  // Exactly once means: 1,000 synced the first time, all 1,000 answered as duplicates the second
  // time, 1,000 stored sales, and 3,000 stock movements, three per sale.
  const bool once = synced == kReplay && doubles == kReplay && stored == kReplay && moves == 3 * kReplay;
  std::printf("offline replay of %d sales: %.0f ms (target < 3000 ms %s); replayed again: %.0f ms, %zu answered as "
              "already imported; stored once: %s (%lld sales, %lld movements)\n",
              kReplay, first, first < 3000 ? "met" : "MISSED", second, doubles, once ? "yes" : "NO", stored, moves);
  if (!once) {
    // On a mismatch, both HTTP statuses (0 for no response) and the start of the second answer are
    // printed.
    std::printf("  replay answers: first %d, second %d\n", r1 ? r1->status : 0, r2 ? r2->status : 0);
    if (r2) std::printf("  %s\n", r2->body.substr(0, 300).c_str());
    status = 1;
  }
  return status;
}
