// Child processes for the backend: launch with a prepared environment and
// redirected output, run to completion with captured output, kill and reap.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vendra::desktop {

namespace fs = std::filesystem;

struct Command {
  fs::path program;  // a bare name is looked up in the shell's PATH
  std::vector<std::string> args;
  fs::path working_dir;
  // Set on top of the inherited environment.
  std::vector<std::pair<std::string, std::string>> env;
};

struct SpawnOutcome {
  pid_t pid = -1;  // > 0 on success
  int error = 0;   // errno of the failed launch
};

// Launches `cmd` with stdin inherited; an output file that cannot be opened
// leaves that stream inherited too.
SpawnOutcome spawn(const Command& cmd, const std::optional<fs::path>& stdout_file,
                   const std::optional<fs::path>& stderr_file);

struct Completed {
  int status = 0;  // waitpid status
  std::string out;
  std::string err;
};
struct RunOutcome {
  std::optional<Completed> completed;
  int error = 0;
};
// Runs `cmd` with an empty stdin and both outputs captured in memory.
RunOutcome run_to_completion(const Command& cmd);

// "exit status: N" or "signal: N (NAME)".
std::string describe_exit_status(int status);

// SIGKILL then waitpid; failures are ignored.
void kill_and_reap(pid_t pid);

}  // namespace vendra::desktop
