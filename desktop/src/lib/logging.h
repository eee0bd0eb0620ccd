// The application's logging facility. Nothing is emitted until the log
// plug-in installs its outputs (set-up step 1); from then on records at or
// below the configured level go to every output. Thread-safe.
#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace vendra::desktop::logging {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

struct Outputs {
  Level max_level = Level::Info;
  bool to_stdout = true;
  std::optional<std::filesystem::path> file;  // appended to, folder created on demand
};

void install(const Outputs& outputs);
void uninstall();  // tests only

bool enabled(Level level);
void log(Level level, std::string_view target, std::string_view message);
inline void info(std::string_view target, std::string_view message) {
  log(Level::Info, target, message);
}

}  // namespace vendra::desktop::logging
