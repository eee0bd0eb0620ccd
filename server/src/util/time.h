// Instants as fixed-width UTC text "YYYY-MM-DDTHH:MM:SS.mmmZ" (text order is
// time order on every engine).
#pragma once
#include <chrono>
#include <string>

namespace vendra::util {

using Clock = std::chrono::system_clock;

std::string iso(Clock::time_point t);
std::string now_iso();
// now + seconds (negative for the past).
std::string iso_in(std::chrono::seconds delta);
// Today's UTC date "YYYY-MM-DD".
std::string today_utc();
int current_year_utc();

}  // namespace vendra::util
