// The local backend server (PHP's built-in web server on 127.0.0.1:8001), its
// one-time initialisation command, and its shutdown on the exit request.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "process.h"
#include "state.h"
#include "workspace.h"

namespace vendra::desktop {

inline constexpr const char* kBackendHost = "127.0.0.1";
inline constexpr std::uint16_t kBackendPort = 8001;

// Shared between set-up (main thread) and the exit hook. Dropping it releases
// the handle only; the process keeps running.
struct BackendProcess {
  std::mutex mutex;
  std::optional<pid_t> child;
};

// The variables set for both backend processes. `inherited_path` is the
// shell's own PATH, if any.
std::vector<std::pair<std::string, std::string>> backend_environment(
    const Workspace& ws, const fs::path& php_executable,
    const std::optional<std::string>& inherited_path);

Command server_command(const Workspace& ws, const fs::path& backend_dir,
                       const fs::path& php_executable, const fs::path& ini_path,
                       const std::optional<fs::path>& ext_folder,
                       const std::optional<std::string>& inherited_path);

Command init_command(const Workspace& ws, const fs::path& backend_dir,
                     const fs::path& php_executable, const fs::path& ini_path,
                     const std::optional<fs::path>& ext_folder,
                     const std::optional<std::string>& inherited_path);

// Up to `attempts` connections to host:port, `interval` apart; true when one
// was accepted.
bool wait_for_backend(std::uint16_t port = kBackendPort, int attempts = 30,
                      std::chrono::milliseconds interval = std::chrono::milliseconds(100));

// Launches the server, registers BackendProcess, waits for it and starts the
// initialisation command on a detached worker thread. Every failure is logged.
void start_backend_server(StateStore& state, const Workspace& ws, const fs::path& backend_dir,
                          const fs::path& php_executable, const fs::path& ini_path,
                          const std::optional<fs::path>& ext_folder);

// The exit hook: on ExitRequested, kills and reaps the server if one runs.
void on_run_event(StateStore& state, RunEvent event);

}  // namespace vendra::desktop
