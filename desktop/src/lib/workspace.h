// The per-user standalone workspace: storage and cache folders, the SQLite
// database and php.ini, all inside the application's data folder so the
// packaged backend stays read-only. Nothing here fails: problems only show as
// missing start-up lines and surface later in the backend's own logs.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace vendra::desktop {

namespace fs = std::filesystem;

struct Workspace {
  fs::path data_folder;
  fs::path storage;
  fs::path cache;
  fs::path logs;
  fs::path database;
};

// `app_data_folder` is the framework's per-application data folder, or
// nothing when it could not provide one (then <temp>/vendra_standalone).
Workspace prepare_workspace(const std::optional<fs::path>& app_data_folder,
                            const fs::path& backend_dir);

// <php folder>/ext when it exists ("ext" relative to the working folder for
// the bare name "php").
std::optional<fs::path> extension_folder(const fs::path& php_executable);

std::string php_ini_content(const Workspace& ws, const std::optional<fs::path>& ext_folder);

struct PhpIni {
  fs::path path;
  std::optional<fs::path> extension_folder;
};
PhpIni write_php_ini(const Workspace& ws, const fs::path& php_executable);

}  // namespace vendra::desktop
