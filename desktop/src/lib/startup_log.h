// The start-up trace: one time-stamped line per decision, appended to
// vendra_standalone.log in the temporary folder and, once the workspace is
// known, to <data folder>/logs/vendra_startup.log. Safe to call from any
// thread; never reports an error.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "os.h"

namespace vendra::desktop {

namespace fs = std::filesystem;

// Drops one extended-length prefix (\\?\UNC\, \\?\, //?/UNC/, //?/) and
// leaves every other path byte-for-byte as it was.
fs::path clean_path(fs::path&& path);
fs::path clean_path(const fs::path& path);
fs::path clean_path(std::string_view path);

// Path text with invalid UTF-8 replaced by U+FFFD.
std::string lossy_text(const fs::path& path);

// "\"text\"" with ", \ and control characters escaped.
std::string quoted(const fs::path& path);
// Some("…") or None.
std::string quoted(const std::optional<fs::path>& path);

// "<seconds>.<millis>", "0.000" before the epoch.
std::string format_timestamp(os::Clock::time_point t);
std::string format_log_line(os::Clock::time_point t, std::string_view message);

void write_startup_log(const std::optional<fs::path>& data_folder, std::string_view message);

}  // namespace vendra::desktop
