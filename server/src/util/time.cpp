/*
 * Formats system-clock instants as UTC ISO-8601 text with milliseconds, using gmtime_r so that the
 * process time zone plays no part. now_iso, iso_in, today_utc and current_year_utc are each an
 * offset or a slice of that single fixed-width format.
 */
#include "util/time.h"

#include <ctime>
#include <cstdio>

namespace vendra::util {

std::string iso(Clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms % 1000));
  return buf;
}

std::string now_iso() { return iso(Clock::now()); }

std::string iso_in(std::chrono::seconds delta) { return iso(Clock::now() + delta); }

std::string today_utc() { return now_iso().substr(0, 10); }

int current_year_utc() { return std::stoi(now_iso().substr(0, 4)); }

}  // namespace vendra::util
