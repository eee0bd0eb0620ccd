/*
 * Builds and runs the application. run creates the configuration context on a helper thread with a
 * large stack, builds the app with setup as its set-up hook, and enters the event loop. setup
 * registers the plug-ins and then takes one of two paths. It either records online mode with a
 * default BackendProcess, or finds a local backend, prepares its workspace, locates PHP, writes a
 * php.ini and starts the server. Each decision is traced through write_startup_log.
 */
#include "shell.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "backend.h"
#include "discovery.h"
#include "os.h"
#include "plugins.h"
#include "signing.h"
#include "startup_log.h"
#include "workspace.h"

namespace vendra::desktop {

Result<Context> create_context(const BuildSettings& settings) {
  Context context;
  AppConfig& c = context.config;
  c.product_name = kProductName;
  c.version = kVersion;
  // A null compiled-in setting becomes an empty string.
  c.identifier = settings.identifier ? settings.identifier : "";
  c.updater_endpoint = settings.updater_endpoint ? settings.updater_endpoint : "";
  c.updater_pubkey = settings.updater_pubkey ? settings.updater_pubkey : "";
  // Rejects an empty identifier or one containing a slash.
  if (c.identifier.empty() || c.identifier.find('/') != std::string::npos) {
    return Result<Context>::failure("identifiant d'application invalide « " + c.identifier + " »");
  }
  // The key is parsed only to fail early on a malformed setting, and the parsed value is
  // discarded. An empty key passes this check.
  if (!c.updater_pubkey.empty()) {
    auto key = signing::parse_public_key_setting(c.updater_pubkey);
    if (!key) return Result<Context>::failure(key.error());
  }
  return context;
}

Result<Done> setup(App& app) {
  // The plug-ins register in this order. The first failure stops set-up and is returned unchanged.
  for (auto reg : {register_log_plugin, register_updater_plugin, register_process_plugin}) {
    auto r = reg(app);
    if (!r) return r;
  }
  std::optional<fs::path> resource_folder;
  if (auto r = app.resource_dir()) resource_folder = clean_path(r.value());
  const std::optional<fs::path> none;

  // No data folder is known yet, so these lines reach only the temporary log.
  write_startup_log(none, "=== Démarrage de Vendra Desktop ===");
  std::optional<fs::path> executable_folder;
  if (auto exe = os::executable_path()) {
    fs::path cleaned = clean_path(*exe);
    write_startup_log(none, "Executable: " + quoted(cleaned));
    if (cleaned.has_parent_path()) executable_folder = clean_path(cleaned.parent_path());
  }
  write_startup_log(none, "Resource directory: " + quoted(resource_folder));

  std::optional<fs::path> backend_dir;
  // The cloud identifier never searches for a local backend and always ends in online mode.
  if (app.config().identifier != kCloudIdentifier) {
    backend_dir = find_backend_dir(resource_folder, executable_folder);
  }
  if (!backend_dir) {
    write_startup_log(none, "Aucun backend local détecté -> Mode Roruz en ligne.");
    // Online mode still registers a default BackendProcess, so later lookups of that type succeed.
    app.state().manage(std::make_shared<BackendProcess>());
    return Done{};
  }
  write_startup_log(none, "Backend directory trouvé: " + quoted(clean_path(*backend_dir)));

  std::optional<fs::path> data_folder;
  if (auto d = app.app_data_dir()) data_folder = d.value();
  // From here on, lines also go to the workspace's data folder log.
  Workspace ws = prepare_workspace(data_folder, *backend_dir);

  std::optional<std::string> home = os::env("HOME");
  // If the lossy text differs from the raw value, HOME held invalid UTF-8.
  if (home && lossy_text(fs::path(*home)) != *home) home.reset();  // not valid text: treated as unset
  fs::path php = find_php_executable(resource_folder, executable_folder, home);
  write_startup_log(ws.data_folder, "Binaire PHP détecté: " + quoted(clean_path(php)));

  PhpIni ini = write_php_ini(ws, php);
  start_backend_server(app.state(), ws, *backend_dir, php, ini.path, ini.extension_folder);
  return Done{};
}

namespace {

struct ContextJob {
  std::optional<Context> context;
};

// Runs on the helper thread. On failure it prints to stderr and ends the whole process with status
// 101 instead of returning.
void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  auto context = create_context(build_settings());
  if (!context) {
    std::fprintf(stderr, "le contexte d'application généré a échoué pendant sa création : %s\n",
                 context.error().c_str());
    std::fflush(stderr);
    std::exit(101);
  }
  job->context = std::move(context.value());
  return nullptr;
}

}  // namespace

void run() {
  Builder builder;
  builder.setup(setup);

  ContextJob job;
  pthread_attr_t attr;
  pthread_t thread;
  // 8 << 20 is 8,388,608 bytes of stack. A failure at any of the three steps is fatal.
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, 8 << 20) != 0 ||
      pthread_create(&thread, &attr, build_context, &job) != 0) {
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attr);
  // Joining before reading job.context guarantees the thread's write is complete. A failed build
  // never gets here, because the thread exits the process.
  pthread_join(thread, nullptr);

  auto app = builder.build(std::move(*job.context));
  if (!app) fatal("échec de la construction de l'application : " + app.error());
  // Every run event is passed to on_run_event together with the app's state store.
  app.value()->run([](App& a, RunEvent event) { on_run_event(a.state(), event); });
}

}  // namespace vendra::desktop
