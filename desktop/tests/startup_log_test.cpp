/*
 * Checks the startup log helpers: path cleaning that strips one extended-length prefix, timestamp
 * and line formatting, quoting of paths, and write_startup_log. That function appends a stamped
 * line to a file in the temporary folder and, when given a data folder, also to
 * logs/vendra_startup.log beneath it. The fixture pins the clock at 1.5 s and points TMPDIR at a
 * private folder, so both files land where the tests read them. It also uninstalls logging
 * afterwards, so plugin state does not leak from one test into the next.
 */
#include "startup_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "logging.h"
#include "os.h"
#include "test_support.h"

namespace vendra::desktop {
namespace {

using namespace std::chrono;
using testing::messages;
using testing::slurp;
using testing::TempDir;

// Each case expects at most one leading prefix to be removed: with a doubled prefix the second
// copy is kept, and a lowercase "unc" after the prefix is kept as a plain path component rather
// than turned into a server path.
TEST(CleanPath, RemovesOnlyOneExtendedLengthPrefix) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {R"(\\?\C:\Data\x)", R"(C:\Data\x)"},
      {R"(\\?\UNC\server\share\x)", R"(\\server\share\x)"},
      {"//?/UNC/server/share", "//server/share"},
      {"//?/C:/Data", "C:/Data"},
      {R"(\\?\)", ""},
      {R"(\\?\unc\x)", R"(unc\x)"},
      {"/Users/someone/Library", "/Users/someone/Library"},
      {"/a/./b/../c//d", "/a/./b/../c//d"},
      {"//?/UNC/", "//"},
      {R"(\\?\\\?\x)", R"(\\?\x)"},
      {"", ""},
  };
  // The three overloads (copied path, string_view and moved path) must give the same result for
  // every case.
  for (const auto& c : cases) {
    EXPECT_EQ(clean_path(fs::path(c.in)).native(), c.out) << c.in;
    EXPECT_EQ(clean_path(std::string_view(c.in)).native(), c.out) << c.in;
    fs::path owned(c.in);
    EXPECT_EQ(clean_path(std::move(owned)).native(), c.out) << c.in;
  }
}

// Without a prefix the native bytes come back unchanged, even though they are not valid UTF-8.
TEST(CleanPath, InvalidUtf8WithoutPrefixIsKeptByteForByte) {
  const std::string raw = "/tmp/caf\xE9/\xFF\xFE";
  EXPECT_EQ(clean_path(fs::path(raw)).native(), raw);
  // With a prefix the rest goes through the lossy text form.
  EXPECT_EQ(clean_path(fs::path("//?/caf\xE9")).native(), "caf\xEF\xBF\xBD");
}

// Milliseconds are truncated, not rounded: 999,999,999 ns gives "0.999", and 1,700,000,000 s plus
// 123,999,999 ns gives "1700000000.123". Any instant before the epoch, even one nanosecond before
// it, prints "0.000".
TEST(Timestamp, SecondsDotThreeDigitMillis) {
  struct Case {
    nanoseconds since_epoch;
    std::string text;
  };
  const Case cases[] = {
      {nanoseconds(0), "0.000"},
      {milliseconds(7), "0.007"},
      {milliseconds(1500), "1.500"},
      {nanoseconds(999'999'999), "0.999"},
      {seconds(1'700'000'000) + nanoseconds(123'999'999), "1700000000.123"},
      {seconds(-1), "0.000"},
      {nanoseconds(-1), "0.000"},
      {-hours(24 * 365 * 10), "0.000"},
  };
  for (const auto& c : cases) {
    // The case durations are converted to the clock's own tick before building the time point.
    os::Clock::time_point t(duration_cast<os::Clock::duration>(c.since_epoch));
    EXPECT_EQ(format_timestamp(t), c.text) << c.since_epoch.count();
  }
  // A log line is the bracketed stamp, one space, the message and a newline.
  EXPECT_EQ(format_log_line(os::Clock::time_point(milliseconds(1500)), "x y"), "[1.500] x y\n");
}

// Backslashes, quotes, newline and tab get two-character escapes, and other control bytes use the
// braced hex form. Valid UTF-8 passes through unchanged, while invalid bytes are replaced. An
// optional path prints as Some(...) or None.
TEST(Quoted, EscapesQuotesBackslashesAndControls) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"/Users/a b/x", R"("/Users/a b/x")"},
      {R"(C:\Data)", R"("C:\\Data")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\nb\tc", R"("a\nb\tc")"},
      {"a\rb\x1b", R"("a\u{d}b\u{1b}")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted(fs::path(c.in)), c.out) << c.in;
  EXPECT_EQ(quoted(std::optional<fs::path>("/r")), R"(Some("/r"))");
  EXPECT_EQ(quoted(std::optional<fs::path>()), "None");
}

class StartupLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed clock makes every stamp "[1.500]", so expected file contents can be written out
    // literally.
    os::set_clock_for_testing([] { return os::Clock::time_point(milliseconds(1'500)); });
  }
  void TearDown() override {
    // Restores the real clock and removes any logging plugin, so later tests start from the same
    // state.
    os::set_clock_for_testing(nullptr);
    logging::uninstall();
  }
  // tmp is built before TMPDIR changes, so it lies under the real temporary folder; any TempDir
  // made inside a test then lands within tmp.
  TempDir tmp;
  // Members are destroyed in reverse order, so TMPDIR is restored before tmp is removed.
  testing::ScopedEnv tmpdir{"TMPDIR", tmp.path().native()};
};

TEST_F(StartupLogTest, WithoutDataFolderOnlyTheTemporaryLog) {
  write_startup_log(std::nullopt, "premier");
  EXPECT_EQ(slurp(tmp / "vendra_standalone.log"), "[1.500] premier\n");
  // Counting entries shows that nothing besides the standalone log was created.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST_F(StartupLogTest, DataFolderGetsLogsFolderAndBothFilesAppend) {
  TempDir data;
  fs::path folder = data / "deep" / "app";
  // Fixing the umask keeps the expected 0755 and 0644 modes independent of the inherited mask; the
  // old mask is put back right after the writes.
  mode_t old = umask(022);
  write_startup_log(folder, "un");
  write_startup_log(folder, "deux");
  // The nullopt call writes only the temporary log. So repeated calls append, leaving three lines
  // in the temporary file and two in the data-folder file.
  write_startup_log(std::nullopt, "trois");
  umask(old);
  EXPECT_EQ(slurp(tmp / "vendra_standalone.log"), "[1.500] un\n[1.500] deux\n[1.500] trois\n");
  EXPECT_EQ(slurp(folder / "logs" / "vendra_startup.log"), "[1.500] un\n[1.500] deux\n");
  EXPECT_EQ(fs::status(folder / "logs").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(folder / "logs" / "vendra_startup.log").permissions(), fs::perms(0644));
}

TEST_F(StartupLogTest, ExtendedPrefixOnDataFolderIsCleaned) {
  TempDir data;
  // A POSIX path already starts with '/', giving for example "//?//tmp/..."; once the prefix is
  // stripped, that becomes "/tmp/..." again.
  write_startup_log(fs::path("//?/" + data.path().native()), "x");
  EXPECT_EQ(slurp(data / "logs" / "vendra_startup.log"), "[1.500] x\n");
}

TEST_F(StartupLogTest, UnwritableDestinationsAreSkippedSilently) {
  TempDir data;
  testing::put(data / "file", "not a folder");
  write_startup_log(data / "file", "encore");  // logs/ cannot be created under a file
  // The temporary log is still written even though the data-folder write failed.
  EXPECT_EQ(slurp(tmp / "vendra_standalone.log"), "[1.500] encore\n");
  // Points TMPDIR at a folder that does not exist until this scope ends; the data-folder log must
  // still be written.
  testing::ScopedEnv missing{"TMPDIR", (tmp / "absent" / "x").native()};
  write_startup_log(data.path(), "sans temporaire");
  EXPECT_EQ(slurp(data / "logs" / "vendra_startup.log"), "[1.500] sans temporaire\n");
}

TEST_F(StartupLogTest, InfoRecordOnlyOnceTheLogPluginIsInstalled) {
  write_startup_log(std::nullopt, "avant");
  // Nothing written before this call may reach the plugin file.
  logging::install({logging::Level::Info, false, tmp / "plugin.log"});
  write_startup_log(std::nullopt, "après");
  std::string plugin = slurp(tmp / "plugin.log");
  EXPECT_EQ(plugin.find("avant"), std::string::npos);
  EXPECT_NE(plugin.find("[app_lib][INFO] après\n"), std::string::npos) << plugin;
  EXPECT_EQ(plugin.find("1.500"), std::string::npos) << "the record carries the message alone";
  // The standalone log receives both messages whether or not a plugin is installed.
  EXPECT_EQ(messages(slurp(tmp / "vendra_standalone.log")),
            (std::vector<std::string>{"avant", "après"}));
}

}  // namespace
}  // namespace vendra::desktop
