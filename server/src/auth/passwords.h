// Argon2id password hashing (libsodium). Production uses the interactive
// limits; VENDRA_PWHASH=fast lowers them to the minimum (tests only).
#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "http/validate.h"

namespace vendra::auth {

std::string hash_password(const std::string& password);
bool verify_password(const std::string& hash, const std::string& password);
bool needs_rehash(const std::string& hash);
// A random password for generated accounts (16 characters, URL-safe).
std::string generate_password();

// A password field as typed (never trimmed), `min_len` to 128 characters;
// nothing when absent or "" and not `required`. Errors are collected in `f`.
std::optional<std::string> read_password(http::Fields& f, const nlohmann::json& body, const std::string& key,
                                         bool required, size_t min_len);

}  // namespace vendra::auth
