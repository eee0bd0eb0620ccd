/*
 * Builds per-account SQL dumps from a registry of exported tables and serves them over two admin
 * routes. Domains append tables through add_table under a mutex, and dump_account copies that list
 * under the same lock before querying. For each table, dump_account selects the account's rows
 * with the table's filter and writes one INSERT per row, with masked columns written as '!'. It
 * then puts a commented header with per-table counts before the inserts and wraps them in
 * BEGIN/COMMIT. stats builds a dump only to measure it, while download logs the export and sends
 * the text as a file.
 */
#include "backup/backup.h"

#include <cstdio>
#include <mutex>

#include "db/audit.h"
#include "db/migrate.h"
#include "util/time.h"

namespace vendra::backup {

using nlohmann::json;

namespace {

// A function-local static, so the mutex exists on first use whichever caller reaches add_table
// first.
std::mutex& tables_mutex() {
  static std::mutex m;
  return m;
}

// Seed list that add_table appends to, so domain tables come after these; compteurs has no account
// column and is reached through the account's shops, and utilisateurs hides password_hash.
std::vector<ExportedTable>& tables() {
  static std::vector<ExportedTable> t = {
      {"comptes", "id = ?", {}},
      {"natures", "compte_id = ?", {}},
      {"boutiques", "compte_id = ?", {}},
      {"utilisateurs", "compte_id = ?", {"password_hash"}},
      {"compteurs", "boutique_id IN (SELECT id FROM boutiques WHERE compte_id = ?)", {}},
      {"audit", "compte_id = ?", {}},
      {"sauvegardes", "compte_id = ?", {}},
  };
  return t;
}

// Renders a value as an SQL literal: NULL, integers as digits, doubles with 17 significant digits
// so they read back unchanged, and strings quoted with each apostrophe doubled, e.g. O'Neil
// becomes 'O''Neil'.
std::string literal(const db::Value& v) {
  if (std::holds_alternative<std::monostate>(v)) return "NULL";
  if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&v)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", *d);
    return buf;
  }
  std::string out = "'";
  for (char ch : std::get<std::string>(v)) {
    if (ch == '\'') out += '\'';
    out += ch;
  }
  return out + "'";
}

// Builds the full dump to report its size in MiB, rounded to two decimals through text, e.g.
// 1572864 bytes gives "1.50", then 1.5.
void stats(http::Ctx& ctx) {
  Dump d = dump_account(ctx.db, ctx.compte());
  char size[32];
  std::snprintf(size, sizeof size, "%.2f", static_cast<double>(d.text.size()) / 1048576.0);
  ctx.json(200, {{"database", ctx.db.engine() == db::Engine::Sqlite ? "vendra — SQLite" : "vendra — PostgreSQL"},
                 {"table_count", d.tables},
                 {"size_mb", std::stod(size)},
                 {"total_rows", d.rows}});
}

// The dump is built before the sauvegardes row is inserted, so that row never appears in the file
// it describes.
void download(http::Ctx& ctx) {
  const int64_t compte = ctx.compte();
  Dump d = dump_account(ctx.db, compte);
  ctx.db.exec(
      "INSERT INTO sauvegardes (compte_id, utilisateur_id, tables, lignes, octets, created_at) VALUES (?, ?, ?, ?, ?, ?)",
      {compte, ctx.caller().id, d.tables, d.rows, static_cast<int64_t>(d.text.size()), util::now_iso()});
  db::audit(ctx.db, compte, std::nullopt, ctx.caller().id, "sauvegarde", "compte", compte,
            {{"lignes", d.rows}, {"octets", d.text.size()}});
  ctx.res.status = 200;
  ctx.res.set_header("Content-Disposition",
                     "attachment; filename=\"backup_vendra_" + util::today_utc() + ".sql\"");
  ctx.res.set_content(std::move(d.text), "text/plain; charset=utf-8");
}

}  // namespace

void add_table(ExportedTable t) {
  std::lock_guard lock(tables_mutex());
  // Routes may be built more than once in a process; a table is dumped once.
  for (const auto& known : tables())
    if (known.table == t.table) return;
  tables().push_back(std::move(t));
}

// The registry is copied under the lock so the queries below run without holding the mutex.
Dump dump_account(db::Conn& c, int64_t compte_id) {
  std::vector<ExportedTable> list;
  {
    std::lock_guard lock(tables_mutex());
    list = tables();
  }
  auto account = c.one("SELECT nom FROM comptes WHERE id = ?", {compte_id});
  std::string inserts;
  std::string counts;
  Dump d;
  for (const auto& t : list) {
    // Only the account id is bound; the table name and filter are concatenated, and each filter
    // must carry exactly one placeholder. ORDER BY 1 sorts on the first column.
    auto rows = c.query("SELECT * FROM " + t.table + " WHERE " + t.where + " ORDER BY 1", {compte_id});
    ++d.tables;
    d.rows += static_cast<int64_t>(rows.size());
    counts += "--   " + t.table + ": " + std::to_string(rows.size()) + "\n";
    for (const auto& r : rows) {
      std::string cols, vals;
      for (size_t k = 0; k < r.names().size(); ++k) {
        const std::string& name = r.names()[k];
        bool masked = false;
        for (const auto& m : t.masked) masked = masked || m == name;
        cols += (k ? ", " : "") + name;
        vals += (k ? ", " : "") + (masked ? std::string("'!'") : literal(r.values()[k]));
      }
      inserts += "INSERT INTO " + t.table + " (" + cols + ") VALUES (" + vals + ");\n";
    }
  }
  // The header is written after the loop because the per-table counts are known only then.
  d.text = "-- vendra backup\n";
  d.text += "-- compte: " + std::to_string(compte_id) + " " + (account ? account->s("nom") : "") + "\n";
  d.text += "-- date (UTC): " + util::now_iso() + "\n";
  d.text += std::string("-- moteur: ") + (c.engine() == db::Engine::Sqlite ? "sqlite" : "postgresql") + "\n";
  d.text += "-- version du schéma: " + std::to_string(db::schema_version(c)) + "\n";
  d.text += "-- lignes par table:\n" + counts;
  d.text += "BEGIN;\n" + inserts + "COMMIT;\n";
  return d;
}

// Download is flagged as writing because its handler inserts a sauvegardes row and an audit entry.
void routes(http::Router& r) {
  r.get("/backup/stats", http::rule(auth::kAdmins), stats);
  http::Rule write = http::rule(auth::kAdmins);
  write.writes = true;
  r.get("/backup/download", write, download);
}

}  // namespace vendra::backup
