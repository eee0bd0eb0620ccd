// Where the local backend application and a PHP runtime are looked for.
// Both searches only query file metadata; the first match wins.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vendra::desktop {

namespace fs = std::filesystem;

// The executable folder, then its resources/ and resources/resources/, after
// the resource folder; absent folders are left out.
std::vector<fs::path> search_bases(const std::optional<fs::path>& resource_folder,
                                   const std::optional<fs::path>& executable_folder);

// The folder that holds an entry named `artisan`, or nothing.
std::optional<fs::path> find_backend_dir(const std::optional<fs::path>& resource_folder,
                                         const std::optional<fs::path>& executable_folder);

// A PHP runtime; falls back to the bare command name "php". `home` is the
// HOME variable as text (nothing when unset or not valid text).
fs::path find_php_executable(const std::optional<fs::path>& resource_folder,
                             const std::optional<fs::path>& executable_folder,
                             const std::optional<std::string>& home);

}  // namespace vendra::desktop
