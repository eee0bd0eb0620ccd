// Release signatures: Ed25519 (libsodium) over the package bytes.
//
// Public-key file (two lines; the updater's `pubkey` setting is its base64):
//   untrusted comment: vendra public key <KEYID hex>
//   base64("Ed" || key id (8 bytes) || public key (32 bytes))
// Secret-key file: the same with the 64-byte secret key; keep it private.
// Signature (the manifest's `signature`): base64("Ed" || key id || 64-byte signature).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"

namespace vendra::desktop::signing {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};
struct SecretKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> key{};
};
struct KeyPair {
  PublicKey public_key;
  SecretKey secret_key;
};

std::string base64_encode(std::string_view bytes);
Result<std::string> base64_decode(std::string_view text);

KeyPair generate_key_pair();

std::string public_key_file(const PublicKey& key);
std::string secret_key_file(const SecretKey& key);

// Parses the public-key file, or its base64 when `text` is the setting.
Result<PublicKey> parse_public_key_setting(std::string_view base64_of_file);
Result<PublicKey> parse_public_key_file(std::string_view file);
Result<SecretKey> parse_secret_key_file(std::string_view file);

std::string sign(const SecretKey& key, std::string_view data);
// Done, or why the signature does not verify `data` with `key`.
Result<Done> verify(const PublicKey& key, std::string_view data, std::string_view signature);

}  // namespace vendra::desktop::signing
