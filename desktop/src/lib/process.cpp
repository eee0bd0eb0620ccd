/*
 * Starts child processes through posix_spawn, either with optional output files (spawn) or with
 * both outputs captured until the child ends (run_to_completion), and kills and reaps them. Both
 * entry points build a posix_spawn_file_actions_t and hand it to launch. launch merges the
 * environment and chooses between running a path and searching PATH. The caller then destroys the
 * actions and closes its own copies of the descriptors. Failures come back as an error number in
 * the outcome struct, not as exceptions.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>

// The inherited environment, which Exec copies as the starting point for the child's environment.
extern char** environ;

namespace vendra::desktop {
namespace {

// argv/envp storage that outlives the posix_spawn call.
struct Exec {
  std::vector<std::string> argv_text;
  std::vector<std::string> env_text;
  std::vector<char*> argv;
  std::vector<char*> envp;

  explicit Exec(const Command& cmd) {
    argv_text.push_back(cmd.program.native());
    argv_text.insert(argv_text.end(), cmd.args.begin(), cmd.args.end());
    std::map<std::string, std::string> vars;
    std::vector<std::string> order;
    for (char** e = environ; e && *e; ++e) {
      std::string entry = *e;
      auto eq = entry.find('=');
      if (eq == std::string::npos) continue;
      std::string key = entry.substr(0, eq);
      // A key seen twice in environ keeps its first position but takes the later value. Keys from
      // cmd.env replace inherited values in place, and new keys go at the end: inherited A=1,B=2
      // plus {B=9,C=3} gives A=1,B=9,C=3.
      if (!vars.count(key)) order.push_back(key);
      vars[key] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : cmd.env) {
      if (!vars.count(k)) order.push_back(k);
      vars[k] = v;
    }
    for (const auto& k : order) env_text.push_back(k + "=" + vars[k]);
    // Pointers are taken only after every string is stored, so no later push_back can reallocate
    // the text vectors under them. The nullptr at the end terminates each list.
    for (auto& s : argv_text) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
  }
};

int launch(const Command& cmd, posix_spawn_file_actions_t* actions, pid_t* pid) {
  Exec exec(cmd);
  // An empty working_dir leaves the child in the parent's current directory.
  if (!cmd.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(actions, cmd.working_dir.c_str());
  }
  // A program containing a slash is run as that exact path, relative or absolute. A bare name goes
  // through posix_spawnp's PATH search. The result is 0 or an error number.
  bool has_slash = cmd.program.native().find('/') != std::string::npos;
  return has_slash ? posix_spawn(pid, exec.argv[0], actions, nullptr, exec.argv.data(),
                                 exec.envp.data())
                   : posix_spawnp(pid, exec.argv[0], actions, nullptr, exec.argv.data(),
                                  exec.envp.data());
}

}  // namespace

SpawnOutcome spawn(const Command& cmd, const std::optional<fs::path>& stdout_file,
                   const std::optional<fs::path>& stderr_file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::vector<int> opened;
  // The file is opened close-on-exec, so the child keeps only the dup2 copy on the target stream.
  // The 0666 mode is reduced by the umask. If the open fails, that stream stays inherited.
  auto redirect = [&](const std::optional<fs::path>& file, int target) {
    if (!file) return;
    int fd = ::open(file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return;
    opened.push_back(fd);
    posix_spawn_file_actions_adddup2(&actions, fd, target);
  };
  redirect(stdout_file, STDOUT_FILENO);
  redirect(stderr_file, STDERR_FILENO);
  SpawnOutcome out;
  pid_t pid = -1;
  int rc = launch(cmd, &actions, &pid);
  posix_spawn_file_actions_destroy(&actions);
  // By now the child holds its own copies, so the parent closes its descriptors whether or not the
  // launch succeeded.
  for (int fd : opened) ::close(fd);
  if (rc != 0) {
    out.error = rc;
  } else {
    out.pid = pid;
  }
  return out;
}

RunOutcome run_to_completion(const Command& cmd) {
  RunOutcome result;
  int out_pipe[2], err_pipe[2];
  // Both pipes are close-on-exec, so only the dup2 targets survive in the child.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    result.error = errno;
    return result;
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.error = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  pid_t pid = -1;
  int rc = launch(cmd, &actions, &pid);
  // The parent closes its write ends next. Without that, read would never reach end of file and
  // the loop below would wait forever, even after the child exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (rc != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    result.error = rc;
    return result;
  }
  Completed done;
  // Both pipes are polled together. Otherwise a child that fills one pipe while the parent blocks
  // reading the other would stall both sides.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&done.out, &done.err};
  int open_count = 2;
  char buf[8192];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A retired pipe holds fd -1, which poll also ignores. POLLHUP and POLLERR trigger a read so
      // that end of file is noticed.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      // A read of 0, or any error other than EINTR, retires that pipe. EINTR simply retries on the
      // next poll.
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  // Pipes are still open here only if poll failed with an error other than EINTR.
  for (auto& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  // Blocks until the child exits and retries when a signal interrupts the wait.
  while (waitpid(pid, &done.status, 0) < 0 && errno == EINTR) {
  }
  result.completed = std::move(done);
  return result;
}

std::string describe_exit_status(int status) {
  if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    // sigabbrev_np returns the name without the SIG prefix, so a SIGKILL status yields "signal: 9
    // (SIGKILL)". An unknown number leaves only "signal: N".
    const char* name = sigabbrev_np(sig);
    return "signal: " + std::to_string(sig) + (name ? std::string(" (SIG") + name + ")" : "");
  }
  return "status: " + std::to_string(status);
}

void kill_and_reap(pid_t pid) {
  // Zero and negative pids are skipped because kill treats them as process-group or broadcast
  // targets.
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace vendra::desktop
