// Business days and wall-clock times in a shop's time zone (IANA name read
// from the system zoneinfo), and the date inputs the tills send.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/time.h"

namespace vendra::sales {

struct Civil {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Offset of the zone from UTC at that instant, in seconds (0 for an unknown zone).
int64_t utc_offset(const std::string& zone, util::Clock::time_point t);
Civil local_time(const std::string& zone, util::Clock::time_point t);
// "YYYY-MM-DD" of the instant in the zone.
std::string local_day(const std::string& zone, util::Clock::time_point t);
// The instant of a local wall-clock time in the zone.
util::Clock::time_point from_local(const std::string& zone, const Civil& c);

// "YYYY-MM-DD" (a calendar day that exists).
std::optional<Civil> parse_day(std::string_view s);
// "YYYY-MM-DD HH:MM:SS" (UTC, as the tills write it) or ISO 8601 with "Z" or
// an offset, optional fraction of a second.
std::optional<util::Clock::time_point> parse_instant(std::string_view s);
// A day plus n days, "YYYY-MM-DD".
std::string add_days(const std::string& day, int n);

}  // namespace vendra::sales
