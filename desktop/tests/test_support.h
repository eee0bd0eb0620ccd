// Helpers shared by the desktop tests: temporary folders, files, environment.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vendra::desktop::testing {

namespace fs = std::filesystem;

// A fresh folder under the system temporary folder, removed at scope end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& rel) const { return path_ / rel; }

 private:
  fs::path path_;
};

// Sets (or unsets, with nullopt) a variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

std::string slurp(const fs::path& p);  // "" when missing
void put(const fs::path& p, const std::string& content, fs::perms perms = fs::perms::none);
std::vector<std::string> lines(const std::string& text);
// The log lines without their "[secs.millis] " prefix; fails the test when a
// prefix is malformed.
std::vector<std::string> messages(const std::string& log_text);

// Polls `done` until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

bool process_alive(pid_t pid);

}  // namespace vendra::desktop::testing
