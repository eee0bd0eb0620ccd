/*
 * Finds the backend folder and a PHP runtime by probing fixed relative paths, first under the
 * resource folder and then under each folder from search_bases, and returns the first existing
 * entry after clean_path. find_backend_dir may return nothing. find_php_executable goes on to
 * fixed system locations and finally the bare name, so it always yields a path.
 */
#include "discovery.h"

#include <array>
#include <string_view>

#include "os.h"
#include "startup_log.h"

namespace vendra::desktop {

// Callers return the first hit, so order decides precedence; resource folder /r and executable
// folder /e give /r, /e, /e/resources, /e/resources/resources.
std::vector<fs::path> search_bases(const std::optional<fs::path>& resource_folder,
                                   const std::optional<fs::path>& executable_folder) {
  std::vector<fs::path> bases;
  if (resource_folder) bases.push_back(*resource_folder);
  if (executable_folder) {
    bases.push_back(*executable_folder);
    bases.push_back(*executable_folder / "resources");
    bases.push_back(*executable_folder / "resources" / "resources");
  }
  return bases;
}

std::optional<fs::path> find_backend_dir(const std::optional<fs::path>& resource_folder,
                                         const std::optional<fs::path>& executable_folder) {
  // The artisan file itself is probed under the resource folder first, and a match yields its
  // parent folder.
  if (resource_folder) {
    for (std::string_view rel : {"resources/backend/artisan", "backend/artisan"}) {
      fs::path candidate = clean_path(*resource_folder / rel);
      if (os::exists(candidate) && candidate.has_parent_path()) {
        return clean_path(candidate.parent_path());
      }
    }
  }
  // The resource folder is visited again here, now through the generic subfolder list.
  for (const fs::path& base : search_bases(resource_folder, executable_folder)) {
    for (std::string_view sub : {"backend", "resources/backend", "resources/resources/backend"}) {
      fs::path dir = clean_path(base / sub);
      if (os::exists(dir / "artisan")) return dir;
    }
  }
  return std::nullopt;
}

fs::path find_php_executable(const std::optional<fs::path>& resource_folder,
                             const std::optional<fs::path>& executable_folder,
                             const std::optional<std::string>& home) {
  if (resource_folder) {
    for (std::string_view rel :
         {"resources/php/macos/php", "php/macos/php", "resources/php/php", "php/php"}) {
      fs::path candidate = clean_path(*resource_folder / rel);
      if (os::exists(candidate)) return candidate;
    }
  }
  for (const fs::path& base : search_bases(resource_folder, executable_folder)) {
    for (std::string_view rel : {"php/macos/php", "resources/php/macos/php",
                                 "resources/resources/php/macos/php", "php/php",
                                 "resources/php/php"}) {
      fs::path candidate = clean_path(base / rel);
      if (os::exists(candidate)) return candidate;
    }
  }
  // With HOME unset this entry becomes a path rooted at "/Library/...", which is probed like the
  // others.
  const std::array<fs::path, 4> system{
      fs::path(home.value_or("") + "/Library/Application Support/Herd/bin/php"),
      "/opt/homebrew/bin/php",
      "/usr/local/bin/php",
      "/usr/bin/php",
  };
  for (const fs::path& candidate : system) {
    fs::path cleaned = clean_path(candidate);
    if (os::exists(cleaned)) return cleaned;
  }
  // Never fails: with no candidate found, the result is a name with no folder.
  return "php";
}

}  // namespace vendra::desktop
