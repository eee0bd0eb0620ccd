/*
 * Tests workspace preparation and php.ini generation. prepare_workspace builds the data folder
 * tree, places a database file and writes start-up log lines. extension_folder and php_ini_content
 * turn a PHP binary location and a Workspace into configuration text, which write_php_ini saves.
 * The fixture gives each test two temporary folders, one of them set as TMPDIR, plus fixed paths
 * for the data folder, the backend and the seeded database. Tests compare exact file contents and
 * log messages, so any change to wording or line order in the production code must be matched
 * here.
 */
#include "workspace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "os.h"
#include "test_support.h"

namespace vendra::desktop {
namespace {

using testing::messages;
using testing::put;
using testing::slurp;
using testing::TempDir;

class WorkspaceTest : public ::testing::Test {
 protected:
  TempDir tmp;
  TempDir root;
  // Declared after tmp, so tmp already exists when this initialiser reads its path. TMPDIR then
  // points at tmp for the test, which is where the fallback folder and the second copy of the
  // start-up log are expected.
  testing::ScopedEnv tmpdir{"TMPDIR", tmp.path().native()};
  fs::path data = root / "data" / "com.vendra.standalone";
  fs::path backend = root / "app" / "backend";
  fs::path seed = backend / "database" / "database.sqlite";

  // The start-up log sits in data/logs, not in ws.logs (storage/logs); messages() splits its text
  // into the entries compared below.
  std::vector<std::string> startup_lines() {
    return messages(slurp(data / "logs" / "vendra_startup.log"));
  }
};

TEST_F(WorkspaceTest, FirstStartCreatesLayoutAndCopiesSeededDatabase) {
  put(seed, "SQLite format 3 seeded");
  // Fixing the umask at 022 makes the created folders come out as 0755 whatever the runner's umask
  // is, which the permission check below depends on; the old mask is restored right after.
  mode_t old = umask(022);
  Workspace ws = prepare_workspace(data, backend);
  umask(old);
  EXPECT_EQ(ws.data_folder, data);
  EXPECT_EQ(ws.storage, data / "storage");
  EXPECT_EQ(ws.cache, data / "cache");
  EXPECT_EQ(ws.logs, data / "storage" / "logs");
  EXPECT_EQ(ws.database, data / "database.sqlite");
  for (const char* dir : {"storage/framework/views", "storage/framework/cache/data",
                          "storage/framework/sessions", "storage/logs", "storage/app/public",
                          "cache"}) {
    EXPECT_TRUE(fs::is_directory(data / dir)) << dir;
    EXPECT_EQ(fs::status(data / dir).permissions(), fs::perms(0755)) << dir;
  }
  EXPECT_EQ(slurp(ws.database), "SQLite format 3 seeded");
  // The second line says which database source was used, here the seed path because the seed had
  // content.
  EXPECT_EQ(startup_lines(), (std::vector<std::string>{
                                 "Dossier AppData: \"" + data.native() + "\"",
                                 "Base SQLite pré-ensemencée copiée depuis \"" + seed.native() + "\"",
                             }));
  // The same messages must also land in a log file directly under TMPDIR.
  EXPECT_EQ(messages(slurp(tmp / "vendra_standalone.log")), startup_lines());
}

TEST_F(WorkspaceTest, DatabaseInitialisationCases) {
  struct Case {
    const char* name;
    std::optional<std::string> existing;  // database.sqlite before the start
    std::optional<std::string> seeded;    // the backend's pre-seeded database
    std::string content_after;
    const char* line;  // second start-up line, or nullptr
  };
  // The cases trace the seed rule: a database file with content is kept, a missing or 0-byte one
  // is replaced by a seed with content, and otherwise an empty database is created. For example,
  // an empty existing file with seed "seed" ends as "seed" and logs the copy line, while no file
  // and an empty seed ends empty and logs the creation line.
  const Case cases[] = {
      {"no seed: empty database", std::nullopt, std::nullopt, "", "Nouvelle base SQLite initialisée à "},
      {"empty seed ignored", std::nullopt, "", "", "Nouvelle base SQLite initialisée à "},
      {"0-byte database replaced by seed", "", "seed", "seed",
       "Base SQLite pré-ensemencée copiée depuis "},
      {"user data never replaced", "ventes", "seed", "ventes", nullptr},
      {"user data kept without seed", "ventes", std::nullopt, "ventes", nullptr},
  };
  for (const auto& c : cases) {
    // Each case gets its own folders, so files from one case never reach the next.
    TempDir r;
    fs::path d = r / "data", b = r / "backend";
    if (c.existing) put(d / "database.sqlite", *c.existing);
    if (c.seeded) put(b / "database" / "database.sqlite", *c.seeded);
    Workspace ws = prepare_workspace(d, b);
    EXPECT_EQ(slurp(ws.database), c.content_after) << c.name;
    auto got = messages(slurp(d / "logs" / "vendra_startup.log"));
    // ASSERT stops the whole test on a count mismatch, since got[1] below would otherwise read
    // past the end.
    ASSERT_EQ(got.size(), c.line ? 2u : 1u) << c.name;
    if (c.line) {
      // Copy lines name the seed file and creation lines name the new database path, so the prefix
      // picks which path to expect.
      fs::path named = std::string(c.line).starts_with("Base") ? b / "database" / "database.sqlite"
                                                               : d / "database.sqlite";
      EXPECT_EQ(got[1], c.line + std::string("\"") + named.native() + "\"") << c.name;
    }
  }
}

TEST_F(WorkspaceTest, NoDataFolderFallsBackToTemporaryFolder) {
  // With no data folder given, the workspace is built in a fixed-name folder under TMPDIR, here
  // the fixture's tmp folder.
  Workspace ws = prepare_workspace(std::nullopt, backend);
  EXPECT_EQ(ws.data_folder, tmp / "vendra_standalone");
  EXPECT_TRUE(fs::is_directory(tmp / "vendra_standalone" / "storage" / "framework" / "views"));
}

TEST(PhpIni, ContentVariants) {
  const std::string fixed =
      "; Configuration PHP autonome Vendra\n[PHP]\nmemory_limit = 512M\nmax_execution_time = 0\n"
      "upload_max_filesize = 50M\npost_max_size = 50M\ndisplay_errors = Off\nlog_errors = On\n";
  const std::string extensions =
      "extension = curl\nextension = fileinfo\nextension = mbstring\nextension = openssl\n"
      "extension = pdo_sqlite\nextension = sqlite3\nextension = gd\nextension = zip\n";
  const std::string opcache =
      "[opcache]\nopcache.enable = 1\nopcache.enable_cli = 1\nopcache.memory_consumption = 128\n"
      "opcache.interned_strings_buffer = 16\nopcache.max_accelerated_files = 20000\n"
      "opcache.validate_timestamps = 0\nrealpath_cache_size = 4096K\nrealpath_cache_ttl = 600\n";
  struct Case {
    const char* name;
    std::vector<const char*> ext_entries;  // nullptr entry list = no ext folder
    bool has_ext;
    std::string middle;  // after the error_log line, before the opcache block
  };
  TempDir r;
  const std::string ext_text = (r / "php" / "ext").native();
  // Every expected text ends with the opcache block, but zend_extension = opcache appears only
  // when the ext folder holds the .so or the Windows .dll opcache file. With no ext folder,
  // neither extension_dir nor the extension list is written.
  const Case cases[] = {
      {"no extension folder", {}, false, ""},
      {"ext with opcache.so", {"opcache.so"}, true,
       "extension_dir = \"" + ext_text + "\"\n" + extensions + "zend_extension = opcache\n"},
      {"ext with the Windows opcache", {"php_opcache.dll"}, true,
       "extension_dir = \"" + ext_text + "\"\n" + extensions + "zend_extension = opcache\n"},
      {"ext without opcache", {"curl.so"}, true,
       "extension_dir = \"" + ext_text + "\"\n" + extensions},
  };
  // Fields in order: data folder, storage, cache, logs, database. Only the logs path shows up in
  // the ini, as error_log.
  Workspace ws{r / "data", r / "data/storage", r / "data/cache", r / "data/storage/logs",
               r / "data/database.sqlite"};
  const std::string error_log =
      "error_log = \"" + (r / "data/storage/logs/php_error.log").native() + "\"\n";
  for (const auto& c : cases) {
    // Cleared per case so ext files from an earlier case cannot change what extension_folder
    // finds.
    fs::remove_all(r / "php");
    fs::path php = r / "php" / "php";
    put(php, "#!/bin/sh\n");
    for (const char* e : c.ext_entries) put(r / "php" / "ext" / e, "");
    // The binary is a small script inside php/, so the ext folder being probed is its sibling.
    auto ext = extension_folder(php);
    ASSERT_EQ(ext.has_value(), c.has_ext) << c.name;
    EXPECT_EQ(php_ini_content(ws, ext), fixed + error_log + c.middle + opcache) << c.name;
  }
}

TEST(PhpIni, BackslashesBecomeForwardSlashes) {
  // These Windows-style paths hold backslashes, which std::filesystem on POSIX treats as ordinary
  // characters; the ini must still show them with forward slashes.
  Workspace ws{R"(C:\Users\a\AppData)", "", "", R"(C:\Users\a\AppData\storage\logs)", ""};
  std::string ini = php_ini_content(ws, fs::path(R"(D:\php\ext)"));
  EXPECT_NE(ini.find("error_log = \"C:/Users/a/AppData/storage/logs/php_error.log\"\n"),
            std::string::npos)
      << ini;
  EXPECT_NE(ini.find("extension_dir = \"D:/php/ext\"\n"), std::string::npos) << ini;
}

TEST_F(WorkspaceTest, WritePhpIniReplacesFileAndLogs) {
  Workspace ws = prepare_workspace(data, backend);
  // Longer than the new text, so an exact match below shows the old file was replaced rather than
  // partly overwritten from the start.
  put(data / "php.ini", "ancien contenu beaucoup plus long que le nouveau ............");
  PhpIni ini = write_php_ini(ws, "php");  // bare name: "ext" relative to the working folder
  EXPECT_EQ(ini.path, data / "php.ini");
  // No ext folder exists relative to the working folder, so the ini must match the nullopt
  // variant.
  EXPECT_FALSE(ini.extension_folder);
  EXPECT_EQ(slurp(ini.path), php_ini_content(ws, std::nullopt));
  EXPECT_EQ(startup_lines().back(), "Fichier php.ini préparé: \"" + (data / "php.ini").native() + "\"");
}

}  // namespace
}  // namespace vendra::desktop
