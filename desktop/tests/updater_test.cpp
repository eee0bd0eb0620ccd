/*
 * Exercises the updater: version precedence, manifest parsing, the signing key formats, the
 * command-line release signer, and the full check, download and install flow against a local HTTP
 * server. ReleaseHost serves whatever manifest and package a test publishes. UpdaterTest pairs it
 * with a fresh key pair and an executable file with known contents, and settings() ties them
 * together. Each Updater runs check() before download_and_install(), and every refused update must
 * leave the executable unchanged with no extra file beside it.
 */
#include "updater.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "os.h"
#include "signing.h"
#include "test_support.h"

namespace vendra::desktop::updater {
namespace {

using testing::put;
using testing::slurp;
using testing::TempDir;

// The cases follow semantic-version precedence. Build metadata is ignored, a leading v is
// accepted, and a prerelease ranks below its release. Numeric identifiers compare as numbers
// (beta.2 < beta.11), numeric ranks below alphanumeric (alpha.1 < alpha.beta), and a shorter
// prerelease ranks below a longer one with the same start.
TEST(Version, SemanticPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"4.4.0", "4.4.0", 0},       {"4.4.1", "4.4.0", 1},      {"4.10.0", "4.9.9", 1},
      {"5.0.0", "4.99.99", 1},     {"v4.5.0", "4.4.0", 1},     {"4.4.0+build.7", "4.4.0", 0},
      {"4.5.0-beta", "4.4.0", 1},  {"4.4.0-rc.1", "4.4.0", -1}, {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1}, {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},
  };
  for (const auto& c : cases) {
    auto a = parse_version(c.a), b = parse_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(compare(*a, *b), c.order) << c.a << " vs " << c.b;
    // Swapping the operands must negate the result.
    EXPECT_EQ(compare(*b, *a), -c.order) << c.b << " vs " << c.a;
  }
  // Rejected forms: missing or extra core parts, leading zeros, non-numeric core parts, and empty
  // prerelease or build parts.
  for (const char* bad : {"", "4.4", "4.4.0.1", "04.4.0", "4.x.0", "4.4.0-", "4.4.0-01", "4.4.0+",
                          "-1.0.0", "4.4.0-a..b"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
}

// Every case must fail with the same prefix: not JSON, not an object, a missing, non-string or
// unparsable version, no platforms, non-string notes, no entry for the requested platform, or an
// entry without a signature.
TEST(Manifest, MalformedManifestsFail) {
  const char* cases[] = {
      "pas du json",
      "[]",
      R"({"platforms": {}})",
      R"({"version": 5, "platforms": {}})",
      R"({"version": "cinq", "platforms": {}})",
      R"({"version": "4.5.0"})",
      R"({"version": "4.5.0", "notes": 3, "platforms": {}})",
      R"({"version": "4.5.0", "platforms": {"darwin-aarch64": {"url": "u", "signature": "s"}}})",
      R"({"version": "4.5.0", "platforms": {"linux-x86_64": {"url": "u"}}})",
  };
  for (const char* m : cases) {
    auto r = read_manifest(m, "4.4.0", "linux-x86_64");
    ASSERT_FALSE(r) << m;
    EXPECT_TRUE(r.error().starts_with("manifeste de mise à jour invalide : ")) << r.error();
  }
}

TEST(Manifest, DescribesANewerRelease) {
  // A release equal to the current version succeeds with an empty optional, unlike a malformed
  // manifest, which is an error.
  auto none = read_manifest(R"({"version": "4.4.0", "platforms": {}})", "4.4.0", "linux-x86_64");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none.value());
  auto r = read_manifest(
      R"({"version": "v4.5.0", "notes": "Corrections", "pub_date": "2026-12-01T10:00:00Z",
          "platforms": {"linux-x86_64": {"url": "http://h/p", "signature": "c2ln"}}})",
      "4.4.0", "linux-x86_64");
  ASSERT_TRUE(r && r.value());
  const Update& u = *r.value();
  // The leading v is dropped from the version, while raw_json keeps the whole manifest text.
  EXPECT_EQ(u.version, "4.5.0");
  EXPECT_EQ(u.current_version, "4.4.0");
  EXPECT_EQ(u.date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(u.body, "Corrections");
  EXPECT_EQ(u.url, "http://h/p");
  EXPECT_EQ(nlohmann::json::parse(u.raw_json)["notes"], "Corrections");
}

TEST(Signing, KeyFilesRoundTripAndTamperingIsDetected) {
  auto pair = signing::generate_key_pair();
  std::string pub_file = signing::public_key_file(pair.public_key);
  // The public key file is two lines starting with an untrusted comment; the settings form is that
  // whole file in base64.
  EXPECT_EQ(testing::lines(pub_file).size(), 2u);
  EXPECT_TRUE(pub_file.starts_with("untrusted comment: "));
  auto pub = signing::parse_public_key_setting(signing::base64_encode(pub_file));
  ASSERT_TRUE(pub) << pub.error();
  auto secret = signing::parse_secret_key_file(signing::secret_key_file(pair.secret_key));
  ASSERT_TRUE(secret) << secret.error();

  std::string sig = signing::sign(secret.value(), "paquet");
  // Verification must fail for altered data, for a different public key, and for a signature that
  // is not base64.
  EXPECT_TRUE(signing::verify(pub.value(), "paquet", sig));
  EXPECT_FALSE(signing::verify(pub.value(), "paquet!", sig));
  auto other = signing::generate_key_pair();
  EXPECT_FALSE(signing::verify(other.public_key, "paquet", sig));
  EXPECT_FALSE(signing::verify(pub.value(), "paquet", "pas-du-base64"));
  EXPECT_FALSE(signing::parse_public_key_setting("bm9u"));  // "non": one line
}

TEST(SignRelease, KeygenAndSignProduceWhatTheUpdaterVerifies) {
  TempDir r;
  // Runs the SIGN_RELEASE command through the shell with its stdout redirected: keygen writes both
  // key files and prints the settings form of the key, and sign prints a signature.
  std::string cmd = std::string(SIGN_RELEASE) + " keygen " + (r / "k.sec").native() + " " +
                    (r / "k.pub").native() + " > " + (r / "pubkey.txt").native();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // The secret key must be readable and writable by its owner only.
  EXPECT_EQ(fs::status(r / "k.sec").permissions(), fs::perms(0600));
  put(r / "pkg", "nouvel exécutable");
  cmd = std::string(SIGN_RELEASE) + " sign " + (r / "k.sec").native() + " " +
        (r / "pkg").native() + " > " + (r / "sig.txt").native();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // Keeps only the first line, dropping the newline the command prints.
  auto trim = [](std::string s) { return s.substr(0, s.find('\n')); };
  auto key = signing::parse_public_key_setting(trim(slurp(r / "pubkey.txt")));
  ASSERT_TRUE(key) << key.error();
  // The printed key must match the key written to k.pub.
  EXPECT_EQ(signing::public_key_file(key.value()), slurp(r / "k.pub"));
  EXPECT_TRUE(signing::verify(key.value(), "nouvel exécutable", trim(slurp(r / "sig.txt"))));
  // Refuses to overwrite an existing secret key.
  cmd = std::string(SIGN_RELEASE) + " keygen " + (r / "k.sec").native() + " " +
        (r / "k2.pub").native() + " > /dev/null 2>&1";
  EXPECT_NE(std::system(cmd.c_str()), 0);
}

// A release host on a loopback port, serving whatever the test sets.
class ReleaseHost {
 public:
  ReleaseHost() {
    // Routes are registered before the server starts. Handlers run on server threads, so they take
    // the same mutex as publish.
    server_.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content(manifest_, "application/json");
    });
    server_.Get("/vendra-desktop", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content(package_, "application/octet-stream");
    });
    // The system picks a free loopback port, which url() then embeds.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waiting for the server to run keeps the first request from racing its startup.
    testing::wait_until([this] { return server_.is_running(); });
  }
  ~ReleaseHost() {
    // stop makes listen_after_bind return, which lets join finish; in the opposite order, join
    // would block.
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  void publish(const std::string& version, const std::string& package,
               const std::string& signature) {
    std::lock_guard lock(mutex_);
    package_ = package;
    manifest_ = nlohmann::json{{"version", version},
                               {"notes", "Notes de version"},
                               {"pub_date", "2026-12-01T10:00:00Z"},
                               {"platforms",
                                {{"linux-x86_64",
                                  {{"url", url("/vendra-desktop")}, {"signature", signature}}}}}}
                    .dump();
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  std::mutex mutex_;
  // The manifest is "{}" until a test calls publish.
  std::string manifest_ = "{}", package_;
  int port_ = 0;
};

class UpdaterTest : public ::testing::Test {
 protected:
  // Members initialize in declaration order, so target can be built from dir, which is declared
  // just above it.
  signing::KeyPair keys = signing::generate_key_pair();
  ReleaseHost host;
  TempDir dir;
  fs::path target = dir / "vendra-desktop";

  // The executable starts with known text and mode 0755, so both replacement and mode preservation
  // can be checked.
  void SetUp() override { put(target, "ancienne version", fs::perms(0755)); }

  Settings settings() {
    Settings s;
    s.endpoint = host.url("/latest.json");
    s.pubkey = signing::base64_encode(signing::public_key_file(keys.public_key));
    s.current_version = "4.4.0";
    s.target = target;
    // Short timeouts keep a failing network case from stalling the test.
    s.connect_timeout_s = 2;
    s.manifest_timeout_s = 5;
    s.package_timeout_s = 5;
    return s;
  }
  void expect_untouched() {
    EXPECT_EQ(slurp(target), "ancienne version");
    // dir must hold only the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "no partial file left beside the executable";
  }
};

TEST_F(UpdaterTest, UpToDateAnswersNothing) {
  // An equal version, an older one and a prerelease of the current version are all treated as up
  // to date.
  for (const char* v : {"4.4.0", "4.3.9", "4.4.0-rc.2"}) {
    host.publish(v, "x", signing::sign(keys.secret_key, "x"));
    Updater up(settings());
    auto r = up.check();
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r.value()) << v;
    EXPECT_FALSE(up.download_and_install()) << "nothing to install after an up-to-date check";
  }
  expect_untouched();
}

TEST_F(UpdaterTest, SignedUpdateIsInstalledInPlace) {
  const std::string package = "#!/bin/sh\necho nouvelle version 4.5.0\n";
  host.publish("4.5.0", package, signing::sign(keys.secret_key, package));
  Updater up(settings());
  auto r = up.check();
  ASSERT_TRUE(r && r.value()) << r.error();
  EXPECT_EQ(r.value()->version, "4.5.0");
  EXPECT_EQ(r.value()->current_version, "4.4.0");
  EXPECT_EQ(r.value()->body, "Notes de version");
  auto installed = up.download_and_install();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(slurp(target), package);
  // Replacement keeps mode 0755 and leaves no temporary file next to the target.
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0755));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(UpdaterTest, RefusedUpdatesChangeNothing) {
  const std::string package = "nouvelle version";
  auto other = signing::generate_key_pair();
  struct Case {
    const char* name;
    std::string served;
    std::string signature;
    const char* error;
  };
  // Every case passes check(), because the manifest is valid. The signature is tested only against
  // the downloaded package, and the error text names the cause.
  const Case cases[] = {
      {"tampered package", package + " modifiée", signing::sign(keys.secret_key, package),
       "paquet altéré"},
      {"signed with another key", package, signing::sign(other.secret_key, package),
       "autre clé"},
      {"signature not base64", package, "%%%", "signature de la mise à jour invalide"},
  };
  for (const auto& c : cases) {
    host.publish("4.5.0", c.served, c.signature);
    Updater up(settings());
    auto r = up.check();
    ASSERT_TRUE(r && r.value()) << c.name;
    auto installed = up.download_and_install();
    ASSERT_FALSE(installed) << c.name;
    EXPECT_NE(installed.error().find(c.error), std::string::npos) << installed.error();
    expect_untouched();
  }
}

TEST_F(UpdaterTest, UnreachableOrMissingManifestFails) {
  Settings s = settings();
  // A 404 is reported with the same unreachable prefix as a refused connection.
  s.endpoint = host.url("/absent.json");
  auto missing = Updater(s).check();
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("manifeste de mise à jour injoignable : ")) << missing.error();

  // A bound port nobody listens on: the connection is refused.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Binding without listen reserves a port with nothing accepting on it, so connecting is refused.
  // Since sin_port is 0 the system picks the port, which getsockname reads back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  s.endpoint = "http://127.0.0.1:" + std::to_string(port) + "/latest.json";
  auto unreachable = Updater(s).check();
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().starts_with("manifeste de mise à jour injoignable : "))
      << unreachable.error();

  // The socket is closed only after the check, so the port stays reserved during it.
  close(fd);

  // Non-HTTP schemes and an empty endpoint are rejected before any transfer.
  s.endpoint = "file:///etc/passwd";
  EXPECT_FALSE(Updater(s).check()) << "only http and https";
  s.endpoint.clear();
  EXPECT_FALSE(Updater(s).check());
  expect_untouched();
}

TEST(InstallFile, FailureLeavesTargetAndNoTemporaryFile) {
  TempDir d;
  put(d / "app", "v1", fs::perms(0755));
  ASSERT_TRUE(install_file(d / "app", "v2"));
  EXPECT_EQ(slurp(d / "app"), "v2");
  // A missing parent folder makes the install fail, and d still holds only its one file.
  auto r = install_file(d / "absent" / "app", "v3");
  EXPECT_FALSE(r);
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace vendra::desktop::updater
