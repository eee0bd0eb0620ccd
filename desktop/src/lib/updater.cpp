/*
 * Checks for, downloads and installs signed updates. Updater::check fetches a JSON manifest with
 * http_get. read_manifest validates it and returns an Update only when its version is newer than
 * the running one under semantic-version rules. download fetches the package and keeps it only if
 * signing::verify passes. install writes it over the target through install_file, which uses a
 * temporary file and a rename. The steps share state under mutex_: check sets pending_, download
 * sets downloaded_, and a successful install clears both.
 */
#include "updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "signing.h"

namespace vendra::desktop::updater {
namespace {

using nlohmann::json;

// The limits are 1 MiB for the manifest and 1 GiB for the package. A larger body aborts the
// transfer.
constexpr size_t kMaxManifestBytes = 1 << 20;
constexpr size_t kMaxPackageBytes = size_t{1} << 30;

// Rejects empty text and leading zeros such as "01". The whole text must be consumed without
// overflow. "0" on its own is valid.
bool parse_number(std::string_view s, long long& out) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

bool numeric(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Empty parts are kept: "1..2" gives "1", "" and "2", and an empty input gives a single empty
// part.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t pos = s.find(sep, start);
    parts.push_back(s.substr(start, pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return parts;
}

struct Sink {
  std::string data;
  size_t limit;
};

// Returning fewer bytes than received makes libcurl abort with CURLE_WRITE_ERROR. With the 1 MiB
// limit, any chunk that takes the total past 1,048,576 bytes stops the transfer.
size_t on_data(char* ptr, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t bytes = size * n;
  if (sink->data.size() + bytes > sink->limit) return 0;  // aborts the transfer
  sink->data.append(ptr, bytes);
  return bytes;
}

Result<std::string> http_get(const std::string& url, long connect_timeout, long timeout,
                             size_t limit) {
  // A function-local static runs curl_global_init exactly once, even with concurrent callers.
  static const bool global_init = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == 0; }();
  if (!global_init) return Result<std::string>::failure("libcurl indisponible");
  CURL* curl = curl_easy_init();
  if (!curl) return Result<std::string>::failure("libcurl indisponible");
  Sink sink{{}, limit};
  char errbuf[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Only http and https are allowed, for the first request and for each of up to five redirects.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connect_timeout);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout);
  // NOSIGNAL stops libcurl from using signals for timeouts, which matters when requests run off
  // the main thread. FAILONERROR makes an HTTP status of 400 or more a failure rather than a body.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "vendra-desktop-updater");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) {
    std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    // Here a write error can only come from on_data's size limit.
    if (rc == CURLE_WRITE_ERROR) detail = "réponse trop volumineuse";
    return Result<std::string>::failure(url + " : " + detail);
  }
  return std::move(sink.data);
}

// A missing key or a non-string value reads as empty.
std::string optional_text(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Result<std::optional<Update>> malformed(const std::string& why) {
  return Result<std::optional<Update>>::failure("manifeste de mise à jour invalide : " + why);
}

}  // namespace

// Accepts an optional leading v and drops build metadata after '+'. For example, "v1.2.3-rc.1+abc"
// gives 1.2.3 with pre "rc.1".
std::optional<Version> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // Empty build metadata, as in "1.2.3+", is rejected.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    if (plus + 1 == text.size()) return std::nullopt;
    text = text.substr(0, plus);
  }
  Version v;
  std::string_view core = text;
  // Each pre-release identifier must be non-empty and use only ASCII letters, digits or hyphens. A
  // numeric identifier may not start with zero, so "rc.01" fails, and so does "1.2.3-".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    std::string_view pre = text.substr(dash + 1);
    for (auto id : split(pre, '.')) {
      if (id.empty() || id.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn"
                                             "opqrstuvwxyz-") != std::string_view::npos) {
        return std::nullopt;
      }
      if (numeric(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    }
    v.pre = std::string(pre);
  }
  auto parts = split(core, '.');
  if (parts.size() != 3 || !parse_number(parts[0], v.major) ||
      !parse_number(parts[1], v.minor) || !parse_number(parts[2], v.patch)) {
    return std::nullopt;
  }
  return v;
}

// Returns -1, 0 or 1 by semantic-version precedence. Build metadata has already been dropped by
// parse_version.
int compare(const Version& a, const Version& b) {
  auto cmp = [](long long x, long long y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A version without pre-release ranks above one with it. For a = 1.0.0 and b = 1.0.0-rc, 1 - 0
  // gives 1.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() - b.pre.empty();
  auto pa = split(a.pre, '.'), pb = split(b.pre, '.');
  for (size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
    bool na = numeric(pa[i]), nb = numeric(pb[i]);
    if (na && nb) {
      // Numeric identifiers have no leading zeros, so the longer one is larger and equal lengths
      // compare as text: "10" beats "9".
      if (pa[i].size() != pb[i].size()) return pa[i].size() < pb[i].size() ? -1 : 1;
      if (int c = pa[i].compare(pb[i])) return c < 0 ? -1 : 1;
    } else if (na != nb) {
      return na ? -1 : 1;  // numeric identifiers rank lower
    } else if (int c = pa[i].compare(pb[i])) {
      return c < 0 ? -1 : 1;
    }
  }
  // When all shared identifiers match, the longer list ranks higher: "alpha" is below "alpha.1".
  return cmp(static_cast<long long>(pa.size()), static_cast<long long>(pb.size()));
}

Result<std::optional<Update>> read_manifest(std::string_view text, const std::string& current,
                                            const std::string& platform) {
  // Parsing without exceptions yields a discarded value for invalid JSON.
  json manifest = json::parse(text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return malformed("JSON objet attendu");
  auto version_it = manifest.find("version");
  if (version_it == manifest.end() || !version_it->is_string()) {
    return malformed("champ version manquant");
  }
  auto offered = parse_version(version_it->get<std::string>());
  if (!offered) return malformed("version « " + version_it->get<std::string>() + " » illisible");
  for (const char* key : {"notes", "pub_date"}) {
    auto it = manifest.find(key);
    if (it != manifest.end() && !it->is_string() && !it->is_null()) {
      return malformed(std::string("champ ") + key + " : texte attendu");
    }
  }
  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) {
    return malformed("champ platforms manquant");
  }
  auto running = parse_version(current);
  if (!running) return malformed("version courante « " + current + " » illisible");
  // A version that is not newer returns an empty optional before the platform entry is checked. In
  // that case a manifest without this platform is not an error.
  if (compare(*offered, *running) <= 0) return std::optional<Update>();

  auto entry = platforms->find(platform);
  if (entry == platforms->end() || !entry->is_object()) {
    return malformed("aucun paquet pour la plate-forme " + platform);
  }
  Update u;
  u.url = optional_text(*entry, "url");
  u.signature = optional_text(*entry, "signature");
  if (u.url.empty() || u.signature.empty()) {
    return malformed("url et signature attendues pour " + platform);
  }
  // The stored version drops the leading v but keeps any build metadata.
  u.version = version_it->get<std::string>();
  if (u.version.starts_with('v')) u.version.erase(0, 1);
  u.current_version = current;
  u.date = optional_text(manifest, "pub_date");
  u.body = optional_text(manifest, "notes");
  // raw_json is the manifest serialised again, not the text as received.
  u.raw_json = manifest.dump();
  return std::optional<Update>(std::move(u));
}

Result<Done> install_file(const fs::path& target, std::string_view bytes) {
  auto fail = [](const std::string& why) {
    return Result<Done>::failure("installation de la mise à jour impossible : " + why);
  };
  fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  // The temporary file sits next to the target, so the rename stays on one file system and
  // replaces the target atomically. The dot hides the file, and mkstemp fills in the six X
  // characters.
  std::string tmpl = (dir / ("." + target.filename().native() + ".update-XXXXXX")).native();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return fail(std::strerror(errno));
  auto abandon = [&](int err) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return fail(std::strerror(err));
  };
  std::string_view rest = bytes;
  // write may accept only part of the buffer, so the loop continues from where it stopped.
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  struct stat st {};
  // The target's permission bits are kept. A missing target gets 0755, since mkstemp creates the
  // file with mode 0600.
  mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
  // The data is flushed before the rename, so the target is replaced only by a fully written file.
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return fail(std::strerror(err));
  }
  if (::rename(tmpl.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return fail(std::strerror(err));
  }
  // Make the new directory entry itself durable.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return Done{};
}

// Network access runs without the lock; only the result is stored under it.
Result<std::optional<Update>> Updater::check() {
  if (settings_.endpoint.empty()) {
    return Result<std::optional<Update>>::failure(
        "mise à jour impossible : aucune adresse de manifeste configurée");
  }
  auto body = http_get(settings_.endpoint, settings_.connect_timeout_s,
                       settings_.manifest_timeout_s, kMaxManifestBytes);
  if (!body) {
    return Result<std::optional<Update>>::failure("manifeste de mise à jour injoignable : " +
                                                  body.error());
  }
  auto update = read_manifest(body.value(), settings_.current_version, settings_.platform);
  std::lock_guard lock(mutex_);
  // Any successful check replaces pending_, including one that finds no update, and drops a
  // package downloaded for an earlier check. A failed check leaves both untouched.
  if (update) {
    pending_ = update.value();
    downloaded_.reset();
  }
  return update;
}

Result<std::string> Updater::fetch_verified(const Update& update) {
  // The public key is parsed before any download, so a bad setting fails without network traffic.
  auto key = signing::parse_public_key_setting(settings_.pubkey);
  if (!key) return Result<std::string>::failure(key.error());
  auto package = http_get(update.url, settings_.connect_timeout_s, settings_.package_timeout_s,
                          kMaxPackageBytes);
  if (!package) {
    return Result<std::string>::failure("téléchargement de la mise à jour impossible : " +
                                        package.error());
  }
  // The signature is checked over the whole downloaded package.
  auto verified = signing::verify(key.value(), package.value(), update.signature);
  if (!verified) return Result<std::string>::failure(verified.error());
  return std::move(package.value());
}

// Needs an earlier check that found an update.
Result<Done> Updater::download() {
  std::optional<Update> update;
  {
    std::lock_guard lock(mutex_);
    // pending_ is copied and the lock released, so the slow download does not block other callers.
    update = pending_;
  }
  if (!update) {
    return Result<Done>::failure("aucune mise à jour disponible : lancez d'abord la vérification");
  }
  auto package = fetch_verified(*update);
  if (!package) return Result<Done>::failure(package.error());
  std::lock_guard lock(mutex_);
  downloaded_ = std::move(package.value());
  return Done{};
}

Result<Done> Updater::install() {
  std::optional<std::string> package;
  {
    std::lock_guard lock(mutex_);
    package = downloaded_;
  }
  if (!package) {
    return Result<Done>::failure("aucune mise à jour téléchargée : lancez d'abord le téléchargement");
  }
  // The file is written without the lock. On failure downloaded_ is kept, so install can run again
  // without a new download.
  auto installed = install_file(settings_.target, *package);
  if (installed) {
    std::lock_guard lock(mutex_);
    pending_.reset();
    downloaded_.reset();
  }
  return installed;
}

// Stops at the first failure and returns it.
Result<Done> Updater::download_and_install() {
  auto downloaded = download();
  if (!downloaded) return downloaded;
  return install();
}

}  // namespace vendra::desktop::updater
