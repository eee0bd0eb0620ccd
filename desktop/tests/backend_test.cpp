/*
 * Tests the backend launcher: the environment and argument lists built for PHP, the helpers that
 * spawn processes, wait for them and describe exit statuses, the port wait, start-up when PHP
 * cannot be launched, and the exit hook that stops the server. Several tests launch FAKE_PHP. It
 * records each call as JSON in FAKE_PHP_RECORD, and for "artisan" it prints one line on each
 * output and exits with status 3. Shared state goes through a StateStore, where a BackendProcess
 * is registered once and read back with try_get.
 */
#include "backend.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>

#include "logging.h"
#include "os.h"
#include "test_support.h"

namespace vendra::desktop {
namespace {

using testing::messages;
using testing::put;
using testing::slurp;
using testing::TempDir;

Workspace workspace_at(const fs::path& d) {
  // The fields in declaration order are data_folder, storage, cache, logs and database. Nothing is
  // cleaned or created on disk.
  return {d, d / "storage", d / "cache", d / "storage" / "logs", d / "database.sqlite"};
}

std::map<std::string, std::string> as_map(const std::vector<std::pair<std::string, std::string>>& v) {
  // Keyed by name, so comparisons ignore the order in which backend_environment lists variables.
  // Duplicate names would collapse to one entry.
  return {v.begin(), v.end()};
}

TEST(BackendEnvironment, VariablesAndSearchPathRule) {
  Workspace ws = workspace_at("/d");
  // The folder of the PHP executable, /opt/php/bin, is put in front of the inherited search path.
  auto env = as_map(backend_environment(ws, "/opt/php/bin/php", std::string("/usr/bin:/bin")));
  const std::map<std::string, std::string> expected{
      {"PHPRC", "/d"},
      {"PATH", "/opt/php/bin:/usr/bin:/bin"},
      {"DB_CONNECTION", "sqlite"},
      {"DB_DATABASE", "/d/database.sqlite"},
      {"LARAVEL_STORAGE_PATH", "/d/storage"},
      {"APP_PACKAGES_CACHE", "/d/cache/packages.php"},
      {"APP_SERVICES_CACHE", "/d/cache/services.php"},
      {"APP_CONFIG_CACHE", "/d/cache/config.php"},
      {"APP_ROUTES_CACHE", "/d/cache/routes.php"},
      {"APP_EVENTS_CACHE", "/d/cache/events.php"},
      {"APP_ENV", "production"},
      {"APP_DEBUG", "false"},
      {"CACHE_DRIVER", "file"},
      {"SESSION_DRIVER", "file"},
  };
  EXPECT_EQ(env, expected);

  struct Case {
    fs::path php;
    std::optional<std::string> inherited;
    std::optional<std::string> path;  // nothing: PATH left to the inherited value
  };
  // PATH is set only when the executable has a parent folder. For the bare "php" it is left out
  // even when a value is inherited. With nothing inherited it is just the PHP folder. A leading
  // //?/ is dropped, giving C:/php before /bin.
  const Case cases[] = {
      {"/opt/php/bin/php", std::nullopt, "/opt/php/bin"},
      {"php", std::string("/usr/bin"), std::nullopt},
      {"php", std::nullopt, std::nullopt},
      {"//?/C:/php/php", std::string("/bin"), "C:/php:/bin"},
  };
  for (const auto& c : cases) {
    auto vars = as_map(backend_environment(ws, c.php, c.inherited));
    auto it = vars.find("PATH");
    // A missing PATH becomes nullopt so it compares directly with the case's expectation.
    EXPECT_EQ(it == vars.end() ? std::nullopt : std::optional(it->second), c.path) << c.php;
  }
}

TEST(BackendCommands, ArgumentsInOrder) {
  TempDir r;
  fs::path backend = r / "backend";
  fs::create_directories(backend);
  Workspace ws = workspace_at(r / "data");
  fs::path ini = r / "data" / "php.ini";
  const std::string ext = "extension_dir=" + (r / "php" / "ext").native();

  // With no server.php in the backend and no extension folder, the arguments end at "-t public".
  Command plain = server_command(ws, backend, "/p/php", ini, std::nullopt, std::nullopt);
  EXPECT_EQ(plain.program, "/p/php");
  EXPECT_EQ(plain.working_dir, backend);
  EXPECT_EQ(plain.args, (std::vector<std::string>{"-c", ini.native(), "-S", "127.0.0.1:8001",
                                                  "-t", "public"}));

  // Creating server.php appends it as the last argument. The extension folder adds "-d
  // extension_dir=…" right after "-c ini".
  put(backend / "server.php", "<?php");
  Command full = server_command(ws, backend, "/p/php", ini, r / "php" / "ext", std::nullopt);
  EXPECT_EQ(full.args, (std::vector<std::string>{"-c", ini.native(), "-d", ext, "-S",
                                                 "127.0.0.1:8001", "-t", "public", "server.php"}));

  Command init = init_command(ws, backend, "/p/php", ini, r / "php" / "ext", std::nullopt);
  EXPECT_EQ(init.args, (std::vector<std::string>{"-c", ini.native(), "-d", ext, "artisan",
                                                 "vendra:init-standalone"}));
  EXPECT_EQ(init.working_dir, backend);
  // Both commands carry the same environment, so init sees the same database and caches as the
  // server.
  EXPECT_EQ(as_map(init.env), as_map(full.env));
  EXPECT_EQ(init_command(ws, backend, "php", ini, std::nullopt, std::nullopt).args,
            (std::vector<std::string>{"-c", ini.native(), "artisan", "vendra:init-standalone"}));
}

TEST(Process, RunToCompletionCapturesOutputsAndStatus) {
  TempDir r;
  testing::ScopedEnv record{"FAKE_PHP_RECORD", r.path().native()};
  // FAKE_PHP sees "artisan", prints one line on each output and exits with status 3. Both outputs
  // are captured separately.
  RunOutcome done = run_to_completion({FAKE_PHP, {"artisan", "x"}, r.path(), {{"EXTRA", "1"}}});
  ASSERT_TRUE(done.completed);
  EXPECT_EQ(describe_exit_status(done.completed->status), "exit status: 3");
  EXPECT_EQ(done.completed->out, "init: base prête\n");
  EXPECT_EQ(done.completed->err, "init: avertissement de test\n");

  // When the program cannot be started, completed stays empty and error holds the errno, here
  // ENOENT.
  RunOutcome missing = run_to_completion({r / "absent", {}, r.path(), {}});
  EXPECT_FALSE(missing.completed);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(os::describe_os_error(ENOENT), "NotFound (os error 2): No such file or directory");
}

TEST(Process, ExitStatusDescriptions) {
  EXPECT_EQ(describe_exit_status(0), "exit status: 0");
  // The argument is a raw wait status: 1 << 8 decodes to exit code 1, and the bare value 9 is a
  // termination by signal 9.
  EXPECT_EQ(describe_exit_status(1 << 8), "exit status: 1");
  EXPECT_EQ(describe_exit_status(SIGKILL), "signal: 9 (SIGKILL)");
}

// A listening socket on an ephemeral loopback port.
struct Listener {
  // Port 0 is left in the address, so bind gets a free ephemeral port, and getsockname reads it
  // back. The socket does not listen until a test calls listen.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  std::uint16_t port = 0;
  Listener() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { close(fd); }
};

TEST(WaitForBackend, ConnectsOrGivesUpAfterTheAttempts) {
  Listener open_port;
  listen(open_port.fd, 4);
  auto t0 = std::chrono::steady_clock::now();
  // Up to 30 attempts with a 100 ms pause. The timing check proves no pause comes before the first
  // attempt.
  EXPECT_TRUE(wait_for_backend(open_port.port, 30, std::chrono::milliseconds(100)));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100))
      << "first attempt succeeds without a pause";

  Listener closed_port;  // bound, never listening: connections are refused
  // Three refused attempts with 10 ms pauses, then false.
  EXPECT_FALSE(wait_for_backend(closed_port.port, 3, std::chrono::milliseconds(10)));
}

class StartBackendTest : public ::testing::Test {
 protected:
  TempDir tmp, r;
  // TMPDIR is redirected so the temp-folder start-up log lands in tmp. Declaration order builds
  // tmp before this member reads its path.
  testing::ScopedEnv tmpdir{"TMPDIR", tmp.path().native()};
  Workspace ws = workspace_at(r / "data");
  // The start-up log is expected under data/logs, not under ws.logs (data/storage/logs).
  fs::path log = r / "data" / "logs" / "vendra_startup.log";
  void SetUp() override { fs::create_directories(ws.logs); }
};

TEST_F(StartBackendTest, LaunchFailureRegistersEmptyStateAndStillTriesInit) {
  StateStore state;
  // The PHP path does not exist, yet a BackendProcess is still registered, with no child, and the
  // init command is still attempted. That gives exactly two error lines.
  start_backend_server(state, ws, r / "backend", r / "php" / "absent", r / "data" / "php.ini",
                       std::nullopt);
  auto process = state.try_get<BackendProcess>();
  ASSERT_TRUE(process);
  EXPECT_FALSE(process->child);
  // Polls until both lines are present instead of reading the log once.
  ASSERT_TRUE(testing::wait_until([&] { return messages(slurp(log)).size() >= 2; }));
  auto lines = messages(slurp(log));
  EXPECT_EQ(lines[0], "ERREUR: Impossible de lancer le serveur PHP: NotFound (os error 2): No "
                      "such file or directory");
  EXPECT_EQ(lines[1], "Erreur lors du lancement de artisan: NotFound (os error 2): No such file "
                      "or directory");
  on_run_event(state, RunEvent::ExitRequested);  // nothing to stop
}

TEST(ExitHook, KillsAndReapsOnceOnExitRequestOnly) {
  StateStore state;
  // With no BackendProcess registered, the exit request finds nothing to stop.
  on_run_event(state, RunEvent::ExitRequested);  // no state registered: nothing happens

  TempDir tmp;
  testing::put(tmp / "plugin.log", "");
  // Logging goes to plugin.log so the test can count the hook's records afterwards.
  logging::install({logging::Level::Info, false, tmp / "plugin.log"});
  SpawnOutcome child = spawn({"sleep", {"30"}, tmp.path(), {}}, std::nullopt, std::nullopt);
  ASSERT_GT(child.pid, 0);
  auto process = std::make_shared<BackendProcess>();
  process->child = child.pid;
  ASSERT_TRUE(state.manage(process));
  // manage refuses a second BackendProcess and returns false, so the first one stays registered.
  EXPECT_FALSE(state.manage(std::make_shared<BackendProcess>())) << "registered once";

  // Ready and Exit leave the child running. Only ExitRequested kills it and clears child.
  on_run_event(state, RunEvent::Ready);
  on_run_event(state, RunEvent::Exit);
  EXPECT_TRUE(process->child);
  on_run_event(state, RunEvent::ExitRequested);
  EXPECT_FALSE(process->child);
  // -1 from waitpid shows the hook already reaped the child, so no zombie remains.
  EXPECT_EQ(waitpid(child.pid, nullptr, WNOHANG), -1) << "already reaped";
  on_run_event(state, RunEvent::ExitRequested);  // second request: nothing left to do
  logging::uninstall();
  std::string records = slurp(tmp / "plugin.log");
  // The repeated request logged nothing, so exactly one record exists.
  EXPECT_EQ(testing::lines(records).size(), 1u) << records;
  EXPECT_NE(records.find("[app_lib][INFO] Arrêt du serveur PHP embarqué..."), std::string::npos);
}

TEST(Spawn, RedirectsOutputsTruncatingEarlierContent) {
  TempDir r;
  testing::ScopedEnv record{"FAKE_PHP_RECORD", r.path().native()};
  // The old content checks that the redirection truncates the file rather than appending to it.
  put(r / "out.log", "ancien contenu\n");
  SpawnOutcome child = spawn({FAKE_PHP, {"artisan"}, r.path(), {{"VENDRA_X", "1"}}},
                             r / "out.log", r / "err.log");
  ASSERT_GT(child.pid, 0);
  int status = 0;
  waitpid(child.pid, &status, 0);
  EXPECT_EQ(slurp(r / "out.log"), "init: base prête\n");
  EXPECT_EQ(slurp(r / "err.log"), "init: avertissement de test\n");
  auto rec = nlohmann::json::parse(slurp(r / ("call-" + std::to_string(child.pid) + ".json")));
  EXPECT_EQ(rec["env"]["VENDRA_X"], "1");
  // VENDRA_X comes from the command, while FAKE_PHP_RECORD comes from the test's own environment.
  // Both reach the child.
  EXPECT_EQ(rec["env"]["FAKE_PHP_RECORD"], r.path().native()) << "the rest is inherited";
}

}  // namespace
}  // namespace vendra::desktop
