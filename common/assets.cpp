/*
 * Looks up files in a generated table of Brotli-compressed entries sorted by key, and answers
 * either the decompressed bytes or the stored compressed bytes. Every lookup goes through a binary
 * search that accepts only an exact key match. Decompression writes into a fresh string owned by
 * the caller, so the table itself is only ever read. The content type comes from the path's last
 * extension alone and does not depend on whether the key exists.
 */
#include "assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "assets_table.h"

namespace vendra::assets {
namespace {

using generated::Entry;

// Needs kEntries sorted in the same byte order that std::string_view comparison uses, or
// lower_bound can miss keys that are present. With kCount of 0, begin equals end and every lookup
// returns nullptr.
const Entry* find(std::string_view path) {
  const Entry* begin = generated::kEntries;
  const Entry* end = generated::kEntries + generated::kCount;
  // Finds the first entry whose key is not less than path, in O(log kCount) comparisons.
  const Entry* it = std::lower_bound(begin, end, path, [](const Entry& e, std::string_view p) {
    return std::string_view(e.key) < p;
  });
  // A miss lands either past the end or on the next larger key. For example, "/index.htm" sorts
  // just before "/index.html", so it lands on that entry, fails the equality test and yields
  // nullptr.
  if (it == end || std::string_view(it->key) != path) return nullptr;
  return it;
}

}  // namespace

std::optional<std::string> asset(std::string_view path) {
  const Entry* e = find(path);
  if (!e) return std::nullopt;
  // Sizes the output from the recorded raw_size. The one-shot decoder fails rather than write past
  // this buffer.
  std::string out(e->raw_size, '\0');
  size_t n = out.size();
  // n goes in as the buffer size and comes back as the bytes written. A success that produced
  // fewer bytes than raw_size is still treated as no asset.
  if (BrotliDecoderDecompress(e->size, e->data, &n, reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      n != e->raw_size) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::string_view> compressed(std::string_view path) {
  const Entry* e = find(path);
  if (!e) return std::nullopt;
  // The view aliases the entry's stored bytes with no copy. Identical files can share one data
  // pointer.
  return std::string_view(reinterpret_cast<const char*>(e->data), e->size);
}

std::string_view content_type(std::string_view path) {
  // The declared size 22 matches the initializer count. Any extra slot would hold an empty
  // extension, and that can never match, because ext always starts with '.'.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".webmanifest", "application/manifest+json"},
      {".map", "application/json; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".icns", "image/icns"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".eot", "application/vnd.ms-fontobject"},
      {".wasm", "application/wasm"},
  }};
  // Only a dot after the last slash starts an extension. In "/dir.v2/file" the dot is at 4 and the
  // slash at 7, so the result is octet-stream.
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string_view ext = path.substr(dot);
    for (const auto& [e, type] : kTypes) {
      // Lowercases only the path's characters, since the table keys are already lowercase. ".CSS"
      // therefore matches ".css", while the asset lookup itself stays case-sensitive.
      if (e.size() == ext.size() &&
          std::equal(e.begin(), e.end(), ext.begin(), [](char a, char b) {
            return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
          })) {
        return type;
      }
    }
  }
  return "application/octet-stream";
}

size_t count() { return generated::kCount; }

}  // namespace vendra::assets
