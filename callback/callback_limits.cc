/*
 * Decides whether the callback about to be placed would break the sysop's limits. ReadLimits turns
 * the file into a CallbackLimits, and CheckLimits tests it against the DOS clock and then against
 * counts that CountCallbacks takes from the shared run log. Times in the log are brought to UTC
 * before they are compared, so lines written under different offsets can be counted together. A
 * file that cannot be read relaxes the limits rather than stopping the run.
 */
#include "callback/callback_limits.h"

#include "callback/logfmt.h"
#include "callback/run_log.h"
#include "hostdata/host_files.h"
#include "hostdata/shared_file.h"
#include "hostdata/text_helpers.h"
#include "hostdata/user_file.h"
#include "platform/program_end.h"
#include "platform/text_file.h"
#include "terminal/line_input.h"
#include "terminal/screens.h"

namespace torniq {

namespace {

constexpr std::size_t kLineMax = 255;
constexpr std::size_t kLimitLines = 3;
// Large limits are cut to this, which also keeps the digit-by-digit sum in LimitValue far from int
// overflow.
constexpr int kCountMax = 100000;
// Must fit the 16-bit byte count that Dos::Read takes.
constexpr uint16_t kChunk = 32768;

Bytes Trimmed(Bytes text) {
  StrTrim(text);
  return text;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Takes one or two digits up to and including max: with max 23, "7" gives 7 and "24" gives no
// value.
std::optional<int> TwoDigits(std::string_view text, int max) {
  if (text.size() < 1 || text.size() > 2 || !AllDigits(text)) return std::nullopt;
  int v = 0;
  for (char c : text) v = v * 10 + (c - '0');
  if (v > max) return std::nullopt;
  return v;
}

// The hour may have one digit but the minute needs two: "7:05" gives 7 * 60 + 5 = 425, while "7:5"
// and "24:00" give no value.
std::optional<int> ClockMinute(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::optional<int> h = TwoDigits(text.substr(0, colon), 23);
  std::string_view m_text = text.substr(colon + 1);
  if (m_text.size() != 2) return std::nullopt;
  std::optional<int> m = TwoDigits(m_text, 59);
  if (!h || !m) return std::nullopt;
  return *h * 60 + *m;
}

// An empty line means no limit and passes silently; text such as "-5" or "3x" also means no limit
// but leaves a note.
int LimitValue(const Bytes& line, int number, std::vector<std::string>* notes) {
  const Bytes text = Trimmed(line);
  if (text.empty()) return 0;
  if (!AllDigits(text)) {
    notes->push_back(std::string(kLimitsFile) + " line " + std::to_string(number) + " \"" + text +
                     "\" is not a whole number: no limit");
    return 0;
  }
  int value = 0;
  // The cap is applied at each digit, so a long number cannot overflow: "250000" runs 2, 25, 250,
  // 2500, 25000, then stops at 100000.
  for (char c : text) value = std::min(value * 10 + (c - '0'), kCountMax);
  return value;
}

// Clears *ok on bad input but never sets it, so one flag can gather the result of several calls.
// The returned number means nothing once the flag is false.
int Digits(std::string_view text, std::size_t from, std::size_t count, bool* ok) {
  if (from + count > text.size()) {
    *ok = false;
    return 0;
  }
  int v = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') *ok = false;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

}  // namespace

// "22:00-06:30" becomes 1320 and 390. A start later than the end is accepted here, because
// InQuietHours reads it as crossing midnight.
std::optional<QuietHours> ParseQuietHours(std::string_view text) {
  std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::optional<int> from = ClockMinute(text.substr(0, dash));
  std::optional<int> to = ClockMinute(text.substr(dash + 1));
  if (!from || !to) return std::nullopt;
  return QuietHours{*from, *to};
}

CallbackLimits ParseLimits(const std::vector<Bytes>& lines, std::vector<std::string>* notes) {
  CallbackLimits limits;
  limits.present = true;
  // A file with fewer than three lines reads as if the rest were empty, so those limits are off.
  auto line = [&](std::size_t i) { return i < lines.size() ? lines[i] : Bytes(); };
  limits.per_user = LimitValue(line(0), 1, notes);
  limits.per_dial = LimitValue(line(1), 2, notes);
  const Bytes quiet = Trimmed(line(2));
  if (!quiet.empty()) {
    limits.quiet = ParseQuietHours(quiet);
    if (!limits.quiet) {
      notes->push_back(std::string(kLimitsFile) + " line 3 \"" + quiet +
                       "\" is not HH:MM-HH:MM: no quiet hours");
    }
  }
  return limits;
}

CallbackLimits ReadLimits(Dos& dos, LocalConsole& console) {
  TextFile file(dos, console, kLimitsFile);
  const uint16_t code = file.TryOpenRead();
  // The default result has present false, which makes CheckLimits return at once.
  if (code == dos_error::kFileNotFound) return {};
  std::vector<std::string> notes;
  if (code != 0) {
    console.Line(std::string(kLimitsFile) + " cannot be read (DOS error " + std::to_string(code) +
                 "): no callback limits this run.");
    return {};
  }
  std::vector<Bytes> lines;
  try {
    while (lines.size() < kLimitLines && !file.Eof()) {
      lines.push_back(file.ReadText(kLineMax));
      file.SkipLine();
    }
    file.Close();
  } catch (const ProgramEnd&) {
    // A read that fails part-way has had its line; the run goes on without
    // the limits rather than end for a file it can do without.
    return {};
  }
  CallbackLimits limits = ParseLimits(lines, &notes);
  for (const std::string& note : notes) console.Line(note + ".");
  return limits;
}

bool InQuietHours(const QuietHours& quiet, int minute) {
  if (quiet.from == quiet.to) return false;
  // The end minute is outside the range, here and across midnight: for 22:00-06:00, 23:30 (1410)
  // is quiet and 06:00 (360) is not.
  if (quiet.from < quiet.to) return minute >= quiet.from && minute < quiet.to;
  return minute >= quiet.from || minute < quiet.to;  // across midnight
}

std::optional<int64_t> LogTimeUtc(std::string_view t) {
  // 2026-12-22T10:01:00+01:00
  if (t.size() != 25 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' ||
      t[16] != ':' || (t[19] != '+' && t[19] != '-') || t[22] != ':') {
    return std::nullopt;
  }
  bool ok = true;
  DosDate date{static_cast<uint16_t>(Digits(t, 0, 4, &ok)),
               static_cast<uint8_t>(Digits(t, 5, 2, &ok)),
               static_cast<uint8_t>(Digits(t, 8, 2, &ok))};
  DosTime time{static_cast<uint8_t>(Digits(t, 11, 2, &ok)),
               static_cast<uint8_t>(Digits(t, 14, 2, &ok)),
               static_cast<uint8_t>(Digits(t, 17, 2, &ok)), 0};
  const int offset = Digits(t, 20, 2, &ok) * 60 + Digits(t, 23, 2, &ok);
  if (!ok || date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31 || time.hour > 23 ||
      time.minute > 59 || time.second > 59) {
    return std::nullopt;
  }
  const int64_t local = SecondsBetween(DosDate{1970, 1, 1}, DosTime{}, date, time);
  // A positive offset is ahead of UTC and is taken off: 10:01:00+01:00 becomes 09:01:00, while
  // 10:01:00-05:00 becomes 15:01:00.
  return local - (t[19] == '-' ? -offset : offset) * 60;
}

CallbackCounts CountCallbacks(std::string_view log, std::string_view user, std::string_view dial,
                              int64_t now_utc) {
  CallbackCounts counts;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    if (end == std::string_view::npos) end = log.size();
    std::string_view line = log.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    // Most of a long log lies before the window: a line that begins with a
    // time outside it is passed over unread.
    if (line.size() >= 30 && line.starts_with("time=") && (line.size() == 30 || line[30] == ' ')) {
      std::optional<int64_t> early = LogTimeUtc(line.substr(5, 25));
      // A line exactly 24 hours old is already outside; one dated after now gives a negative age
      // and stays in.
      if (early && now_utc - *early >= kLimitWindowSeconds) continue;
    }
    std::optional<LogFields> fields = ParseLogfmt(line);
    std::optional<int64_t> when;
    std::optional<std::string> tries;
    if (fields) {
      std::optional<std::string> time = FieldOf(*fields, "time");
      if (time) when = LogTimeUtc(*time);
      tries = FieldOf(*fields, "tries");
    }
    // Covers both a line that does not parse and one without a usable time. Past this point fields
    // holds a value, since when is set only from it.
    if (!when) {
      ++counts.damaged;
      continue;
    }
    if (!tries || !AllDigits(*tries) || *tries == "0" || *tries == "00") continue;
    // Needed again for lines whose time did not come first and so missed the early test.
    if (now_utc - *when >= kLimitWindowSeconds) continue;
    // One line can raise both counts; a missing field equals neither value.
    if (FieldOf(*fields, "user") == user) ++counts.user;
    if (FieldOf(*fields, "dial") == dial) ++counts.dial;
  }
  return counts;
}

std::optional<std::string> ReadRunLog(Dos& dos, const std::string& path, uint16_t* code) {
  uint16_t handle = 0;
  *code = dos.Open(path, open_mode::kRead, &handle);
  // A missing log is a valid empty history, so the code is reset and callers see no error.
  if (*code == dos_error::kFileNotFound) {
    *code = 0;
    return std::string();
  }
  if (*code != 0) return std::nullopt;
  std::string bytes;
  std::string chunk(kChunk, '\0');
  for (;;) {
    uint16_t done = 0;
    *code = dos.Read(handle, chunk.data(), kChunk, &done);
    if (*code != 0) {
      // The result of Close is dropped so that *code keeps the read's error.
      dos.Close(handle);
      return std::nullopt;
    }
    bytes.append(chunk.data(), done);
    // A short read marks the end. A log of exactly 32768 bytes takes a second read, which returns
    // 0.
    if (done < kChunk) break;
  }
  dos.Close(handle);
  return bytes;
}

void CheckLimits(DoorParts& parts, const CallbackLimits& limits) {
  if (!limits.present) return;
  RunState& state = parts.state;
  std::optional<RunOutcome> stop;
  const DosTime time = parts.dos.GetTime();
  const DosDate date = parts.dos.GetDate();
  if (limits.quiet && InQuietHours(*limits.quiet, time.hour * 60 + time.minute)) {
    stop = RunOutcome{"limit", {{"rule", "quiet"}}};
  }
  // The log is read only when a count is needed and quiet hours have not already decided.
  if (!stop && (limits.per_user > 0 || limits.per_dial > 0)) {
    uint16_t code = 0;
    const std::string path = RunLogPath(SharedAccess::FileNameOf(parts.user.UserFile().file));
    std::optional<std::string> log = ReadRunLog(parts.dos, path, &code);
    if (!log) {
      parts.console.Line(std::string(kRunLogFile) + " cannot be read (DOS error " +
                         std::to_string(code) + "): the callback limits are not applied.");
      return;
    }
    // The DOS clock gives local time; with an offset of 60 minutes, 3600 seconds come off to match
    // LogTimeUtc.
    const int64_t now = SecondsBetween(DosDate{1970, 1, 1}, DosTime{}, date, time) -
                        int64_t{state.UtcOffsetMinutes} * 60;
    const CallbackCounts counts = CountCallbacks(
        *log, std::to_string(parts.host.config().UserNumber()), state.DialString, now);
    // The counts cover callbacks already logged: with a limit of 3, three in the window refuse the
    // next. The user rule is tested first and is the one reported when both are reached.
    if (limits.per_user > 0 && counts.user >= limits.per_user) {
      stop = RunOutcome{"limit",
                        {{"rule", "user"},
                         {"count", std::to_string(counts.user)},
                         {"max", std::to_string(limits.per_user)}}};
    } else if (limits.per_dial > 0 && counts.dial >= limits.per_dial) {
      stop = RunOutcome{"limit",
                        {{"rule", "dial"},
                         {"count", std::to_string(counts.dial)},
                         {"max", std::to_string(limits.per_dial)}}};
    }
  }
  if (!stop) return;
  // Stored before the screen and the key wait, so the reason is kept even if the run ends during
  // either.
  state.outcome = *stop;
  parts.screens.LimitScreen();
  parts.input.PressReturn();
  parts.end.EndDoor();
}

}  // namespace torniq
