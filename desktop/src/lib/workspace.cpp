/*
 * Builds the per-user workspace on disk and the php.ini that the embedded PHP runtime reads.
 * prepare_workspace picks the data folder, falling back to a temp folder, creates the storage and
 * cache tree, and puts a database in place only when none with content exists. write_php_ini then
 * derives the extension folder from the PHP executable, renders the text with php_ini_content and
 * writes it into the data folder. Each step records a line through write_startup_log in that
 * folder, and no step returns an error to the caller.
 */
#include "workspace.h"

#include <algorithm>

#include "os.h"
#include "startup_log.h"

namespace vendra::desktop {
namespace {

// Every backslash becomes a slash, so C:\php\ext is written as C:/php/ext and the ini uses one
// separator style on every platform.
std::string forward_slashes(const fs::path& p) {
  std::string text = lossy_text(p);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace

Workspace prepare_workspace(const std::optional<fs::path>& app_data_folder,
                            const fs::path& backend_dir) {
  Workspace ws;
  ws.data_folder = clean_path(app_data_folder ? *app_data_folder
                                              : os::temp_dir() / "vendra_standalone");
  os::make_dirs(ws.data_folder);
  // Wrapped once as an optional because write_startup_log takes one, so every line from this
  // function goes to the same data folder.
  const std::optional<fs::path> log_to = ws.data_folder;
  write_startup_log(log_to, "Dossier AppData: " + quoted(ws.data_folder));

  ws.storage = clean_path(ws.data_folder / "storage");
  ws.cache = clean_path(ws.data_folder / "cache");
  ws.logs = clean_path(ws.storage / "logs");
  // Creates every folder the backend writes to under the data folder. Logs is storage/logs, so it
  // is both a child of storage and listed on its own.
  for (const fs::path& dir : {ws.storage / "framework" / "views",
                              ws.storage / "framework" / "cache" / "data",
                              ws.storage / "framework" / "sessions", ws.logs,
                              ws.storage / "app" / "public", ws.cache}) {
    os::make_dirs(dir);
  }

  ws.database = clean_path(ws.data_folder / "database.sqlite");
  fs::path seeded = clean_path(backend_dir / "database" / "database.sqlite");
  auto current = os::file_size(ws.database);
  // A missing or unreadable file gives no size, which counts like a zero-byte file. A non-empty
  // database is never touched, so user data survives restarts.
  bool needs_init = !current || *current == 0;
  if (needs_init) {
    auto seeded_size = os::file_size(seeded);
    // The seed is used only when it has content. A failed copy logs nothing and writes no empty
    // file, so the database stays missing and the next start tries again.
    if (seeded_size && *seeded_size > 0) {
      if (os::copy_file(seeded, ws.database)) {
        write_startup_log(log_to, "Base SQLite pré-ensemencée copiée depuis " + quoted(seeded));
      }
    } else {
      os::write_file(ws.database, "");
      write_startup_log(log_to, "Nouvelle base SQLite initialisée à " + quoted(ws.database));
    }
  }
  return ws;
}

std::optional<fs::path> extension_folder(const fs::path& php_executable) {
  // For the bare name "php" the parent path is empty, so this is the relative folder "ext".
  fs::path ext = clean_path(php_executable.parent_path() / "ext");
  if (os::exists(ext)) return ext;
  return std::nullopt;
}

std::string php_ini_content(const Workspace& ws, const std::optional<fs::path>& ext_folder) {
  std::string ini =
      "; Configuration PHP autonome Vendra\n"
      "[PHP]\n"
      "memory_limit = 512M\n"
      "max_execution_time = 0\n"
      "upload_max_filesize = 50M\n"
      "post_max_size = 50M\n"
      "display_errors = Off\n"
      "log_errors = On\n";
  ini += "error_log = \"" + forward_slashes(clean_path(ws.logs / "php_error.log")) + "\"\n";
  // With no extension folder, no extension_dir, extension or zend_extension line is written. The
  // [opcache] section is still appended below.
  if (ext_folder) {
    ini += "extension_dir = \"" + forward_slashes(*ext_folder) + "\"\n";
    for (const char* name :
         {"curl", "fileinfo", "mbstring", "openssl", "pdo_sqlite", "sqlite3", "gd", "zip"}) {
      ini += std::string("extension = ") + name + "\n";
    }
    // Either the Windows or the Unix opcache file enables it. Otherwise the opcache settings
    // appear without the extension being loaded.
    if (os::exists(*ext_folder / "php_opcache.dll") || os::exists(*ext_folder / "opcache.so")) {
      ini += "zend_extension = opcache\n";
    }
  }
  ini +=
      "[opcache]\n"
      "opcache.enable = 1\n"
      "opcache.enable_cli = 1\n"
      "opcache.memory_consumption = 128\n"
      "opcache.interned_strings_buffer = 16\n"
      "opcache.max_accelerated_files = 20000\n"
      "opcache.validate_timestamps = 0\n"
      "realpath_cache_size = 4096K\n"
      "realpath_cache_ttl = 600\n";
  return ini;
}

PhpIni write_php_ini(const Workspace& ws, const fs::path& php_executable) {
  // The extension folder is computed once, so the returned PhpIni and the written text always
  // agree.
  PhpIni out{clean_path(ws.data_folder / "php.ini"), extension_folder(php_executable)};
  os::write_file(out.path, php_ini_content(ws, out.extension_folder));
  write_startup_log(ws.data_folder, "Fichier php.ini préparé: " + quoted(out.path));
  return out;
}

}  // namespace vendra::desktop
