// vendra-server: `serve` (default), `migrate`, `seed-demo`.
#include <pthread.h>
#include <signal.h>
#include <sodium.h>
#include <spdlog/spdlog.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "app/bootstrap.h"
#include "app/routes.h"
#include "app/settings.h"
#include "db/database.h"
#include "db/migrate.h"
#include "http/server.h"
#include "util/text.h"

namespace fs = std::filesystem;
using namespace vendra;

namespace {

bool parse_listen(const std::string& listen, Settings& s) {
  size_t colon = listen.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  try {
    size_t used = 0;
    int port = std::stoi(listen.substr(colon + 1), &used);
    // The whole remainder must be digits: "host:80x" leaves `used` short and fails. std::stoi
    // throwing on "host:" is caught below.
    if (used != listen.size() - colon - 1 || port <= 0 || port > 65535) return false;
    s.listen_host = listen.substr(0, colon);
    s.listen_port = port;
    return true;
  } catch (...) {
    return false;
  }
}

int serve(Settings& s, db::Database& database) {
  // Signals are taken by one thread so the server stops between requests.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // The mask is set before any thread starts, so the server threads inherit it and only sigwait in
  // the waiter receives SIGINT or SIGTERM.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  http::Router router = build_router();
  http::ApiServer server(s, database, router);
  // On a bind failure the waiter was never started, so returning here leaves no thread to join.
  if (!server.bind()) return 1;
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&set, &sig);
    spdlog::info("Arrêt demandé : fin des requêtes en cours…");
    server.stop();
  });
  std::cout << "vendra-server à l'écoute sur http://" << s.listen_host << ":" << s.listen_port << std::endl;
  bool ok = server.run();
  // Wake the waiter when the server stopped by itself.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  spdlog::info("vendra-server arrêté.");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come first: request ids and picture names use libsodium's random source.
  if (sodium_init() < 0) {
    std::cerr << "libsodium indisponible\n";
    return 1;
  }
  Settings s;
  std::string listen = "127.0.0.1:8001";
  CLI::App app{"vendra-server — serveur de boutique Vendra (API JSON et client web)"};
  // Options written after a subcommand still reach the top-level options.
  app.fallthrough();
  app.add_option("--listen", listen, "Adresse d'écoute hôte:port")->envname("VENDRA_LISTEN")->capture_default_str();
  app.add_option("--data-dir", s.data_dir, "Dossier des données (base SQLite, images)")
      ->envname("VENDRA_DATA_DIR")
      ->capture_default_str();
  app.add_option("--database", s.database, "Base : sqlite:///chemin.sqlite (défaut : {data-dir}/database.sqlite)")
      ->envname("VENDRA_DATABASE");
  app.add_option("--storage-dir", s.storage_dir, "Dossier des images (défaut : {data-dir}/storage)")
      ->envname("VENDRA_STORAGE_DIR");
  app.add_option("--public-base-url", s.public_base_url, "Adresse publique pour les URL d'images")
      ->envname("VENDRA_PUBLIC_BASE_URL");
  app.add_option("--allowed-origin", s.cors_origins, "Origine CORS autorisée en plus de app://localhost (répétable)");
  app.add_option("--token-idle-hours", s.token_idle_hours, "Inactivité maximale d'un jeton (heures)")
      ->envname("VENDRA_TOKEN_IDLE_HOURS")
      ->check(CLI::Range(1, 24 * 365))
      ->capture_default_str();
  app.add_option("--token-max-days", s.token_max_days, "Durée de vie maximale d'un jeton (jours)")
      ->envname("VENDRA_TOKEN_MAX_DAYS")
      ->check(CLI::Range(1, 365))
      ->capture_default_str();
  app.add_option("--body-limit-mb", s.body_limit_mb, "Taille maximale d'un corps de requête (Mio)")
      ->envname("VENDRA_BODY_LIMIT_MB")
      ->check(CLI::Range(1, 512))
      ->capture_default_str();
  app.add_option("--threads", s.threads, "Fils de traitement des requêtes")
      ->envname("VENDRA_THREADS")
      ->check(CLI::Range(1, 256))
      ->capture_default_str();
  app.add_option("--max-connections", s.max_connections, "Connexions clientes servies en même temps")
      ->envname("VENDRA_MAX_CONNECTIONS")
      ->check(CLI::Range(1, 4096))
      ->capture_default_str();
  auto* serve_cmd = app.add_subcommand("serve", "Sert l'API et le client (par défaut)");
  auto* migrate_cmd = app.add_subcommand("migrate", "Applique les migrations puis s'arrête");
  auto* seed_cmd = app.add_subcommand("seed-demo", "Ajoute les données de démonstration (idempotent)");
  // Zero or one subcommand; with none, the code falls through to serving, as with `serve`.
  app.require_subcommand(0, 1);
  CLI11_PARSE(app, argc, argv);
  (void)serve_cmd;

  if (!parse_listen(listen, s)) {
    std::cerr << "Adresse d'écoute invalide : " << listen << " (attendu hôte:port)\n";
    return 2;
  }
  if (const char* extra = std::getenv("VENDRA_CORS_ORIGINS")) {
    std::string list = extra;
    size_t start = 0;
    // Comma-separated, trimmed, with empty items dropped: "a, ,b" adds a and b after any
    // --allowed-origin values. An empty variable adds nothing.
    while (start <= list.size()) {
      size_t end = list.find(',', start);
      if (end == std::string::npos) end = list.size();
      std::string o = util::trim(list.substr(start, end - start));
      if (!o.empty()) s.cors_origins.push_back(o);
      start = end + 1;
    }
  }
  spdlog::set_pattern("%Y-%m-%dT%H:%M:%S.%e %^%l%$ %v");

  try {
    fs::create_directories(s.data_dir);
    // Made absolute after creation, so the default storage and database paths built below are
    // absolute too.
    s.data_dir = fs::absolute(s.data_dir).lexically_normal().string();
    if (s.storage_dir.empty()) s.storage_dir = (fs::path(s.data_dir) / "storage").string();
    fs::create_directories(s.storage_dir);
    if (s.database.empty()) s.database = "sqlite://" + (fs::path(s.data_dir) / "database.sqlite").string();
    // The pool holds threads + 1 connections; --threads 8 gives 9.
    db::Database database(s.database, static_cast<size_t>(s.threads) + 1);
    {
      db::Lease c = database.lease();
      // Migrations run before every command, including seed-demo and migrate.
      auto applied = db::migrate(*c);
      if (!applied.empty()) spdlog::info("Migrations appliquées : {} (version {})", applied.size(), applied.back());
      if (*seed_cmd) {
        // seed-demo returns before ensure_platform, while migrate returns after it.
        seed_demo(*c, std::cout);
        return 0;
      }
      ensure_platform(*c, std::cout);
      if (*migrate_cmd) return 0;
    }
    return serve(s, database);
  } catch (const std::exception& e) {
    std::cerr << "vendra-server : " << e.what() << "\n";
    return 1;
  }
}
