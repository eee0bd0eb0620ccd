// Text formatting shared by every printed document (invoices, delivery notes,
// credit statements, Z tickets, accounting prints).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vendra::documents {

// Thousands are grouped with U+202F NARROW NO-BREAK SPACE, the French
// typographic separator: a figure never splits across two lines of a printed
// table, and DejaVu Sans has the glyph.
inline constexpr std::string_view kThousandsSeparator = "\u202F";

// 12500 -> "12 500", -1500 -> "-1 500", 0 -> "0". Whole francs, no decimals.
std::string format_amount(std::int64_t francs);

// format_amount followed by a space and the currency: "12 500 FCFA".
std::string format_money(std::int64_t francs, std::string_view currency = "FCFA");

// Quantities are stored as thousandths (1 unit = 1000). Shown with a decimal
// comma and only the decimals needed: 3000 -> "3", 60500 -> "60,5",
// 2250 -> "2,25", 1250000 -> "1 250".
std::string format_quantity(std::int64_t thousandths);

// A wall-clock time already converted to the shop's time zone.
struct DateTime {
  int year = 1970;
  int month = 1;   // 1..12
  int day = 1;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
};

// "dd/MM/yyyy" and "dd/MM/yyyy HH:mm".
std::string format_date(const DateTime& when);
std::string format_date_time(const DateTime& when);

// Capitals, Unicode-aware ("é" -> "É"); invalid UTF-8 is repaired.
std::string upper_case(std::string_view text);

// Label of a payment-mode code, as every screen and document shows it: the code
// is looked up in lower case, an unknown code is shown in capitals, and a
// missing (absent or empty) code means cash, "Espèces".
std::string payment_label(std::optional<std::string_view> code);

}  // namespace vendra::documents
