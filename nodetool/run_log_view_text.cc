/*
 * Turns logged text and instants into what is printed, and a typed start time into an instant.
 * Text goes through one decoder: EachCharacter takes characters off the front with NextCharacter,
 * replaces malformed bytes, and hands code points to ShownText or JsonString, which write them
 * back as UTF-8, so the output is well-formed whatever the log holds. LocalTime and ParseSince
 * work in the process's time zone, so TZ must be in effect before they are called.
 */
#include "nodetool/run_log_view_text.h"

#include <ctime>

#include "callback/callback_limits.h"

namespace torniq::nodetool {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The length of the well-formed UTF-8 character at the start of `s` and its
// code point, or 0 for a byte that starts none.
std::size_t NextCharacter(std::string_view s, char32_t* code) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) {
    *code = c;
    return 1;
  }
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (s.size() < n || b(1) < lo || b(1) > hi) return 0;
  // The mask drops the length bits of the lead byte. For C3 96, C3 & 1F is 3, and 3 << 6 joined
  // with 16 hex from the second byte gives D6, the letter Ö.
  char32_t v = c & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b(i) & 0x3F);
  }
  *code = v;
  return n;
}

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Each character of `text` through `put`; a malformed byte as U+FFFD.
template <typename Put>
void EachCharacter(std::string_view text, Put put) {
  while (!text.empty()) {
    char32_t c = 0;
    std::size_t n = NextCharacter(text, &c);
    if (n == 0) {
      c = kReplacement;
      // Only one byte is skipped, so a good character right after a broken one survives: C3 28
      // gives U+FFFD and then the bracket.
      n = 1;
    }
    put(c);
    text.remove_prefix(n);
  }
}

bool Digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string ShownText(std::string_view text) {
  std::string out;
  EachCharacter(text, [&](char32_t c) {
    // Tabs and newlines count as controls too, so a field can neither steer a terminal nor break
    // its row.
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    AppendUtf8(control ? kReplacement : c, out);
  });
  return out;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  EachCharacter(text, [&](char32_t c) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      AppendUtf8(c, out);
    }
  });
  return out + "\"";
}

std::optional<std::string> JsonNumber(std::string_view key, std::string_view value) {
  static constexpr std::string_view kCounts[] = {"node", "user",  "tries", "seconds",  "signal",
                                                 "code", "count", "max",   "passwords"};
  bool count = false;
  for (std::string_view k : kCounts) count |= k == key;
  // Fifteen digits fit a double exactly, which is how many JSON readers hold numbers.
  if (!count || !Digits(value) || value.size() > 15) return std::nullopt;
  // JSON forbids leading zeros: 0071 becomes 71, and 00, with no other digit, becomes 0.
  const std::size_t first = value.find_first_not_of('0');
  return first == std::string_view::npos ? "0" : std::string(value.substr(first));
}

std::string LocalTime(int64_t utc) {
  const auto t = static_cast<std::time_t>(utc);
  std::tm tm{};
  localtime_r(&t, &tm);
  // Made positive so that hours and minutes divide alike for both signs: -18000 gives 05:00 after
  // a minus, 19800 gives 05:30 after a plus.
  const long offset = tm.tm_gmtoff < 0 ? -tm.tm_gmtoff : tm.tm_gmtoff;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d%c%02ld:%02ld", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                tm.tm_gmtoff < 0 ? '-' : '+', offset / 3600, offset / 60 % 60);
  return text;
}

std::string LocalDay(int64_t utc) { return LocalTime(utc).substr(0, 10); }

std::optional<int64_t> ParseSince(std::string_view text) {
  // The date, and the time when there is one.
  if (text.size() < 10) return std::nullopt;
  std::string date(text.substr(0, 10));
  std::string clock = "00:00:00";
  std::string_view rest = text.substr(10);
  if (!rest.empty()) {
    if (rest[0] != 'T' && rest[0] != ' ') return std::nullopt;
    rest.remove_prefix(1);
    if (rest.size() < 5 || rest[2] != ':') return std::nullopt;
    clock = std::string(rest.substr(0, 5)) + ":00";
    rest.remove_prefix(5);
    if (rest.size() >= 3 && rest[0] == ':') {
      clock = clock.substr(0, 6) + std::string(rest.substr(1, 2));
      rest.remove_prefix(3);
    }
  }
  std::string offset = "+00:00";
  // Settled before Z or an offset is taken off, as that leaves `rest` empty too.
  const bool local = rest.empty();
  if (rest == "Z") {
    rest = {};
  } else if (!local && rest.size() == 6 && (rest[0] == '+' || rest[0] == '-')) {
    offset = std::string(rest);
    rest = {};
  }
  if (!rest.empty()) return std::nullopt;
  // Its digits and ranges as the log's own times are read.
  const std::optional<int64_t> utc = LogTimeUtc(date + "T" + clock + offset);
  // The year must be digits, as std::stoi below throws on text that is no number.
  if (!utc || !Digits(date.substr(0, 4))) return std::nullopt;
  if (!local) return utc;
  std::tm tm{};
  tm.tm_year = std::stoi(date.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(date.substr(5, 2)) - 1;
  tm.tm_mday = std::stoi(date.substr(8, 2));
  tm.tm_hour = std::stoi(clock.substr(0, 2));
  tm.tm_min = std::stoi(clock.substr(3, 2));
  tm.tm_sec = std::stoi(clock.substr(6, 2));
  // Leaves it to mktime whether summer time holds on that date.
  tm.tm_isdst = -1;
  // mktime moves a day that does not exist into the next month, 31 April to 1 May, so a changed
  // day of the month gives it away.
  const int day = tm.tm_mday;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1) || tm.tm_mday != day) return std::nullopt;  // 31 April
  return static_cast<int64_t>(t);
}

}  // namespace torniq::nodetool
