// Small text helpers shared by every domain (no locale dependence).
#pragma once
#include <string>
#include <string_view>

namespace vendra::util {

std::string trim(std::string_view s);
std::string lower(std::string_view s);  // ASCII letters only
std::string upper(std::string_view s);  // ASCII letters only
std::string replace_all(std::string s, std::string_view from, std::string_view to);

// Lower case with French/Latin accents folded to ASCII ("Vêtements" → "vetements").
std::string fold(std::string_view s);

// "Vêtements & Tissus" → "vetements-tissus"; empty when nothing is left.
std::string slugify(std::string_view s);

// A plain address check: one "@", a dotted domain, no blanks, ≤ 190 characters.
bool is_email(std::string_view s);

// Number of Unicode code points of a UTF-8 text.
size_t utf8_length(std::string_view s);

// LIKE pattern, for use with ESCAPE '\', that matches `text` anywhere; the
// wildcards a user types match only themselves: 10% gives %10\%%.
std::string like_contains(std::string_view text);

// Only the decimal digits of a text ("07 55-44" → "075544").
std::string digits(std::string_view text);

// A positive decimal integer below 2^53 ("12"), or -1.
long long parse_id(std::string_view s);

}  // namespace vendra::util
