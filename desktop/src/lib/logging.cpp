/*
 * Keeps the installed outputs in one mutex-guarded global. log formats a timestamped line and
 * writes it to stdout and/or appends it to the file while holding that lock, so lines from
 * different threads do not interleave. Before install, or after uninstall, every record is
 * dropped.
 */
#include "logging.h"

#include <ctime>
#include <cstdio>
#include <mutex>
#include <string>

#include "os.h"

namespace vendra::desktop::logging {
namespace {

std::mutex g_mutex;
std::optional<Outputs> g_outputs;

// Reached only for a value outside the enum, which is then labelled INFO.
const char* level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "INFO";
}

}  // namespace

void install(const Outputs& outputs) {
  std::lock_guard lock(g_mutex);
  g_outputs = outputs;
  // A failure to create the folder is not reported; later appends to the file simply return false.
  if (outputs.file) os::make_dirs(outputs.file->parent_path());
}

void uninstall() {
  std::lock_guard lock(g_mutex);
  g_outputs.reset();
}

bool enabled(Level level) {
  std::lock_guard lock(g_mutex);
  return g_outputs && level <= g_outputs->max_level;
}

void log(Level level, std::string_view target, std::string_view message) {
  std::lock_guard lock(g_mutex);
  // Lower values are more severe: with max_level Info (3), Error, Warn and Info pass and Debug (4)
  // is dropped.
  if (!g_outputs || level > g_outputs->max_level) return;
  std::time_t t = os::Clock::to_time_t(os::now());
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &tm);
  std::string line = std::string(stamp) + "[" + std::string(target) + "][" + level_name(level) +
                     "] " + std::string(message) + "\n";
  if (g_outputs->to_stdout) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  if (g_outputs->file) os::append_file(*g_outputs->file, line);
}

}  // namespace vendra::desktop::logging
