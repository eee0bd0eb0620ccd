/*
 * Encodes, parses, signs and verifies with Ed25519 keys through libsodium. Key files and
 * signatures share one binary layout: the two-byte algorithm tag, an 8-byte key id, then the key
 * or signature bytes, all base64-encoded. tagged builds that layout, and tagged_body takes it
 * apart with a strict length check. Key files have a comment line first, which key_line skips.
 * verify compares key ids before the cryptographic check, so a signature made with another key is
 * reported by that key's id.
 */
#include "signing.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace vendra::desktop::signing {
namespace {

// Every encoded key and signature starts with this prefix, and its length is counted in each
// expected size.
constexpr std::string_view kAlgorithm = "Ed";

// sodium_init may be called any number of times. Only a negative result means failure, and it is
// raised as an exception.
void ensure_sodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium indisponible");
}

// The 8 id bytes become 16 uppercase hex digits.
std::string hex(const std::array<std::uint8_t, 8>& id) {
  std::string out;
  char buf[3];
  for (auto b : id) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    out += buf;
  }
  return out;
}

// A public key gives 2 + 8 + 32 = 42 bytes, which base64 turns into 56 characters. Secret keys and
// signatures give 74 bytes.
template <size_t N>
std::string tagged(const std::array<std::uint8_t, 8>& id, const std::uint8_t (&body)[N]) {
  std::string raw(kAlgorithm);
  raw.append(reinterpret_cast<const char*>(id.data()), id.size());
  raw.append(reinterpret_cast<const char*>(body), N);
  return raw;
}

// The second line of a two-line key file, trimmed.
Result<std::string> key_line(std::string_view file) {
  // The first line must start with the comment marker and end with a newline. Anything after the
  // second line is ignored.
  size_t nl = file.find('\n');
  if (nl == std::string_view::npos || !file.starts_with("untrusted comment:")) {
    return Result<std::string>::failure("fichier de clé invalide : deux lignes attendues");
  }
  std::string_view line = file.substr(nl + 1);
  size_t end = line.find_first_of("\r\n");
  if (end != std::string_view::npos) line = line.substr(0, end);
  return std::string(line);
}

template <size_t N>
Result<std::string> tagged_body(std::string_view b64, std::array<std::uint8_t, 8>& id,
                                const char* what) {
  auto raw = base64_decode(b64);
  // The exact size check rejects truncated or padded data. For example, a 74-byte decoding fails
  // when N is 32.
  if (!raw || raw->size() != kAlgorithm.size() + 8 + N || !raw->starts_with(kAlgorithm)) {
    return Result<std::string>::failure(std::string(what) + " invalide");
  }
  std::copy_n(raw->data() + kAlgorithm.size(), 8, id.begin());
  return raw->substr(kAlgorithm.size() + 8);
}

}  // namespace

// sodium_base64_encoded_len counts the terminating NUL, which the buffer must hold while encoding.
std::string base64_encode(std::string_view bytes) {
  ensure_sodium();
  size_t len = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(len, '\0');
  sodium_bin2base64(out.data(), len, reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(len - 1);  // drop the terminating NUL
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  ensure_sodium();
  // Decoded output is never longer than its text, so text.size() bytes are always enough.
  std::string out(text.size(), '\0');
  size_t len = 0;
  const char* end = nullptr;
  // Spaces, tabs and line breaks are skipped. Stopping before the end of the text, for example at
  // trailing garbage, counts as a failure.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), " \r\n\t", &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return Result<std::string>::failure("base64 invalide");
  }
  out.resize(len);
  return out;
}

KeyPair generate_key_pair() {
  ensure_sodium();
  KeyPair pair;
  crypto_sign_keypair(pair.public_key.key.data(), pair.secret_key.key.data());
  // The key id is random, not derived from the key. Both halves share it, so a signature can be
  // matched to its public key.
  randombytes_buf(pair.public_key.key_id.data(), pair.public_key.key_id.size());
  pair.secret_key.key_id = pair.public_key.key_id;
  return pair;
}

std::string public_key_file(const PublicKey& key) {
  std::uint8_t body[32];
  std::copy(key.key.begin(), key.key.end(), body);
  return "untrusted comment: vendra public key " + hex(key.key_id) + "\n" +
         base64_encode(tagged(key.key_id, body)) + "\n";
}

std::string secret_key_file(const SecretKey& key) {
  std::uint8_t body[64];
  std::copy(key.key.begin(), key.key.end(), body);
  std::string text = "untrusted comment: vendra secret key " + hex(key.key_id) + "\n" +
                     base64_encode(tagged(key.key_id, body)) + "\n";
  // Only the stack copy is wiped. The returned text still contains the secret key in base64.
  sodium_memzero(body, sizeof body);
  return text;
}

// The setting is base64 of the whole two-line file. It is decoded here, and the key line is
// decoded again inside parse_public_key_file.
Result<PublicKey> parse_public_key_setting(std::string_view base64_of_file) {
  auto file = base64_decode(base64_of_file);
  if (!file) return Result<PublicKey>::failure("clé publique de mise à jour invalide : base64 attendu");
  return parse_public_key_file(file.value());
}

Result<PublicKey> parse_public_key_file(std::string_view file) {
  auto line = key_line(file);
  if (!line) return Result<PublicKey>::failure("clé publique " + line.error());
  PublicKey key;
  auto body = tagged_body<32>(line.value(), key.key_id, "clé publique");
  if (!body) return Result<PublicKey>::failure(body.error());
  std::copy(body->begin(), body->end(), key.key.begin());
  return key;
}

Result<SecretKey> parse_secret_key_file(std::string_view file) {
  auto line = key_line(file);
  if (!line) return Result<SecretKey>::failure("clé secrète " + line.error());
  SecretKey key;
  auto body = tagged_body<64>(line.value(), key.key_id, "clé secrète");
  if (!body) return Result<SecretKey>::failure(body.error());
  std::copy(body->begin(), body->end(), key.key.begin());
  return key;
}

// The signature covers exactly the bytes of data and carries the secret key's id.
std::string sign(const SecretKey& key, std::string_view data) {
  ensure_sodium();
  std::uint8_t sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), key.key.data());
  return base64_encode(tagged(key.key_id, sig));
}

Result<Done> verify(const PublicKey& key, std::string_view data, std::string_view signature) {
  ensure_sodium();
  std::array<std::uint8_t, 8> id{};
  auto body = tagged_body<crypto_sign_BYTES>(signature, id, "signature de la mise à jour");
  if (!body) return Result<Done>::failure(body.error());
  // A different id fails here, reporting the signature's id in hex, before any Ed25519 work.
  if (id != key.key_id) {
    return Result<Done>::failure(
        "signature de la mise à jour invalide : signée avec une autre clé (" + hex(id) + ")");
  }
  // After tagged_body's size check, body holds exactly crypto_sign_BYTES bytes.
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(body->data()),
                                  reinterpret_cast<const unsigned char*>(data.data()),
                                  data.size(), key.key.data()) != 0) {
    return Result<Done>::failure("signature de la mise à jour invalide : paquet altéré");
  }
  return Done{};
}

}  // namespace vendra::desktop::signing
