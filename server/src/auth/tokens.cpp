/*
 * Issues, authenticates and revokes bearer tokens. The jetons table keeps each token only as its
 * SHA-256 hex digest, so the plain token appears only in the login answer and in client requests.
 * authenticate hashes the presented token and joins it to its user and account. It rejects
 * revoked, expired or idle tokens and slides last_used_at forward. Revocation sets revoked_at.
 */
#include "auth/tokens.h"

#include <sodium.h>

#include "util/time.h"

namespace vendra::auth {

std::string sha256_hex(const std::string& data) {
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // 32 digest bytes become 64 hex characters plus the terminating NUL.
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, out, sizeof out);
  return hex;
}

Issued issue_token(db::Conn& c, int64_t user_id, const Settings& s, const std::string& platform,
                   const std::string& ip) {
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  // 32 random bytes give 43 URL-safe characters without padding, so the buffer is 44 with the
  // terminator.
  char b64[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(b64, sizeof b64, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // The expiry is fixed at issue time, token_max_days later; with the default of 7 that is 168
  // hours, however often the token is used.
  Issued out{b64, util::iso_in(std::chrono::hours(24) * s.token_max_days)};
  std::string now = util::now_iso();
  c.exec(
      "INSERT INTO jetons (utilisateur_id, token_hash, plateforme, ip, created_at, last_used_at, "
      "expires_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
      {user_id, sha256_hex(out.token), platform.substr(0, 32), ip.substr(0, 64), now, now,
       out.expires_at});
  return out;
}

std::optional<http::Caller> authenticate(db::Conn& c, const std::string& token, const Settings& s) {
  // Empty or over-128-character tokens are refused without a query; an issued token of 43
  // characters passes.
  if (token.empty() || token.size() > 128) return std::nullopt;
  auto row = c.one(
      "SELECT j.id AS jeton_id, j.last_used_at, j.expires_at, j.revoked_at, u.id, u.compte_id, "
      "u.boutique_id, u.name, u.email, u.role, u.is_active, u.deleted_at, u.perm_reappro, "
      "u.perm_change_prices, u.perm_view_ca, u.perm_view_margins, c.is_active AS compte_actif "
      "FROM jetons j JOIN utilisateurs u ON u.id = j.utilisateur_id "
      "LEFT JOIN comptes c ON c.id = u.compte_id WHERE j.token_hash = ?",
      {sha256_hex(token)});
  if (!row || !row->is_null("revoked_at")) return std::nullopt;
  std::string now = util::now_iso();
  // Expiry and idleness compare timestamp strings; with token_idle_hours 24, a token last used
  // more than 24 hours ago is refused even before its expiry.
  if (row->s("expires_at") <= now) return std::nullopt;
  std::string last = row->s("last_used_at");
  if (last <= util::iso_in(-std::chrono::hours(s.token_idle_hours))) return std::nullopt;
  // last_used_at is rewritten only when it is over 60 seconds old, which limits writes to one per
  // minute per token.
  if (last < util::iso_in(-std::chrono::seconds(60))) {
    // Through the writer connection, like every write: an autocommit write
    // from a reading connection would wait on the writers' shared transaction.
    db::Transaction tx(c, db::Transaction::Kind::Write);
    c.exec("UPDATE jetons SET last_used_at = ? WHERE id = ?", {now, row->i("jeton_id")});
    tx.commit();
  }

  http::Caller u;
  u.id = row->i("id");
  u.compte_id = row->oi("compte_id");
  u.boutique_id = row->oi("boutique_id");
  u.role = parse_role(row->s("role")).value_or(Role::Vendeur);
  u.name = row->s("name");
  u.email = row->s("email");
  // is_active is false for an inactive user, a deleted user or a user of an inactive account. A
  // user without an account depends on its own flags only. The caller is still returned, and its
  // users decide what to refuse.
  u.is_active = row->b("is_active") && row->is_null("deleted_at") &&
                (!u.compte_id || row->i("compte_actif") != 0);
  u.perms = stored_permissions(*row);
  u.token_id = row->i("jeton_id");
  return u;
}

void revoke_token(db::Conn& c, int64_t token_id) {
  // The revoked_at IS NULL condition keeps the first revocation time when a token is revoked
  // twice.
  c.exec("UPDATE jetons SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL",
         {util::now_iso(), token_id});
}

void revoke_user_tokens(db::Conn& c, int64_t user_id, int64_t keep) {
  c.exec(
      "UPDATE jetons SET revoked_at = ? WHERE utilisateur_id = ? AND id <> ? AND revoked_at IS NULL",
      {util::now_iso(), user_id, keep});
}

}  // namespace vendra::auth
