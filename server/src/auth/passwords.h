// Argon2id password hashing (libsodium). Production uses the interactive
// limits; VENDRA_PWHASH=fast lowers them to the minimum (tests only).
#pragma once
#include <string>

namespace vendra::auth {

std::string hash_password(const std::string& password);
bool verify_password(const std::string& hash, const std::string& password);
bool needs_rehash(const std::string& hash);
// A random password for generated accounts (16 characters, URL-safe).
std::string generate_password();

}  // namespace vendra::auth
