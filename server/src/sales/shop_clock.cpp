/*
 * Converts between instants and wall-clock times in a shop's IANA zone, and parses the day and
 * instant strings the tills send. Each zone's TZif file is read once, reduced to transition
 * instants and offsets, and cached by name. utc_offset scans that list, and local_time, local_day
 * and from_local build on it through civil_of and seconds_of, which split Unix seconds into a
 * zone-less Gregorian Civil and back. A zone that cannot be read gives offset 0, so its times are
 * UTC.
 */
#include "sales/shop_clock.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

namespace vendra::sales {

namespace {

using namespace std::chrono;

// Transitions of one zone, read from its TZif file (the 64-bit section when
// present). Zones whose rules continue past the last transition through the
// file's footer rule (summer time) keep the last offset: the shops' zones
// (West and Central Africa) have no summer time.
struct Zone {
  std::vector<int64_t> at;       // transition instants (Unix seconds)
  std::vector<int32_t> offset;   // offset in force from that instant
  // Offset of the first type record, in force before the first transition and for the whole span
  // when there are none.
  int32_t initial = 0;
};

// Reads n big-endian bytes; for n == 4 the value is sign-extended, so FF FF FF FF gives -1 rather
// than 4294967295, which negative offsets and pre-1970 instants need.
int64_t be(const unsigned char* p, int n) {
  int64_t v = 0;
  for (int k = 0; k < n; ++k) v = (v << 8) | p[k];
  if (n == 4) v = static_cast<int32_t>(static_cast<uint32_t>(v));
  return v;
}

Zone parse_tzif(const std::string& data) {
  Zone z;
  // Checks the "TZif" magic and the 44-byte header at pos, then reads its six 4-byte counts from
  // byte 20; short or foreign data leaves the Zone empty.
  auto header = [&](size_t pos, int64_t* counts) {
    if (pos + 44 > data.size() || data.compare(pos, 4, "TZif") != 0) return false;
    auto* p = reinterpret_cast<const unsigned char*>(data.data()) + pos + 20;
    for (int k = 0; k < 6; ++k) counts[k] = be(p + 4 * k, 4);
    return true;
  };
  int64_t c[6];
  if (!header(0, c)) return z;
  // counts: isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
  size_t pos = 44;
  int tsize = 4;
  // Version 2 and later repeat the data with 64-bit times after the version-1 block, whose size
  // the first counts give; that block is skipped and the second header read.
  if (data[4] >= '2') {
    pos += c[3] * 4 + c[3] + c[4] * 6 + c[5] + c[2] * 8 + c[1] + c[0];
    if (!header(pos, c)) return z;
    pos += 44;
    tsize = 8;
  }
  const size_t need = c[3] * tsize + c[3] + c[4] * 6;
  if (pos + need > data.size() || c[4] == 0) return z;
  auto* p = reinterpret_cast<const unsigned char*>(data.data()) + pos;
  std::vector<int32_t> types;
  const unsigned char* tp = p + c[3] * tsize + c[3];
  for (int64_t k = 0; k < c[4]; ++k) types.push_back(static_cast<int32_t>(be(tp + 6 * k, 4)));
  z.initial = types[0];
  for (int64_t k = 0; k < c[3]; ++k) {
    int idx = p[c[3] * tsize + k];
    // Each type record is 6 bytes whose first 4 are the UTC offset; a transition naming a type
    // that does not exist is dropped.
    if (idx >= static_cast<int>(types.size())) continue;
    z.at.push_back(be(p + k * tsize, tsize));
    z.offset.push_back(types[idx]);
  }
  return z;
}

const Zone& zone_of(const std::string& name) {
  static std::mutex mu;
  static std::map<std::string, Zone> cache;
  std::lock_guard lock(mu);
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  Zone z;
  // The name becomes part of a file path, so it must be a relative path of letters, digits and / _
  // - +, without '..'.
  bool safe = !name.empty() && name.size() < 64 && name.find("..") == std::string::npos && name[0] != '/';
  for (char ch : name)
    safe = safe && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '/' || ch == '_' || ch == '-' || ch == '+');
  if (safe) {
    std::ifstream in("/usr/share/zoneinfo/" + name, std::ios::binary);
    if (in) z = parse_tzif(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  }
  // A failed lookup is cached as an empty Zone too; the returned reference outlives the lock
  // because map entries are never moved and this code never erases one.
  return cache.emplace(name, std::move(z)).first->second;
}

// floor keeps rest in [0, 86400) for negative seconds as well; e.g. 90061 gives 1970-01-02
// 01:01:01.
Civil civil_of(int64_t secs) {
  auto days = floor<std::chrono::days>(sys_seconds(seconds(secs)));
  year_month_day ymd(days);
  int64_t rest = secs - duration_cast<seconds>(days.time_since_epoch()).count();
  return Civil{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
               static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(rest / 3600),
               static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60)};
}

int64_t seconds_of(const Civil& c) {
  sys_days d = year_month_day(year(c.year), month(c.month), day(c.day));
  return duration_cast<seconds>(d.time_since_epoch()).count() + c.hour * 3600 + c.minute * 60 + c.second;
}

bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t k = pos; k < pos + n; ++k) {
    if (s[k] < '0' || s[k] > '9') return false;
    out = out * 10 + (s[k] - '0');
  }
  return true;
}

}  // namespace

int64_t utc_offset(const std::string& zone, util::Clock::time_point t) {
  const Zone& z = zone_of(zone);
  int64_t secs = duration_cast<seconds>(t.time_since_epoch()).count();
  int32_t off = z.initial;
  // Relies on ascending transitions: stops at the first one after t, keeping the offset of the
  // last one at or before it.
  for (size_t k = 0; k < z.at.size() && z.at[k] <= secs; ++k) off = z.offset[k];
  return off;
}

Civil local_time(const std::string& zone, util::Clock::time_point t) {
  int64_t secs = duration_cast<seconds>(t.time_since_epoch()).count();
  return civil_of(secs + utc_offset(zone, t));
}

std::string local_day(const std::string& zone, util::Clock::time_point t) {
  Civil c = local_time(zone, t);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
  return buf;
}

util::Clock::time_point from_local(const std::string& zone, const Civil& c) {
  int64_t wall = seconds_of(c);
  auto guess = util::Clock::time_point(seconds(wall));
  // Treats the wall time as UTC, steps back by the offset found there, and takes the offset in
  // force at that corrected instant; with a constant +3600 zone, 12:00 gives guess 12:00Z, then
  // 11:00Z, result 11:00Z.
  int64_t off = utc_offset(zone, guess - seconds(utc_offset(zone, guess)));
  return util::Clock::time_point(seconds(wall - off));
}

std::optional<Civil> parse_day(std::string_view s) {
  Civil c;
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  if (!digits(s, 0, 4, c.year) || !digits(s, 5, 2, c.month) || !digits(s, 8, 2, c.day)) return std::nullopt;
  year_month_day ymd(year(c.year), month(c.month), day(c.day));
  // ok() rejects days that do not exist, such as 2023-02-30.
  if (!ymd.ok() || c.year < 2000 || c.year > 2100) return std::nullopt;
  return c;
}

std::optional<util::Clock::time_point> parse_instant(std::string_view s) {
  if (s.size() < 19) return std::nullopt;
  auto day = parse_day(s.substr(0, 10));
  if (!day || (s[10] != ' ' && s[10] != 'T') || s[13] != ':' || s[16] != ':') return std::nullopt;
  Civil c = *day;
  if (!digits(s, 11, 2, c.hour) || !digits(s, 14, 2, c.minute) || !digits(s, 17, 2, c.second)) return std::nullopt;
  if (c.hour > 23 || c.minute > 59 || c.second > 60) return std::nullopt;
  size_t pos = 19;
  int millis = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    int n = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Only the first three fraction digits count and fewer are padded: ".5" gives 500 ms,
      // ".12345" gives 123.
      if (n < 3) millis = millis * 10 + (s[pos] - '0');
      ++n;
      ++pos;
    }
    if (n == 0) return std::nullopt;
    for (int k = n; k < 3; ++k) millis *= 10;
  }
  int64_t offset = 0;
  // With no suffix the time is UTC; otherwise "Z", or a sign followed by "HH:MM" or "HHMM", must
  // end the string.
  if (pos < s.size()) {
    if (s[pos] == 'Z' && pos + 1 == s.size()) {
      ++pos;
    } else if ((s[pos] == '+' || s[pos] == '-') && (s.size() == pos + 6 || s.size() == pos + 5)) {
      int h = 0, m = 0;
      bool colon = s.size() == pos + 6;
      if (!digits(s, pos + 1, 2, h) || (colon && s[pos + 3] != ':') || !digits(s, pos + (colon ? 4 : 3), 2, m))
        return std::nullopt;
      // Subtracted below, so "-02:30" gives -9000 and puts the instant 2.5 hours after the written
      // time.
      offset = (h * 3600 + m * 60) * (s[pos] == '-' ? -1 : 1);
      pos = s.size();
    } else {
      return std::nullopt;
    }
  }
  return util::Clock::time_point(seconds(seconds_of(c) - offset)) + milliseconds(millis);
}

std::string add_days(const std::string& day, int n) {
  auto c = parse_day(day);
  // A malformed day comes back unchanged; e.g. "2024-02-28" plus 2 gives "2024-03-01".
  if (!c) return day;
  sys_days d = year_month_day(year(c->year), month(c->month), std::chrono::day(c->day));
  year_month_day r(d + days(n));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", static_cast<int>(r.year()), static_cast<unsigned>(r.month()),
                static_cast<unsigned>(r.day()));
  return buf;
}

}  // namespace vendra::sales
