/*
 * Tests the search for the packaged backend and the PHP runtime across a resource folder R and the
 * executable folder E. search_bases gives the ordered folders to scan. find_backend_dir and
 * find_php_executable return the first candidate present in a fixed order. The PHP search ends
 * with Herd under HOME, then system paths, then the bare name "php". Each case builds a fresh Tree
 * so files from one case cannot affect the next.
 */
#include "discovery.h"

#include <gtest/gtest.h>

#include <array>

#include "os.h"
#include "test_support.h"

namespace vendra::desktop {
namespace {

using testing::put;
using testing::TempDir;

// Resource folder R and executable folder E live side by side in one temp tree.
struct Tree {
  TempDir root;
  // Members initialise in declaration order, so root exists before R and E are derived from it.
  fs::path R = root / "R";
  fs::path E = root / "E";
  Tree() {
    fs::create_directories(R);
    fs::create_directories(E);
  }
  // Paths are relative to the tree root, for example "E/backend/artisan".
  void file(const fs::path& p) { put(root / p, "x"); }
};

TEST(SearchBases, ResourceThenExecutableAndItsResourceFolders) {
  // The resource folder comes first, then the executable folder and two nested "resources" levels
  // under it. An absent folder drops out with its derived entries.
  EXPECT_EQ(search_bases(fs::path("/r"), fs::path("/e")),
            (std::vector<fs::path>{"/r", "/e", "/e/resources", "/e/resources/resources"}));
  EXPECT_EQ(search_bases(std::nullopt, fs::path("/e")),
            (std::vector<fs::path>{"/e", "/e/resources", "/e/resources/resources"}));
  EXPECT_EQ(search_bases(fs::path("/r"), std::nullopt), (std::vector<fs::path>{"/r"}));
  EXPECT_TRUE(search_bases(std::nullopt, std::nullopt).empty());
}

TEST(FindBackendDir, FirstMatchInOrder) {
  struct Case {
    const char* name;
    std::vector<const char*> present;  // artisan entries relative to the tree root
    const char* expected;              // relative to the tree root, or nullptr
  };
  // The resource folder's resources/backend and backend come before any search base. Within a
  // base, backend comes before resources/backend. The sixth case is E/resources/resources as a
  // base plus resources/backend.
  const Case cases[] = {
      {"resource resources/backend wins over everything",
       {"R/resources/backend/artisan", "R/backend/artisan", "E/backend/artisan"},
       "R/resources/backend"},
      {"resource backend before the search bases", {"R/backend/artisan", "E/backend/artisan"},
       "R/backend"},
      {"executable folder", {"E/backend/artisan", "E/resources/backend/artisan"}, "E/backend"},
      {"executable resources", {"E/resources/backend/artisan"}, "E/resources/backend"},
      {"executable resources/resources/backend",
       {"E/resources/resources/backend/artisan"},
       "E/resources/resources/backend"},
      {"executable resources/resources sub-folder of a base",
       {"E/resources/resources/resources/backend/artisan"},
       "E/resources/resources/resources/backend"},
      {"nothing", {"E/backend/not-artisan"}, nullptr},
  };
  for (const auto& c : cases) {
    Tree t;
    for (const char* p : c.present) t.file(p);
    auto found = find_backend_dir(t.R, t.E);
    if (c.expected) {
      ASSERT_TRUE(found) << c.name;
      EXPECT_EQ(*found, t.root / c.expected) << c.name;
    } else {
      EXPECT_FALSE(found) << c.name;
    }
  }
}

TEST(FindBackendDir, EntryKindsAndMissingFolders) {
  Tree t;
  // A folder named artisan is accepted just like a file.
  fs::create_directories(t.R / "backend" / "artisan");  // a folder still counts
  EXPECT_EQ(find_backend_dir(t.R, std::nullopt), t.R / "backend");
  EXPECT_FALSE(find_backend_dir(std::nullopt, std::nullopt));

  Tree broken;
  fs::create_directories(broken.E / "backend");
  // A symlink to a nonexistent target is treated as absent, so the existence check follows links.
  fs::create_symlink(broken.root / "missing", broken.E / "backend" / "artisan");
  EXPECT_FALSE(find_backend_dir(broken.R, broken.E)) << "a dangling link is absent";
}

TEST(FindPhpExecutable, FirstMatchInOrder) {
  struct Case {
    const char* name;
    std::vector<const char*> present;
    const char* expected;  // relative to the tree root
  };
  // The order is R/resources/php/macos/php, R/php/macos/php, R/resources/php/php, R/php/php, then
  // each executable base with macos before plain, then Herd.
  const Case cases[] = {
      {"bundled macos runtime wins over the system ones",
       {"R/php/macos/php", "R/php/php", "home/Library/Application Support/Herd/bin/php"},
       "R/php/macos/php"},
      {"resource candidates in order", {"R/resources/php/macos/php", "R/php/macos/php"},
       "R/resources/php/macos/php"},
      {"resource resources/php/php before php/php", {"R/resources/php/php", "R/php/php"},
       "R/resources/php/php"},
      {"resource php/php", {"R/php/php", "E/php/macos/php"}, "R/php/php"},
      {"executable macos before plain", {"E/php/php", "E/php/macos/php"}, "E/php/macos/php"},
      {"executable resources/resources macos", {"E/resources/resources/php/macos/php", "E/php/php"},
       "E/resources/resources/php/macos/php"},
      {"executable resources/php/php", {"E/resources/php/php"}, "E/resources/php/php"},
      {"executable resources base", {"E/resources/php/macos/php"}, "E/resources/php/macos/php"},
      {"Herd under HOME", {"home/Library/Application Support/Herd/bin/php"},
       "home/Library/Application Support/Herd/bin/php"},
  };
  for (const auto& c : cases) {
    Tree t;
    for (const char* p : c.present) t.file(p);
    // HOME points inside the tree, so a real Herd install on the test machine cannot win.
    EXPECT_EQ(find_php_executable(t.R, t.E, (t.root / "home").native()), t.root / c.expected)
        << c.name;
  }
}

TEST(FindPhpExecutable, FallsBackToSystemThenBareName) {
  Tree t;
  fs::path expected = "php";
  // The expectation depends on the host: the first system PHP that exists, or "php".
  for (const char* p : {"/opt/homebrew/bin/php", "/usr/local/bin/php", "/usr/bin/php"}) {
    if (os::exists(p)) {
      expected = p;
      break;
    }
  }
  EXPECT_EQ(find_php_executable(t.R, t.E, (t.root / "home").native()), expected);
  // With no folders and no HOME, the same system fallback is returned.
  EXPECT_EQ(find_php_executable(std::nullopt, std::nullopt, std::nullopt), expected);
}

}  // namespace
}  // namespace vendra::desktop
