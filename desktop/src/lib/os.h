// The shell's narrow window on the operating system: clock, environment,
// temporary folder, files with fixed permission bits. Everything the start-up
// sequence touches goes through here so tests can point it at temp folders and
// pin the clock. All functions are thread-safe and report failure as a value.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vendra::desktop::os {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// Current wall-clock time; tests may install a fixed clock (nullptr restores).
Clock::time_point now();
void set_clock_for_testing(std::function<Clock::time_point()> clock);

// The value of an environment variable, or nothing when unset.
std::optional<std::string> env(const char* name);

// The system temporary folder (TMPDIR, else /tmp).
fs::path temp_dir();

// The running executable, when the system can tell.
std::optional<fs::path> executable_path();

// Metadata exists, following symbolic links; unreadable entries count as absent.
bool exists(const fs::path& p);
// Size in bytes, or nothing when the entry cannot be inspected.
std::optional<std::uintmax_t> file_size(const fs::path& p);

// mkdir -p with mode 0777 before umask; false on failure.
bool make_dirs(const fs::path& p);

// Appends `data` with one write(2) on a file opened O_APPEND|O_CREAT, mode
// 0666 before umask, so concurrent writers never interleave inside a line.
bool append_file(const fs::path& p, std::string_view data);

// Creates or truncates `p` (mode 0666 before umask) and writes `data`.
bool write_file(const fs::path& p, std::string_view data);

// Whole file as bytes, or nothing.
std::optional<std::string> read_file(const fs::path& p);

// Copies `from` over `to`, replacing it.
bool copy_file(const fs::path& from, const fs::path& to);

// Text of the errno value `code` in the form "<Kind> (os error N): message".
std::string describe_os_error(int code);

}  // namespace vendra::desktop::os
