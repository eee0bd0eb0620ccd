/*
 * Turns integers, dates and payment codes into the French strings printed on documents. Amounts
 * and quantities share one digit grouper that works on an unsigned magnitude, so the sign is added
 * separately and INT64_MIN formats without overflow. Case folding goes through GLib after the
 * UTF-8 is repaired, and payment_label uses it both to look up a code and to show an unknown one.
 */
#include "documents/format.h"

#include <array>
#include <cstdio>
#include <utility>

#include <glib.h>

namespace vendra::documents {

namespace {

// Groups the decimal digits of a magnitude by three, from the right.
std::string group_digits(std::uint64_t magnitude) {
  std::string digits = std::to_string(magnitude);
  std::string out;
  // One separator per three digits is an upper bound: six digits reserve room for two separators,
  // though only one is inserted.
  out.reserve(digits.size() + digits.size() / 3 * kThousandsSeparator.size());
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A separator goes before digit i when the digits left from i form a multiple of three: for
    // "1250000" (seven digits) that is i = 1 and i = 4, giving "1 250 000".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += kThousandsSeparator;
    out += digits[i];
  }
  return out;
}

// Magnitude of a signed value without overflowing on INT64_MIN.
std::uint64_t magnitude_of(std::int64_t v) {
  // Negating in unsigned arithmetic wraps modulo 2^64, so INT64_MIN yields 9223372036854775808
  // where negating the signed value would overflow.
  return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

std::string two_digits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// Codes come from requests: case folding is Unicode-aware (like the client's
// toLowerCase/toUpperCase) and tolerates invalid UTF-8.
std::string utf8_case(std::string_view s, gchar* (*fold)(const gchar*, gssize)) {
  // Both GLib buffers are freed once the result is copied; the repaired buffer is NUL-terminated,
  // which is why the fold gets -1 as its length.
  gchar* valid = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
  gchar* folded = fold(valid, -1);
  std::string out = folded;
  g_free(folded);
  g_free(valid);
  return out;
}

std::string utf8_lower(std::string_view s) { return utf8_case(s, g_utf8_strdown); }

}  // namespace

std::string format_amount(std::int64_t francs) {
  std::string grouped = group_digits(magnitude_of(francs));
  return francs < 0 ? "-" + grouped : grouped;
}

std::string format_money(std::int64_t francs, std::string_view currency) {
  std::string out = format_amount(francs);
  if (!currency.empty()) {
    out += ' ';
    out += currency;
  }
  return out;
}

std::string format_quantity(std::int64_t thousandths) {
  std::uint64_t m = magnitude_of(thousandths);
  // The sign comes from the input, because the magnitude has lost it; whole units are grouped like
  // amounts.
  std::string out = (thousandths < 0 ? "-" : "") + group_digits(m / 1000);
  std::uint64_t frac = m % 1000;
  if (frac != 0) {
    char buf[8];
    // Padding to three digits keeps the place value before trailing zeros are cut: 60500 leaves
    // 500, printed "500" then "5"; 2050 leaves 50, printed "050" then "05". frac is non-zero, so
    // the trimming never empties the string.
    std::snprintf(buf, sizeof buf, "%03u", static_cast<unsigned>(frac));
    std::string decimals = buf;
    while (decimals.back() == '0') decimals.pop_back();
    out += ',' + decimals;
  }
  return out;
}

std::string format_date(const DateTime& when) {
  return two_digits(when.day) + "/" + two_digits(when.month) + "/" + std::to_string(when.year);
}

std::string format_date_time(const DateTime& when) {
  return format_date(when) + " " + two_digits(when.hour) + ":" + two_digits(when.minute);
}

std::string payment_label(std::optional<std::string_view> code) {
  if (!code || code->empty()) return "Espèces";
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kLabels{{
      {"especes", "Espèces"},
      {"contant", "Comptant / Espèces"},
      {"wave", "Wave Mobile Money"},
      {"om", "Orange Money"},
      {"orange_money", "Orange Money"},
      {"moov", "Moov Money"},
      {"moov_money", "Moov Money"},
      {"momo", "Moov Money"},
      {"mtn_momo", "Moov Money"},
      {"carte", "Carte Bancaire"},
      {"card", "Carte Bancaire"},
      {"cheque", "Chèque"},
      {"credit", "Crédit (À terme)"},
  }};
  // Matching is on the lower-cased code, so "Wave" or "OM" find their label; a code not in the
  // table is shown as the capitals of the original text.
  const std::string key = utf8_lower(*code);
  for (const auto& [k, label] : kLabels)
    if (k == key) return std::string(label);
  return upper_case(*code);
}

std::string upper_case(std::string_view text) { return utf8_case(text, g_utf8_strup); }

}  // namespace vendra::documents
