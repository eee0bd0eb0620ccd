/*
 * Checks the embedded table against the real client build: the entry page is present, lookups are
 * exact, identical files are deduplicated, and content types follow extensions.
 */
#include "assets.h"

#include <gtest/gtest.h>

namespace {

using vendra::assets::asset;
using vendra::assets::compressed;
using vendra::assets::content_type;

TEST(Assets, EntryPageIsEmbedded) {
  auto page = asset("/index.html");
  ASSERT_TRUE(page.has_value());
  // These markers show the key maps to the actual client entry page rather than some other file.
  EXPECT_NE(page->find("<html lang=\"fr\">"), std::string::npos);
  EXPECT_NE(page->find("<app-root>"), std::string::npos);
  EXPECT_NE(page->find("<base href=\"./\">"), std::string::npos);
  // More than three keys shows the whole build output was embedded, not just the entry page.
  EXPECT_GT(vendra::assets::count(), 3u);
}

TEST(Assets, LookupIsExactAndCaseSensitive) {
  // Each of these paths differs from a real key by a missing slash, case, a trailing slash, one
  // letter, or a dot segment. None of them is normalised, so all must miss.
  for (const char* missing : {"index.html", "/INDEX.html", "/index.html/", "/index.htm", "", "/",
                              "/../index.html", "/nothing.js"}) {
    EXPECT_FALSE(asset(missing).has_value()) << missing;
    EXPECT_FALSE(compressed(missing).has_value()) << missing;
  }
}

TEST(Assets, IdenticalFilesShareTheirStoredBytes) {
  auto a = compressed("/favicon.ico");
  auto b = compressed("/icon.ico");
  ASSERT_TRUE(a && b);
  // Equal data pointers prove the two keys share one stored copy, not just equal contents.
  EXPECT_EQ(a->data(), b->data());
  EXPECT_EQ(asset("/favicon.ico"), asset("/icon.ico"));
}

TEST(Assets, ContentTypeByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/main-AB12CD34.js", "text/javascript; charset=utf-8"},
      {"/styles.CSS", "text/css; charset=utf-8"},
      {"/assets/fonts/roboto/x.woff2", "font/woff2"},
      {"/icon.ico", "image/x-icon"},
      {"/logo.svg", "image/svg+xml"},
      {"/paiement/wave.png", "image/png"},
      {"/no-extension", "application/octet-stream"},
      {"/dir.v2/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type(path), type) << path;
}

}  // namespace
