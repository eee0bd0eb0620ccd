// Uploaded pictures (product images): checked by their bytes, stored under
// the account's folder of the storage directory with a random name, and
// served by GET /media/{fichier}.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings.h"

namespace vendra::media {

inline constexpr size_t kMaxPictureBytes = 2 * 1024 * 1024;

// "png", "jpg" or "webp" from the first bytes; empty for anything else
// (SVG, HTML, GIF…), whatever name or type the sender declared.
std::string picture_kind(std::string_view bytes);

// Writes already-checked bytes under the account's folder with a random name
// ("{32 hex}.{kind}") and answers that name.
std::string write_stored_file(const Settings& s, int64_t compte_id, std::string_view bytes, const std::string& kind);

// Stores an accepted picture and answers its file name ("{32 hex}.{kind}").
// Throws a 422 on `field` with a French message for a refused file.
std::string store_picture(const Settings& s, int64_t compte_id, std::string_view bytes, const std::string& field);

// Absolute address of a stored picture, or null-equivalent (nullopt) without one.
std::string picture_url(const Settings& s, const std::string& file);

// The bytes of a stored picture of the account, if any.
std::optional<std::string> read_picture(const Settings& s, int64_t compte_id, const std::string& file);

}  // namespace vendra::media
