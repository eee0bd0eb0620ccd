// The client's build output, compiled into the program as a read-only table.
//
// Lookups are exact and case-sensitive on the key ("/index.html"). All
// functions are thread-safe: the table is immutable and decompression works on
// the caller's own buffer.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vendra::assets {

// Decompressed bytes of the file at `path`, or nothing when it is not a key.
std::optional<std::string> asset(std::string_view path);

// The stored Brotli bytes, for clients that accept "br" as they are.
std::optional<std::string_view> compressed(std::string_view path);

// Content type derived from the extension; application/octet-stream otherwise.
std::string_view content_type(std::string_view path);

// Number of keys in the table.
size_t count();

}  // namespace vendra::assets
