/*
 * Hashes and verifies passwords with Argon2id through libsodium, generates random passwords and
 * validates a password field from a JSON body. hash_password and needs_rehash read the same cost
 * limits, chosen once per process. A hash made under other limits is therefore reported as needing
 * a rehash, for example a hash made under "fast" limits when the process runs with interactive
 * ones.
 */
#include "auth/passwords.h"

#include <sodium.h>

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "util/text.h"

namespace vendra::auth {

namespace {
struct Limits {
  unsigned long long ops;
  size_t mem;
};
Limits limits() {
  // The static local is initialised once, so VENDRA_PWHASH is read on the first call only and
  // later changes to it are ignored.
  static const Limits l = [] {
    const char* v = std::getenv("VENDRA_PWHASH");
    // Only the exact value "fast" selects the minimum limits; any other value, or none, gives the
    // interactive ones.
    if (v && std::string_view(v) == "fast")
      return Limits{crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
    return Limits{crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
  }();
  return l;
}
}  // namespace

std::string hash_password(const std::string& password) {
  char out[crypto_pwhash_STRBYTES];
  Limits l = limits();
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), l.ops, l.mem,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("password hashing ran out of memory");
  return out;
}

bool verify_password(const std::string& hash, const std::string& password) {
  // A stored hash must fit in crypto_pwhash_STRBYTES including its terminator, so empty or
  // oversized strings are refused before libsodium reads them.
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool needs_rehash(const std::string& hash) {
  Limits l = limits();
  return crypto_pwhash_str_needs_rehash(hash.c_str(), l.ops, l.mem) != 0;
}

std::string generate_password() {
  unsigned char raw[12];
  randombytes_buf(raw, sizeof raw);
  // 12 random bytes give 16 URL-safe characters without padding; the buffer holds those 16 plus
  // the terminating NUL.
  char b64[sodium_base64_ENCODED_LEN(12, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(b64, sizeof b64, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return b64;
}

std::optional<std::string> read_password(http::Fields& f, const nlohmann::json& body, const std::string& key,
                                         bool required, size_t min_len) {
  // A present but empty string counts as absent, so it is only an error when `required`; a present
  // non-string falls through to the type check.
  if (!f.has(key) || (body[key].is_string() && body[key].get<std::string>().empty())) {
    if (required) f.fail(key, "Le champ " + key + " est obligatoire.");
    return std::nullopt;
  }
  if (!body[key].is_string()) {
    f.fail(key, "Le champ " + key + " doit être un texte.");
    return std::nullopt;
  }
  std::string p = body[key].get<std::string>();
  // Length is measured with util::utf8_length rather than the byte size; for example "abcde" with
  // min_len 6 fails the minimum.
  size_t n = util::utf8_length(p);
  if (n < min_len) f.fail(key, "Le mot de passe doit contenir au moins " + std::to_string(min_len) + " caractères.");
  else if (n > 128) f.fail(key, "Le mot de passe ne doit pas dépasser 128 caractères.");
  else return p;
  return std::nullopt;
}

}  // namespace vendra::auth
