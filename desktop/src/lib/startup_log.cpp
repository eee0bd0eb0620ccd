/*
 * Formats and writes the start-up trace. lossy passes path text through utf8_sequence and swaps
 * each invalid UTF-8 byte for U+FFFD. quoted escapes the lossy text, and clean_path matches
 * extended-length prefixes against it. write_startup_log time-stamps a message and appends it to
 * the temporary log. It also writes to the data folder's log when one is given, and to the info
 * log when that level is on.
 */
#include "startup_log.h"

#include <array>
#include <cstdio>

#include "logging.h"

namespace vendra::desktop {
namespace {

// Decodes one UTF-8 sequence at `i`; returns its length or 0 when invalid.
size_t utf8_sequence(std::string_view s, size_t i, char32_t& cp) {
  // Callers must pass an i below s.size().
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t len;
  // The leading byte fixes the length: 0xxxxxxx means 1, 110xxxxx means 2, 1110xxxx means 3 and
  // 11110xxx means 4. A continuation byte, or a byte of 0xF8 or above, cannot start a sequence.
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // kMin, indexed by length, rejects overlong forms; for example C0 80 decodes to 0, which is
  // below 0x80. Surrogates and values above 0x10FFFF are rejected too.
  static constexpr std::array<char32_t, 5> kMin{0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    size_t n = utf8_sequence(s, i, cp);
    // An invalid sequence consumes only one byte. A truncated E2 82 at the end therefore becomes
    // two replacement characters.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace

fs::path clean_path(const fs::path& path) {
  std::string text = lossy(path.native());
  struct Prefix {
    std::string_view prefix;
    std::string_view replacement;
  };
  // The UNC forms come before their shorter prefixes. That way "\\?\UNC\srv\share" becomes
  // "\\srv\share" rather than "UNC\srv\share".
  static constexpr std::array<Prefix, 4> kPrefixes{{
      {R"(\\?\UNC\)", R"(\\)"},
      {R"(\\?\)", ""},
      {"//?/UNC/", "//"},
      {"//?/", ""},
  }};
  for (const auto& [prefix, replacement] : kPrefixes) {
    if (text.starts_with(prefix)) {
      return fs::path(std::string(replacement) + text.substr(prefix.size()));
    }
  }
  // Without a prefix the original path is returned, so its invalid bytes are kept rather than
  // replaced.
  return path;
}

// The moved-in path is kept in a local so the const overload can work on it.
fs::path clean_path(fs::path&& path) {
  fs::path owned = std::move(path);
  return clean_path(static_cast<const fs::path&>(owned));
}

fs::path clean_path(std::string_view path) { return clean_path(fs::path(std::string(path))); }

std::string lossy_text(const fs::path& path) { return lossy(path.native()); }

std::string quoted(const fs::path& path) {
  std::string text = lossy(path.native());
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    size_t n = utf8_sequence(text, i, cp);  // always valid after lossy()
    if (cp == '"') {
      out += "\\\"";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
      out += buf;
    } else {
      append_utf8(out, cp);
    }
    i += n;
  }
  out += '"';
  return out;
}

std::string quoted(const std::optional<fs::path>& path) {
  return path ? "Some(" + quoted(*path) + ")" : "None";
}

std::string format_timestamp(os::Clock::time_point t) {
  auto since = t.time_since_epoch();
  // Times before the epoch are clamped.
  if (since < os::Clock::duration::zero()) return "0.000";
  // For example, 1.5 s gives 1,500,000,000 ns, which formats as "1.500". Milliseconds are
  // truncated, not rounded.
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  long long secs = ns / 1'000'000'000;
  long long millis = (ns % 1'000'000'000) / 1'000'000;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%lld.%03lld", secs, millis);
  return buf;
}

std::string format_log_line(os::Clock::time_point t, std::string_view message) {
  return "[" + format_timestamp(t) + "] " + std::string(message) + "\n";
}

void write_startup_log(const std::optional<fs::path>& data_folder, std::string_view message) {
  std::string line = format_log_line(os::now(), message);
  // Every message goes to the temporary log, even after a data folder is known.
  os::append_file(os::temp_dir() / "vendra_standalone.log", line);
  // The logs folder is created before each append, so a missing folder is recreated.
  if (data_folder) {
    fs::path logs = clean_path(*data_folder) / "logs";
    os::make_dirs(logs);
    os::append_file(logs / "vendra_startup.log", line);
  }
  // The level check avoids building the log record when info logging is off.
  if (logging::enabled(logging::Level::Info)) logging::info("app_lib", message);
}

}  // namespace vendra::desktop
