// Bearer tokens: 32 random bytes handed out once, stored only as SHA-256.
#pragma once
#include <optional>
#include <string>

#include "app/settings.h"
#include "db/database.h"
#include "http/context.h"

namespace vendra::auth {

std::string sha256_hex(const std::string& data);

struct Issued {
  std::string token;
  std::string expires_at;
};
Issued issue_token(db::Conn& c, int64_t user_id, const Settings& s, const std::string& platform,
                   const std::string& ip);

// The caller behind a token still valid (not revoked, not expired, used
// within the idle window); refreshes last_used_at at most once a minute.
std::optional<http::Caller> authenticate(db::Conn& c, const std::string& token, const Settings& s);

void revoke_token(db::Conn& c, int64_t token_id);
// Revokes every token of a user except `keep` (0 = none kept).
void revoke_user_tokens(db::Conn& c, int64_t user_id, int64_t keep = 0);

}  // namespace vendra::auth
