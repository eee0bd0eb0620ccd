// Self-update: fetch the release manifest, compare versions, download the
// package, verify its Ed25519 signature, replace the executable atomically.
//
// Manifest (JSON):
//   { "version": "4.5.0", "notes": "…", "pub_date": "2026-12-01T10:00:00Z",
//     "platforms": { "linux-x86_64": { "url": "https://…/vendra-desktop",
//                                      "signature": "<base64>" } } }
// The package is the new executable itself. Every failure leaves the
// installed executable untouched. Thread-safe.
#pragma once
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "result.h"

namespace vendra::desktop::updater {

namespace fs = std::filesystem;

struct Version {
  long long major = 0, minor = 0, patch = 0;
  std::string pre;  // dot-separated identifiers, empty for a release
};
// Accepts an optional leading "v" and ignores build metadata.
std::optional<Version> parse_version(std::string_view text);
// <0, 0, >0 by semantic-version precedence.
int compare(const Version& a, const Version& b);

struct Settings {
  std::string endpoint;
  std::string pubkey;  // base64 of the two-line public-key file
  std::string current_version;
  fs::path target;     // the executable to replace
  std::string platform = "linux-x86_64";
  long connect_timeout_s = 10;
  long manifest_timeout_s = 30;
  long package_timeout_s = 600;
};

struct Update {
  std::string version;
  std::string current_version;
  std::string date;
  std::string body;
  std::string raw_json;
  std::string url;
  std::string signature;
};

// Parses a manifest; nothing when `current` is up to date.
Result<std::optional<Update>> read_manifest(std::string_view json, const std::string& current,
                                            const std::string& platform);

// Writes beside `target`, fsyncs, then renames over it.
Result<Done> install_file(const fs::path& target, std::string_view bytes);

class Updater {
 public:
  explicit Updater(Settings settings) : settings_(std::move(settings)) {}

  Result<std::optional<Update>> check();
  // Downloads and verifies the update of the last check; keeps it for install().
  Result<Done> download();
  Result<Done> install();
  Result<Done> download_and_install();

  const Settings& settings() const { return settings_; }

 private:
  Result<std::string> fetch_verified(const Update& update);

  Settings settings_;
  std::mutex mutex_;
  std::optional<Update> pending_;
  std::optional<std::string> downloaded_;
};

}  // namespace vendra::desktop::updater
