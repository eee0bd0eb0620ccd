/*
 * Implements the shared test helpers: a self-removing temporary folder, a scoped environment
 * override, whole-file read and write, splitting of stamped log text into messages, polling with a
 * deadline and a process liveness probe. TempDir and ScopedEnv undo their effects in their
 * destructors, so tests rely on scope and member declaration order for cleanup.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace vendra::desktop::testing {

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the folder with
  // mode 0700. The base comes from temp_directory_path, which follows TMPDIR on POSIX.
  std::string tmpl = (fs::temp_directory_path() / "vendra-desktop-test-XXXXXX").native();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The previous value is kept so the destructor can restore it, or unset the variable if it was
  // absent.
  if (const char* v = getenv(name_.c_str())) old_ = v;
  value ? setenv(name_.c_str(), value->c_str(), 1) : unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  old_ ? setenv(name_.c_str(), old_->c_str(), 1) : unsetenv(name_.c_str());
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void put(const fs::path& p, const std::string& content, fs::perms perms) {
  fs::create_directories(p.parent_path());
  // The temporary stream is flushed and closed at the end of this statement, before any permission
  // change; perms::none leaves the default mode.
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
  if (perms != fs::perms::none) fs::permissions(p, perms);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> messages(const std::string& log_text) {
  // Seconds must have no leading zero, and the millisecond part must be exactly three digits.
  static const std::regex stamp(R"(^\[(0|[1-9][0-9]*)\.[0-9]{3}\] )");
  std::vector<std::string> out;
  for (const std::string& line : lines(log_text)) {
    std::smatch m;
    // For example, "[1.500] a\nb\n" yields {"a\nb"}, whereas a text whose first line lacks a stamp
    // fails the test.
    if (std::regex_search(line, m, stamp)) {
      out.push_back(line.substr(m.length(0)));
    } else if (!out.empty()) {
      out.back() += "\n" + line;  // continuation of a multi-line message
    } else {
      ADD_FAILURE() << "ligne sans horodatage : " << line;
    }
  }
  return out;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Polls every 50 ms. The final check after the deadline still counts a condition that became
  // true at the last moment.
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// Signal 0 only probes; EPERM means the process exists under another user, so only ESRCH counts as
// gone.
bool process_alive(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace vendra::desktop::testing
