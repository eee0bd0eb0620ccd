/*
 * ASCII-only text helpers with no locale dependence: trimming, case mapping, replacement, accent
 * folding, slugs, a loose e-mail check, UTF-8 code-point counting, id parsing, LIKE escaping and
 * digit filtering. slugify is built on fold; every other helper stands alone.
 */
#include "util/text.h"

#include <array>
#include <utility>

namespace vendra::util {

// Only space, tab, LF and CR count as blanks. An input made only of blanks gives an empty string.
std::string trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\n' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\n' || s[b - 1] == '\r')) --b;
  return std::string(s.substr(a, b - a));
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  // An empty pattern would match at every position, so the input is returned unchanged.
  if (from.empty()) return s;
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // Moving past the inserted text stops a replacement that contains from from being matched
    // again. For example, replacing "a" with "aa" in "aa" gives "aaaa" and then stops.
    pos += to.size();
  }
  return s;
}

std::string fold(std::string_view s) {
  static const std::array<std::pair<std::string_view, std::string_view>, 52> kMap{{
      {"à", "a"}, {"á", "a"}, {"â", "a"}, {"ä", "a"}, {"ã", "a"}, {"å", "a"}, {"À", "a"},
      {"Á", "a"}, {"Â", "a"}, {"Ä", "a"}, {"é", "e"}, {"è", "e"}, {"ê", "e"}, {"ë", "e"},
      {"É", "e"}, {"È", "e"}, {"Ê", "e"}, {"Ë", "e"}, {"í", "i"}, {"ì", "i"}, {"î", "i"},
      {"ï", "i"}, {"Î", "i"}, {"Ï", "i"}, {"ó", "o"}, {"ò", "o"}, {"ô", "o"}, {"ö", "o"},
      {"õ", "o"}, {"Ô", "o"}, {"Ö", "o"}, {"ú", "u"}, {"ù", "u"}, {"û", "u"}, {"ü", "u"},
      {"Ù", "u"}, {"Û", "u"}, {"Ü", "u"}, {"ç", "c"}, {"Ç", "c"}, {"ñ", "n"}, {"Ñ", "n"},
      {"ÿ", "y"}, {"Ÿ", "y"}, {"œ", "oe"}, {"Œ", "oe"}, {"æ", "ae"}, {"Æ", "ae"},
      {"’", "'"}, {"«", "\""}, {"»", "\""}, {" ", " "},
  }};
  std::string out;
  out.reserve(s.size());
  // ASCII bytes are lowered in place. Other bytes are looked up in the table, and an unmatched
  // sequence is copied whole, with its length read from the lead byte: 4 from 0xF0, 3 from 0xE0
  // and 2 from 0xC0. This keeps a multibyte character from being split.
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      ++i;
      continue;
    }
    bool done = false;
    for (auto& [from, to] : kMap) {
      if (s.substr(i, from.size()) == from) {
        out += to;
        i += from.size();
        done = true;
        break;
      }
    }
    if (!done) {
      size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      out += s.substr(i, len);
      i += len;
    }
  }
  return out;
}

// Any run of other characters becomes a single dash; no dash is ever leading, and trailing dashes
// are removed. For example, "  A&B!" gives "a-b".
std::string slugify(std::string_view s) {
  std::string folded = fold(s), out;
  for (char c : folded) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (keep) {
      out += c;
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

bool is_email(std::string_view s) {
  if (s.empty() || s.size() > 190) return false;
  size_t at = s.find('@');
  if (at == std::string_view::npos || at == 0 || s.find('@', at + 1) != std::string_view::npos)
    return false;
  for (char c : s)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';' || c == '<' ||
        c == '>')
      return false;
  std::string_view domain = s.substr(at + 1);
  size_t dot = domain.rfind('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < domain.size() &&
         domain.find("..") == std::string_view::npos;
}

size_t utf8_length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

long long parse_id(std::string_view s) {
  // The 16-digit cap keeps the accumulation well inside the long long range before the 2^53 check.
  // Leading zeros are accepted ("007" gives 7), and "0" gives -1.
  if (s.empty() || s.size() > 16) return -1;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  if (v <= 0 || v >= (1LL << 53)) return -1;
  return v;
}

std::string like_contains(std::string_view text) {
  std::string out = "%";
  for (char ch : text) {
    if (ch == '%' || ch == '_' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "%";
}

std::string digits(std::string_view text) {
  std::string out;
  for (char ch : text)
    if (ch >= '0' && ch <= '9') out += ch;
  return out;
}

}  // namespace vendra::util
