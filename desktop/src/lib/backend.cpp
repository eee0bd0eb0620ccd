#include "backend.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "logging.h"
#include "os.h"
#include "startup_log.h"

namespace vendra::desktop {
namespace {

bool blank(std::string_view s) {
  // An empty string counts as blank.
  return s.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

std::vector<std::string> php_prefix(const fs::path& ini_path,
                                    const std::optional<fs::path>& ext_folder) {
  // Arguments come first: -c selects the ini file, and -d points extension_dir at the bundled
  // extensions when there are any.
  std::vector<std::string> args{"-c", clean_path(ini_path).native()};
  if (ext_folder) {
    args.push_back("-d");
    args.push_back("extension_dir=" + ext_folder->native());
  }
  return args;
}

// Takes its arguments by value because it runs on a detached thread that outlives the caller's
// locals.
void run_init_command(Command cmd, fs::path data_folder) {
  const std::optional<fs::path> log_to = data_folder;
  RunOutcome outcome = run_to_completion(cmd);
  if (!outcome.completed) {
    write_startup_log(log_to, "Erreur lors du lancement de artisan: " +
                                  os::describe_os_error(outcome.error));
    return;
  }
  const Completed& done = *outcome.completed;
  write_startup_log(log_to,
                    "Statut vendra:init-standalone: " + describe_exit_status(done.status));
  fs::path as_text_out(done.out), as_text_err(done.err);
  std::string out = lossy_text(as_text_out);
  std::string err = lossy_text(as_text_err);
  if (!blank(out)) write_startup_log(log_to, "init stdout:\n" + out);
  if (!blank(err)) write_startup_log(log_to, "init stderr:\n" + err);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> backend_environment(
    const Workspace& ws, const fs::path& php_executable,
    const std::optional<std::string>& inherited_path) {
  std::vector<std::pair<std::string, std::string>> env;
  env.emplace_back("PHPRC", lossy_text(ws.data_folder));
  std::string php_folder = lossy_text(clean_path(php_executable.parent_path()));
  if (!php_folder.empty()) {
    // Puts the PHP folder first so the child finds that php before any inherited one. With no
    // inherited PATH, only the PHP folder is used.
    env.emplace_back("PATH", inherited_path ? php_folder + ":" + *inherited_path : php_folder);
  }
  env.emplace_back("DB_CONNECTION", "sqlite");
  env.emplace_back("DB_DATABASE", lossy_text(ws.database));
  env.emplace_back("LARAVEL_STORAGE_PATH", lossy_text(ws.storage));
  env.emplace_back("APP_PACKAGES_CACHE", lossy_text(clean_path(ws.cache / "packages.php")));
  env.emplace_back("APP_SERVICES_CACHE", lossy_text(clean_path(ws.cache / "services.php")));
  env.emplace_back("APP_CONFIG_CACHE", lossy_text(clean_path(ws.cache / "config.php")));
  env.emplace_back("APP_ROUTES_CACHE", lossy_text(clean_path(ws.cache / "routes.php")));
  env.emplace_back("APP_EVENTS_CACHE", lossy_text(clean_path(ws.cache / "events.php")));
  env.emplace_back("APP_ENV", "production");
  env.emplace_back("APP_DEBUG", "false");
  env.emplace_back("CACHE_DRIVER", "file");
  env.emplace_back("SESSION_DRIVER", "file");
  return env;
}

Command server_command(const Workspace& ws, const fs::path& backend_dir,
                       const fs::path& php_executable, const fs::path& ini_path,
                       const std::optional<fs::path>& ext_folder,
                       const std::optional<std::string>& inherited_path) {
  Command cmd{php_executable, php_prefix(ini_path, ext_folder), backend_dir,
              backend_environment(ws, php_executable, inherited_path)};
  // "-t public" serves the public folder as document root, and server.php is added as the router
  // script only when it exists.
  for (const char* a : {"-S", "127.0.0.1:8001", "-t", "public"}) cmd.args.push_back(a);
  if (os::exists(backend_dir / "server.php")) cmd.args.push_back("server.php");
  return cmd;
}

Command init_command(const Workspace& ws, const fs::path& backend_dir,
                     const fs::path& php_executable, const fs::path& ini_path,
                     const std::optional<fs::path>& ext_folder,
                     const std::optional<std::string>& inherited_path) {
  Command cmd{php_executable, php_prefix(ini_path, ext_folder), backend_dir,
              backend_environment(ws, php_executable, inherited_path)};
  // Shares the server's interpreter, ini and environment, so init and server see the same database
  // and cache paths.
  cmd.args.push_back("artisan");
  cmd.args.push_back("vendra:init-standalone");
  return cmd;
}

bool wait_for_backend(std::uint16_t port, int attempts, std::chrono::milliseconds interval) {
  for (int i = 0; i < attempts; ++i) {
    // Each attempt opens a fresh socket, and it is closed whether or not the connect succeeded.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(port);
      ::inet_pton(AF_INET, kBackendHost, &addr.sin_addr);
      bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      ::close(fd);
      if (ok) return true;
    }
    // Also sleeps after the last failed attempt, so a total failure takes at least attempts times
    // interval.
    std::this_thread::sleep_for(interval);
  }
  return false;
}

void start_backend_server(StateStore& state, const Workspace& ws, const fs::path& backend_dir,
                          const fs::path& php_executable, const fs::path& ini_path,
                          const std::optional<fs::path>& ext_folder) {
  const std::optional<fs::path> log_to = ws.data_folder;
  const std::optional<std::string> path_var = os::env("PATH");
  Command server = server_command(ws, backend_dir, php_executable, ini_path, ext_folder, path_var);
  SpawnOutcome launched =
      spawn(server, ws.logs / "php_server_out.log", ws.logs / "php_server_err.log");
  // A failed spawn still registers a BackendProcess without setting child, so later lookups find
  // the type.
  if (launched.pid <= 0) {
    write_startup_log(log_to, "ERREUR: Impossible de lancer le serveur PHP: " +
                                  os::describe_os_error(launched.error));
    state.manage(std::make_shared<BackendProcess>());
  } else {
    write_startup_log(log_to, "Serveur PHP démarré sur 127.0.0.1:8001 (PID: " +
                                  std::to_string(launched.pid) + ")");
    auto process = std::make_shared<BackendProcess>();
    process->child = launched.pid;
    state.manage(process);
    // Uses the header's default attempts and interval.
    if (wait_for_backend()) {
      write_startup_log(log_to, "Serveur PHP écoute avec succès sur 127.0.0.1:8001.");
    } else {
      write_startup_log(log_to,
                        "Avertissement: Le serveur PHP ne répond pas encore sur 127.0.0.1:8001 "
                        "après 3s.");
      auto errors = os::read_file(ws.logs / "php_server_err.log");
      if (errors) {
        // Read as UTF-8: text that is not valid UTF-8 is not logged.
        std::string text = lossy_text(fs::path(*errors));
        // Logs only when the text came back unchanged from lossy_text and is not blank.
        if (text == *errors && !blank(text)) {
          write_startup_log(log_to, "Erreurs serveur PHP:\n" + text);
        }
      }
    }
  }
  // Init runs whether or not the server started or answered.
  Command init = init_command(ws, backend_dir, php_executable, ini_path, ext_folder, path_var);
  try {
    std::thread(run_init_command, std::move(init), ws.data_folder).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "impossible de créer le thread d'initialisation : %s\n", e.what());
    // A thread that cannot be created ends the process at once.
    std::abort();
  }
}

void on_run_event(StateStore& state, RunEvent event) {
  // Only ExitRequested stops the server. Ready and Exit are ignored.
  if (event != RunEvent::ExitRequested) return;
  auto process = state.try_get<BackendProcess>();
  if (!process) return;
  std::lock_guard lock(process->mutex);
  // exchange under the mutex empties child, so a second call finds nothing and never signals the
  // same pid twice.
  std::optional<pid_t> child = std::exchange(process->child, std::nullopt);
  if (!child) return;
  logging::info("app_lib", "Arrêt du serveur PHP embarqué...");
  kill_and_reap(*child);
}

}  // namespace vendra::desktop
