// The real shell executables under a virtual display (see CMakeLists.txt:
// run through xvfb-run with compositing off). Each test gives the shell fresh
// HOME, TMPDIR and XDG_DATA_HOME folders.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "test_support.h"

// Read to copy the test runner's environment into each launched shell.
extern char** environ;

namespace vendra::desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::messages;
using testing::put;
using testing::slurp;
using testing::TempDir;
using testing::wait_until;

// Runs cmd through popen and returns everything it wrote to stdout. It returns an empty string
// when popen fails and ignores the exit status.
std::string run_capture(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Fresh home, temp and data folders inside one TempDir, so each test starts with no stored state.
struct Sandbox {
  TempDir root;
  fs::path home = root / "home";
  fs::path tmp = root / "tmp";
  fs::path data = root / "data";
  Sandbox() {
    for (const auto& d : {home, tmp, data}) fs::create_directories(d);
  }
};

// One run of a shell executable; stopped (SIGTERM, the exit request) at scope end.
class Shell {
 public:
  // The counter is incremented by out_ and read by err_. Declaration order guarantees that
  // sequence, so both files of one run share a number and two shells in one sandbox never share
  // files.
  Shell(const fs::path& exe, const Sandbox& box, std::vector<std::string> extra_env = {})
      : out_(box.root / ("stdout-" + std::to_string(++runs_))),
        err_(box.root / ("stderr-" + std::to_string(runs_))) {
    std::vector<std::string> env;
    // These variables and every VENDRA_ variable from the runner are dropped. The shell then sees
    // only the sandbox folders and the hooks passed in extra_env.
    const std::set<std::string> replaced{"HOME", "TMPDIR", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                         "XDG_CONFIG_HOME"};
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      // An entry without '=' keeps its whole text as the key.
      std::string key = entry.substr(0, entry.find('='));
      if (!replaced.count(key) && !key.starts_with("VENDRA_")) env.push_back(entry);
    }
    env.push_back("HOME=" + box.home.native());
    env.push_back("TMPDIR=" + box.tmp.native());
    env.push_back("XDG_DATA_HOME=" + box.data.native());
    env.push_back("XDG_CACHE_HOME=" + (box.home / ".cache").native());
    env.push_back("XDG_CONFIG_HOME=" + (box.home / ".config").native());
    // Test-specific variables go last, after the sandbox folders.
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string program = exe.native();
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Each run's outputs are truncated, so out() and err() read only that run.
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The shell runs from the sandbox root rather than the test runner's folder.
    posix_spawn_file_actions_addchdir_np(&actions, box.root.path().c_str());
    // On failure pid_ stays -1. stop and wait_exit then return the stored status without waiting,
    // and the tests' pid() assertion reports the failure.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Shell() { stop(); }

  std::string out() const { return slurp(out_); }
  std::string err() const { return slurp(err_); }
  pid_t pid() const { return pid_; }

  // The exit request; returns the wait status (-1 when it had to be killed).
  int stop() {
    // The shell was never started or has already been waited for, so the last status is returned.
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    return wait_exit();
  }
  int wait_exit(std::chrono::seconds timeout = std::chrono::seconds(20)) {
    if (pid_ <= 0) return status_;
    // Polls waitpid with WNOHANG until the process ends or the timeout, 20 s by default, runs out.
    bool ended = wait_until([&] { return waitpid(pid_, &status_, WNOHANG) == pid_; },
                            std::chrono::milliseconds(timeout));
    if (!ended) {
      // On a hang the process is killed and reaped, and -1 replaces its status so callers can tell
      // a forced stop from a clean exit.
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      status_ = -1;
    }
    // Cleared so the destructor's stop never signals a pid the system may have reused.
    pid_ = -1;
    return status_;
  }

  // The JSON printed by the VENDRA_DESKTOP_EVAL hook.
  std::optional<json> eval_result() const {
    std::string text = out();
    auto at = text.find("VENDRA_EVAL_RESULT ");
    if (at == std::string::npos) return std::nullopt;
    auto end = text.find('\n', at);
    if (end == std::string::npos) return std::nullopt;
    // 19 is the length of "VENDRA_EVAL_RESULT ". Only the first marker counts, and a line without
    // its newline yet is treated as not printed.
    return json::parse(text.substr(at + 19, end - at - 19));
  }

 private:
  // One counter shared by all Shell objects in the test binary.
  static inline int runs_ = 0;
  fs::path out_, err_;
  pid_t pid_ = -1;
  int status_ = 0;
};

bool window_shown() {
  // xwininfo finds the window by title. "IsViewable" means it is mapped and visible on the virtual
  // display.
  return run_capture("xwininfo -name Vendra-Comptoir 2>/dev/null").find("Map State: IsViewable") !=
         std::string::npos;
}

bool port_8001_free() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(8001);
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  // The port counts as free when this test can bind it. The socket is closed right away.
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// Matches how the shell quotes paths in its log lines, with no escaping.
std::string quoted(const fs::path& p) { return "\"" + p.native() + "\""; }

TEST(CloudShell, StartupLinesWindowAndNothingElse) {
  // The data-folder checks below rely on this identifier, so other builds skip the test.
  if (std::string(CLOUD_IDENTIFIER) != "com.vendra.cloud") {
    GTEST_SKIP() << "built with another identifier: " << CLOUD_IDENTIFIER;
  }
  Sandbox box;
  Shell shell(CLOUD_SHELL, box);
  ASSERT_GT(shell.pid(), 0);
  // Waits for the online-mode line on stdout before looking for the window.
  ASSERT_TRUE(wait_until([&] { return shell.out().find("Mode Roruz en ligne") != std::string::npos; }))
      << shell.out() << shell.err();
  ASSERT_TRUE(wait_until(window_shown)) << shell.err();

  // Canonical because the log records the resolved executable path.
  fs::path exe = fs::canonical(CLOUD_SHELL);
  // With no backend found, exactly four lines are written, and the resource folder is reported as
  // the executable's own folder.
  EXPECT_EQ(messages(slurp(box.tmp / "vendra_standalone.log")),
            (std::vector<std::string>{
                "=== Démarrage de Vendra Desktop ===",
                "Executable: " + quoted(exe),
                "Resource directory: Some(" + quoted(exe.parent_path()) + ")",
                "Aucun backend local détecté -> Mode Roruz en ligne.",
            }));
  EXPECT_NE(shell.out().find("[app_lib][INFO] === Démarrage de Vendra Desktop ===\n"),
            std::string::npos);

  std::set<std::string> temp_entries;
  // The temp folder holds only the log, so no fallback workspace was created there.
  for (const auto& e : fs::directory_iterator(box.tmp)) temp_entries.insert(e.path().filename());
  EXPECT_EQ(temp_entries, std::set<std::string>{"vendra_standalone.log"});
  fs::path data = box.data / "com.vendra.cloud";
  // Nothing of the standalone workspace appears in the data folder either.
  for (const char* absent : {"storage", "cache", "php.ini", "database.sqlite",
                             "logs/vendra_startup.log"}) {
    EXPECT_FALSE(fs::exists(data / absent)) << absent;
  }

  std::string info = run_capture("xwininfo -name Vendra-Comptoir");
  // The window opens at 1340 by 840 with a minimum size of 900 by 600.
  EXPECT_NE(info.find("Width: 1340"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 840"), std::string::npos) << info;
  std::string props = run_capture("xprop -name Vendra-Comptoir WM_NAME WM_NORMAL_HINTS");
  EXPECT_NE(props.find("WM_NAME(STRING) = \"Vendra-Comptoir\""), std::string::npos) << props;
  EXPECT_NE(props.find("program specified minimum size: 900 by 600"), std::string::npos) << props;

  // SIGTERM is the exit request, and the shell must then end with status 0.
  int status = shell.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Run in the page once it has loaded; exercises the bridge, storage and printing.
constexpr const char* kBridgeScript = R"JS(
const inv = window.__VENDRA_INTERNALS__.invoke;
const attempt = async (cmd, args) => {
  try { return { ok: await inv(cmd, args) }; } catch (e) { return { error: String(e && e.message || e) }; }
};
const out = { internals: typeof window.__VENDRA_INTERNALS__, page: document.title };
out.restart = await attempt('plugin:process|restart');
out.exit = await attempt('plugin:process|exit');
out.log = await attempt('plugin:log|log', { message: 'x' });
out.unknown = await attempt('plugin:fs|read_file');
out.setTitle = await attempt('plugin:window|set_title', { title: 'Caisse 2' });
out.title = await attempt('plugin:window|title');
out.size = await attempt('plugin:window|inner_size');
out.toggle = await attempt('plugin:window|internal_toggle_maximize');
out.minimize = await attempt('plugin:window|minimize');
out.version = await window.__VENDRA__.app.getVersion();
out.stored = localStorage.getItem('vd_probe');
localStorage.setItem('vd_probe', 'persiste');
out.indexed = await new Promise((resolve, reject) => {
  const req = indexedDB.open('vendra_probe', 1);
  req.onupgradeneeded = () => req.result.createObjectStore('s');
  req.onerror = () => reject(req.error);
  req.onsuccess = () => {
    const tx = req.result.transaction('s', 'readwrite');
    const get = tx.objectStore('s').get('k');
    get.onsuccess = () => { tx.objectStore('s').put('vente en attente', 'k'); };
    tx.oncomplete = () => resolve(get.result === undefined ? null : get.result);
  };
});
window.print();
out.printReturned = true;
location.href = 'http://127.0.0.1:9/ailleurs';
await new Promise((resolve) => setTimeout(resolve, 300));
out.location = location.href;
if (localStorage.getItem('vd_close') === 'oui') setTimeout(() => inv('plugin:window|close'), 200);
localStorage.setItem('vd_close', 'oui');
return out;
)JS";

TEST(CloudShell, BridgePermissionsStorageAndPrinting) {
  Sandbox box;
  fs::path pdf = box.root / "ticket.pdf";
  // The script runs in the page through VENDRA_DESKTOP_EVAL, and window.print() writes a PDF to
  // the given file.
  std::vector<std::string> env{std::string("VENDRA_DESKTOP_EVAL=") + kBridgeScript,
                               "VENDRA_PRINT_TO_FILE=" + pdf.native()};
  std::optional<json> first;
  {
    Shell shell(CLOUD_SHELL, box, env);
    ASSERT_TRUE(wait_until([&] { return shell.eval_result().has_value(); }))
        << shell.out() << shell.err();
    first = shell.eval_result();
    // Only the file's %PDF header is checked.
    ASSERT_TRUE(wait_until([&] { return slurp(pdf).starts_with("%PDF"); })) << "window.print()";
    // The title set through the bridge must show on the real X window.
    EXPECT_NE(run_capture("xprop -name 'Caisse 2' WM_NAME").find("\"Caisse 2\""), std::string::npos);
  }
  const json& r = *first;
  EXPECT_EQ(r["internals"], "object");
  EXPECT_EQ(r["page"], "Vendra");
  // The process and log commands are refused as not permitted. An unregistered command gets a
  // different, "unknown" message.
  EXPECT_EQ(r["restart"]["error"], "commande non autorisée : plugin:process|restart");
  EXPECT_EQ(r["exit"]["error"], "commande non autorisée : plugin:process|exit");
  EXPECT_EQ(r["log"]["error"], "commande non autorisée : plugin:log|log");
  EXPECT_EQ(r["unknown"]["error"], "commande inconnue : plugin:fs|read_file");
  EXPECT_EQ(r["setTitle"], json({{"ok", nullptr}}));
  EXPECT_EQ(r["title"]["ok"], "Caisse 2");
  EXPECT_EQ(r["size"]["ok"], json({{"width", 1340}, {"height", 840}}));
  EXPECT_TRUE(r["toggle"].contains("ok")) << r.dump();
  EXPECT_TRUE(r["minimize"].contains("ok")) << r.dump();
  EXPECT_EQ(r["version"], "4.4.0");
  // Both stores are empty on the first run. The script fills them for the next one.
  EXPECT_EQ(r["stored"], nullptr);
  EXPECT_EQ(r["indexed"], nullptr);
  EXPECT_EQ(r["printReturned"], true);
  EXPECT_TRUE(r["location"].get<std::string>().starts_with("app://localhost/")) << r["location"];

  // Second start on the same data folder: storage survived; the page closes
  // the window through the bridge and the shell ends by itself.
  Shell again(CLOUD_SHELL, box, env);
  // On this run vd_close is already set, so the script also closes the window through the bridge.
  ASSERT_TRUE(wait_until([&] { return again.eval_result().has_value(); })) << again.err();
  json second = *again.eval_result();
  EXPECT_EQ(second["stored"], "persiste");
  EXPECT_EQ(second["indexed"], "vente en attente");
  // wait_exit rather than stop: the shell has to end on its own after the close.
  int status = again.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

class StandaloneShell : public ::testing::Test {
 protected:
  void SetUp() override {
    // The standalone shell starts the fake server on this fixed port, so a busy port would make
    // the test meaningless.
    if (!port_8001_free()) GTEST_SKIP() << "127.0.0.1:8001 is taken by another process";
    fs::create_directories(app);
    // The shell is copied into a fake install folder so discovery finds backend/ and php/php
    // beside it. opcache.so makes the ini load opcache.
    fs::copy_file(STANDALONE_SHELL, exe);
    fs::create_directories(app / "php" / "ext");
    fs::copy_file(FAKE_PHP, app / "php" / "php");
    put(app / "php" / "ext" / "opcache.so", "");
    put(backend / "artisan", "<?php");
    put(backend / "server.php", "<?php");
    // A non-empty seed, so the first start copies it instead of creating an empty database.
    put(backend / "database" / "database.sqlite", "seed");
    fs::create_directories(record);
  }

  std::vector<json> calls() {
    std::vector<json> out;
    for (const auto& e : fs::directory_iterator(record)) {
      // Only .json files are read. The fake runtime writes .tmp first and renames it, so a
      // half-written record is never parsed.
      if (e.path().extension() == ".json") out.push_back(json::parse(slurp(e.path())));
    }
    return out;
  }
  // Returns the first record with an argument exactly equal to arg. Directory order decides which
  // one when several match.
  std::optional<json> call_with(const std::string& arg) {
    for (const json& c : calls()) {
      for (const auto& a : c["argv"]) {
        if (a == arg) return c;
      }
    }
    return std::nullopt;
  }

  Sandbox box;
  fs::path app = box.root / "app";
  fs::path exe = app / "vendra-desktop";
  fs::path backend = app / "backend";
  fs::path record = box.root / "record";
  // The standalone data folder is named after the application identifier under XDG_DATA_HOME.
  fs::path data = box.data / "com.vendra.standalone";
  std::vector<std::string> env{"FAKE_PHP_RECORD=" + record.native()};
};

TEST_F(StandaloneShell, PreparesWorkspaceStartsBackendAndStopsItOnExit) {
  Shell shell(exe, box, env);
  fs::path temp_log = box.tmp / "vendra_standalone.log";
  // The init stderr line is the last start-up line, so everything before it is in the log.
  ASSERT_TRUE(wait_until([&] { return slurp(temp_log).find("init stderr:") != std::string::npos; }))
      << slurp(temp_log) << shell.err();
  auto server = call_with("-S");
  auto init = call_with("artisan");
  ASSERT_TRUE(server && init);
  const pid_t server_pid = (*server)["pid"];

  const fs::path ini = data / "php.ini";
  // The workspace lines go to both logs, and the temp log also starts with the four discovery
  // lines.
  const std::vector<std::string> workspace_lines{
      "Dossier AppData: " + quoted(data),
      "Base SQLite pré-ensemencée copiée depuis " + quoted(backend / "database" / "database.sqlite"),
      "Binaire PHP détecté: " + quoted(app / "php" / "php"),
      "Fichier php.ini préparé: " + quoted(ini),
      "Serveur PHP démarré sur 127.0.0.1:8001 (PID: " + std::to_string(server_pid) + ")",
      "Serveur PHP écoute avec succès sur 127.0.0.1:8001.",
      "Statut vendra:init-standalone: exit status: 3",
      "init stdout:\ninit: base prête\n",
      "init stderr:\ninit: avertissement de test\n",
  };
  std::vector<std::string> all{
      "=== Démarrage de Vendra Desktop ===",
      "Executable: " + quoted(exe),
      "Resource directory: Some(" + quoted(app) + ")",
      "Backend directory trouvé: " + quoted(backend),
  };
  all.insert(all.end(), workspace_lines.begin(), workspace_lines.end());
  EXPECT_EQ(messages(slurp(temp_log)), all);
  EXPECT_EQ(messages(slurp(data / "logs" / "vendra_startup.log")), workspace_lines);

  for (const char* dir : {"storage/framework/views", "storage/framework/cache/data",
                          "storage/framework/sessions", "storage/logs", "storage/app/public",
                          "cache"}) {
    EXPECT_TRUE(fs::is_directory(data / dir)) << dir;
  }
  EXPECT_EQ(slurp(data / "database.sqlite"), "seed");
  std::string ini_text = slurp(ini);
  const fs::path ext = app / "php" / "ext";
  // Checks order as well as content: error_log, then extension_dir, then the first extension.
  EXPECT_NE(ini_text.find("error_log = \"" + (data / "storage/logs/php_error.log").native() +
                          "\"\nextension_dir = \"" + ext.native() + "\"\nextension = curl\n"),
            std::string::npos)
      << ini_text;
  // opcache.so in the extension folder produced the zend_extension line just before [opcache].
  EXPECT_NE(ini_text.find("extension = zip\nzend_extension = opcache\n[opcache]\n"),
            std::string::npos)
      << ini_text;

  const std::vector<std::string> prefix{"-c", ini.native(), "-d", "extension_dir=" + ext.native()};
  auto args = [](const json& c) { return c["argv"].get<std::vector<std::string>>(); };
  auto with = [&](std::vector<std::string> rest) {
    std::vector<std::string> v = prefix;
    v.insert(v.end(), rest.begin(), rest.end());
    return v;
  };
  EXPECT_EQ(args(*server), with({"-S", "127.0.0.1:8001", "-t", "public", "server.php"}));
  EXPECT_EQ(args(*init), with({"artisan", "vendra:init-standalone"}));
  for (const json* c : {&*server, &*init}) {
    const json& e = (*c)["env"];
    EXPECT_EQ((*c)["cwd"], backend.native());
    EXPECT_EQ(e["PHPRC"], data.native());
    // The search path starts with the bundled PHP folder.
    EXPECT_TRUE(e["PATH"].get<std::string>().starts_with((app / "php").native() + ":")) << e["PATH"];
    EXPECT_EQ(e["DB_CONNECTION"], "sqlite");
    EXPECT_EQ(e["DB_DATABASE"], (data / "database.sqlite").native());
    EXPECT_EQ(e["LARAVEL_STORAGE_PATH"], (data / "storage").native());
    EXPECT_EQ(e["APP_CONFIG_CACHE"], (data / "cache" / "config.php").native());
    EXPECT_EQ(e["APP_ENV"], "production");
    EXPECT_EQ(e["APP_DEBUG"], "false");
    EXPECT_EQ(e["SESSION_DRIVER"], "file");
    // Variables the launcher does not set, such as HOME, pass through from the shell's
    // environment.
    EXPECT_EQ(e["HOME"], box.home.native()) << "the rest of the environment is inherited";
  }
  // The server's stdout goes to php_server_out.log in storage/logs.
  EXPECT_NE(slurp(data / "storage/logs/php_server_out.log").find("started on 127.0.0.1:8001"),
            std::string::npos);

  ASSERT_TRUE(testing::process_alive(server_pid));
  int status = shell.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(testing::process_alive(server_pid)) << "the exit request kills the server";
  EXPECT_NE(shell.out().find("[app_lib][INFO] Arrêt du serveur PHP embarqué...\n"),
            std::string::npos);
  // Port 8001 is released after the server is killed.
  EXPECT_TRUE(port_8001_free());

  // Second start: user data is kept and the logs accumulate.
  put(data / "database.sqlite", "ventes du jour");
  Shell again(exe, box, env);
  // Waits for the second run's init stderr line, which proves the start-up log is appended to, not
  // rewritten.
  ASSERT_TRUE(wait_until([&] {
    auto lines = messages(slurp(data / "logs" / "vendra_startup.log"));
    return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
             return l.starts_with("init stderr:");
           }) == 2;
  })) << slurp(temp_log);
  auto lines = messages(slurp(data / "logs" / "vendra_startup.log"));
  // Only the first run seeded the database.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("Base SQLite"); }),
            1);
  EXPECT_EQ(slurp(data / "database.sqlite"), "ventes du jour");
  auto starts = messages(slurp(temp_log));
  // The temp log also keeps both runs.
  EXPECT_EQ(std::count(starts.begin(), starts.end(), "=== Démarrage de Vendra Desktop ==="), 2);
}

TEST_F(StandaloneShell, ServerThatNeverAnswersIsReportedAndStillStoppedAtExit) {
  // Without the extension folder and server.php, the -d option and the router argument disappear.
  // FAKE_PHP_NO_LISTEN makes the server never accept connections.
  fs::remove_all(app / "php" / "ext");
  fs::remove(backend / "server.php");
  env.push_back("FAKE_PHP_NO_LISTEN=1");
  Shell shell(exe, box, env);
  fs::path log = data / "logs" / "vendra_startup.log";
  ASSERT_TRUE(wait_until([&] { return slurp(log).find("init stderr:") != std::string::npos; }))
      << slurp(log) << shell.err();
  auto server = call_with("-S");
  ASSERT_TRUE(server);
  const pid_t server_pid = (*server)["pid"];
  const fs::path ini = data / "php.ini";
  EXPECT_EQ((*server)["argv"].get<std::vector<std::string>>(),
            (std::vector<std::string>{"-c", ini.native(), "-S", "127.0.0.1:8001", "-t", "public"}));
  EXPECT_EQ(call_with("artisan").value()["argv"].get<std::vector<std::string>>(),
            (std::vector<std::string>{"-c", ini.native(), "artisan", "vendra:init-standalone"}));
  auto lines = messages(slurp(log));
  auto at = std::find(lines.begin(), lines.end(),
                      "Serveur PHP démarré sur 127.0.0.1:8001 (PID: " + std::to_string(server_pid) + ")");
  ASSERT_NE(at, lines.end()) << slurp(log);
  // The start line must be followed by at least the warning and the error output.
  ASSERT_GE(lines.end() - at, 3);
  // After about 3 s without an answer, the shell logs a warning followed by what the server wrote
  // to stderr.
  EXPECT_EQ(at[1], "Avertissement: Le serveur PHP ne répond pas encore sur 127.0.0.1:8001 après 3s.");
  EXPECT_EQ(at[2], "Erreurs serveur PHP:\nPHP Fatal error:  bootstrap de test\n\n");
  // No extension folder means no extension_dir line in the ini.
  EXPECT_EQ(slurp(ini).find("extension_dir"), std::string::npos);

  ASSERT_TRUE(testing::process_alive(server_pid));
  int status = shell.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Even a server that never answered is killed by the exit request.
  EXPECT_FALSE(testing::process_alive(server_pid));
}

}  // namespace
}  // namespace vendra::desktop
