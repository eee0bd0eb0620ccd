/*
 * Wraps POSIX and std::filesystem calls so that every failure comes back as false or an empty
 * optional, not as an exception. Both file writers go through write_with_flags, which opens with
 * O_CLOEXEC and loops in write_all until all bytes are written. The clock is a replaceable
 * function guarded by its own mutex.
 */
#include "os.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

namespace vendra::desktop::os {
namespace {

std::mutex g_clock_mutex;
std::function<Clock::time_point()> g_clock;

// Retries on EINTR and resumes after partial writes; any other error returns false, leaving the
// bytes already written in the file.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool write_with_flags(const fs::path& p, std::string_view data, int flags) {
  // O_CLOEXEC keeps the descriptor out of any program started later with exec.
  int fd = ::open(p.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = write_all(fd, data);
  // A failing close also counts as a failed write.
  if (::close(fd) != 0) ok = false;
  return ok;
}

// Unlisted errno values map to "Other".
const char* error_kind(int code) {
  switch (code) {
    case ENOENT: return "NotFound";
    case EACCES:
    case EPERM: return "PermissionDenied";
    case ECONNREFUSED: return "ConnectionRefused";
    case EADDRINUSE: return "AddrInUse";
    case EEXIST: return "AlreadyExists";
    case ENOEXEC: return "ExecFormatError";
    case ENOTDIR: return "NotADirectory";
    case EISDIR: return "IsADirectory";
    case ETIMEDOUT: return "TimedOut";
    case EINVAL: return "InvalidInput";
    case ENOMEM: return "OutOfMemory";
    default: return "Other";
  }
}

}  // namespace

Clock::time_point now() {
  std::lock_guard lock(g_clock_mutex);
  // The test clock runs while the mutex is held, so it must not call now() itself.
  return g_clock ? g_clock() : Clock::now();
}

void set_clock_for_testing(std::function<Clock::time_point()> clock) {
  std::lock_guard lock(g_clock_mutex);
  g_clock = std::move(clock);
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

fs::path temp_dir() {
  std::error_code ec;
  fs::path p = fs::temp_directory_path(ec);
  // Falls back to /tmp whenever the standard lookup reports an error.
  return ec ? fs::path("/tmp") : p;
}

std::optional<fs::path> executable_path() {
  std::error_code ec;
  // Relies on /proc/self/exe, so the result is nothing where that link cannot be read.
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

bool exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

std::optional<std::uintmax_t> file_size(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uintmax_t>(st.st_size);
}

bool make_dirs(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  // Also false when the path exists but is not a directory; a directory that already exists gives
  // true.
  return !ec && fs::is_directory(p, ec);
}

bool append_file(const fs::path& p, std::string_view data) {
  return write_with_flags(p, data, O_APPEND);
}

bool write_file(const fs::path& p, std::string_view data) {
  return write_with_flags(p, data, O_TRUNC);
}

std::optional<std::string> read_file(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  // Reads in 64 KiB chunks and retries on EINTR; any other read error discards what was read so
  // far.
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

bool copy_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

// For ENOENT (2) the result is "NotFound (os error 2): " followed by strerror's text.
std::string describe_os_error(int code) {
  return std::string(error_kind(code)) + " (os error " + std::to_string(code) + "): " +
         std::strerror(code);
}

}  // namespace vendra::desktop::os
