/*
 * Handles uploaded pictures on disk. picture_kind accepts only PNG, JPEG or WebP, judged by their
 * leading bytes; store_picture checks the size and kind and then calls write_stored_file, which
 * saves the bytes under a per-account folder with a random hex name. picture_url builds the public
 * /api/media address for a stored name. read_picture loads the bytes back only for names of the
 * exact form write_stored_file produces.
 */
#include "media/pictures.h"

#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "http/error.h"

namespace fs = std::filesystem;

namespace vendra::media {

std::string picture_kind(std::string_view b) {
  // Matches the 8-byte PNG signature, the JPEG start-of-image marker followed by 0xFF, and a RIFF
  // container whose form type at offset 8 is WEBP.
  if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return "png";
  if (b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8 &&
      static_cast<unsigned char>(b[2]) == 0xFF)
    return "jpg";
  if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return "webp";
  return "";
}

std::string store_picture(const Settings& s, int64_t compte_id, std::string_view bytes, const std::string& field) {
  auto refuse = [&](const std::string& text) { return http::invalid(http::FieldErrors{{field, {text}}}, text); };
  // The size is checked before sniffing: anything over 2097152 bytes is refused whatever its kind.
  if (bytes.size() > kMaxPictureBytes) throw refuse("L'image ne doit pas dépasser 2 Mo.");
  const std::string kind = picture_kind(bytes);
  if (kind.empty()) throw refuse("Format d'image non pris en charge : PNG, JPEG ou WebP uniquement.");
  return write_stored_file(s, compte_id, bytes, kind);
}

std::string write_stored_file(const Settings& s, int64_t compte_id, std::string_view bytes, const std::string& kind) {
  unsigned char raw[16];
  randombytes_buf(raw, sizeof raw);
  char hex[33];
  // Sixteen random bytes give 32 hex characters plus the NUL that sodium_bin2hex writes.
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  fs::path dir = fs::path(s.storage_dir) / std::to_string(compte_id);
  fs::create_directories(dir);
  const std::string name = std::string(hex) + "." + kind;
  std::ofstream out(dir / name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // The stream is closed before testing, so a failed write or final flush both throw.
  if (!out) throw std::runtime_error("cannot write picture file");
  return name;
}

std::string picture_url(const Settings& s, const std::string& file) {
  std::string base = s.public_base_url.empty() ? s.own_origin() : s.public_base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/api/media/" + file;
}

std::optional<std::string> read_picture(const Settings& s, int64_t compte_id, const std::string& file) {
  static const std::regex re("^[0-9a-f]{32}\\.(png|jpg|webp)$");
  // Only names of the exact form write_stored_file produces reach the filesystem, so `file` cannot
  // carry a separator or "..".
  if (!std::regex_match(file, re)) return std::nullopt;
  std::ifstream in(fs::path(s.storage_dir) / std::to_string(compte_id) / file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace vendra::media
