#include "callback/callback_limits.h"

#include "callback/logfmt.h"
#include "callback/phone_number.h"
#include "callback/run_log.h"
#include "callback/run_log_files.h"
#include "hostdata/host_files.h"
#include "hostdata/shared_access.h"
#include "hostdata/text_helpers.h"
#include "hostdata/user_data.h"
#include "platform/dos_wrapper.h"
#include "platform/program_end.h"
#include "platform/text_file.h"
#include "terminal/line_input.h"
#include "terminal/screens.h"

namespace torniq {

namespace {

constexpr std::size_t kLineMax = 255;
constexpr std::size_t kLimitLines = 4;
constexpr int kCountMax = 100000;
// Lines written before this much more than the window can count nothing.
constexpr int64_t kStopSeconds = kLimitWindowSeconds + 60 * 60;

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

// A line's text as a note shows it: a byte outside printable ASCII (a
// control byte, a byte order mark, a byte of another code page) as <XX>, so
// that the sysop sees what is there, on any screen.
std::string Shown(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(c);
    } else {
      out += {'<', kHex[b >> 4], kHex[b & 15], '>'};
    }
  }
  return out;
}

int LimitValue(const Bytes& line, int number, std::vector<std::string>* notes) {
  const Bytes text = Trimmed(line);
  if (text.empty()) return 0;
  if (!AllDigits(text)) {
    notes->push_back(std::string(kLimitsFile) + " line " + std::to_string(number) + " \"" +
                     Shown(text) + "\" is not a whole number: no limit");
    return 0;
  }
  int value = 0;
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
  auto line = [&](std::size_t i) { return i < lines.size() ? lines[i] : Bytes(); };
  limits.per_user = LimitValue(line(0), 1, notes);
  limits.per_dial = LimitValue(line(1), 2, notes);
  const Bytes quiet = Trimmed(line(2));
  if (!quiet.empty()) {
    limits.quiet = ParseQuietHours(quiet);
    if (!limits.quiet) {
      notes->push_back(std::string(kLimitsFile) + " line 3 \"" + Shown(quiet) +
                       "\" is not HH:MM-HH:MM: no quiet hours");
    }
  }
  limits.per_bbs = LimitValue(line(3), 4, notes);
  limits.ignored = !notes->empty();
  return limits;
}

namespace {

// Reads of one file that end after its first `bound` bytes, as if the
// file ended there: a file of any size costs at most that much.
class BoundedReadDos : public DosWrapper {
 public:
  BoundedReadDos(Dos& dos, uint32_t bound) : DosWrapper(dos), left_(bound) {}
  uint16_t Read(uint16_t handle, void* buffer, uint16_t count, uint16_t* done) override {
    const auto asked = static_cast<uint16_t>(std::min<uint32_t>(count, left_));
    const uint16_t code = DosWrapper::Read(handle, buffer, asked, done);
    left_ -= std::min<uint32_t>(left_, *done);
    return code;
  }

 private:
  uint32_t left_;
};

CallbackLimits Ignored(LocalConsole& console, const std::string& why) {
  console.Line(std::string(kLimitsFile) + " " + why + ": no callback limits this run.");
  CallbackLimits limits;
  limits.present = true;
  limits.ignored = true;
  return limits;
}

}  // namespace

uint16_t ReadLimitsLines(Dos& dos, LocalConsole& console, std::vector<Bytes>* lines,
                         bool* part_way) {
  *part_way = false;
  BoundedReadDos bounded(dos, kLimitsBytes);
  TextFile file(bounded, console, kLimitsFile);
  const uint16_t code = file.TryOpenRead();
  if (code != 0) return code;
  try {
    while (lines->size() < kLimitLines && !file.Eof()) {
      lines->push_back(file.ReadText(kLineMax));
      file.SkipLine();
    }
    file.Close();
  } catch (const ProgramEnd&) {
    // A read that fails part-way has had its line; the run goes on without
    // the limits rather than end for a file it can do without.
    *part_way = true;
  }
  return 0;
}

CallbackLimits ReadLimits(Dos& dos, LocalConsole& console) {
  std::vector<Bytes> lines;
  bool part_way = false;
  const uint16_t code = ReadLimitsLines(dos, console, &lines, &part_way);
  if (code == dos_error::kFileNotFound) return {};
  if (code != 0) return Ignored(console, "cannot be read (DOS error " + std::to_string(code) + ")");
  if (part_way) return Ignored(console, "could not be read to its end");
  std::vector<std::string> notes;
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

bool CallbackCounter::Take(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return true;
  // Most of a long log lies before the window: a line that begins with a
  // time outside it is passed over unread.
  if (line.size() >= 30 && line.starts_with("time=") && (line.size() == 30 || line[30] == ' ')) {
    std::optional<int64_t> early = LogTimeUtc(line.substr(5, 25));
    if (early && now_ - *early >= kLimitWindowSeconds) return now_ - *early < kStopSeconds;
  }
  std::optional<LogFields> fields = ParseLogfmt(line);
  std::optional<int64_t> when;
  if (fields) {
    std::optional<std::string> time = FieldOf(*fields, "time");
    if (time) when = LogTimeUtc(*time);
  }
  if (!when) {
    ++counts_.damaged;
    return true;
  }
  if (now_ - *when >= kLimitWindowSeconds) return now_ - *when < kStopSeconds;
  // A line with the number is a dialling line or a run's end line: only the
  // first is the callback.  A line from before the field is its run's only
  // line, and a callback when it says the door dialled.
  const std::optional<std::string> number = FieldOf(*fields, "number");
  bool dialled;
  bool same_number;
  if (number) {
    dialled = FieldOf(*fields, "outcome") == "dialling";
    same_number = !number_.empty() && *number == number_;
  } else {
    const std::optional<std::string> tries = FieldOf(*fields, "tries");
    dialled = tries && AllDigits(*tries) && tries->find_first_not_of('0') != std::string::npos;
    same_number = FieldOf(*fields, "dial") == dial_;
  }
  if (!dialled) return true;
  ++counts_.bbs;
  if (FieldOf(*fields, "user") == user_) ++counts_.user;
  if (same_number) ++counts_.number;
  return true;
}

CallbackCounts CountCallbacks(std::string_view log, std::string_view user, std::string_view number,
                              std::string_view dial, int64_t now_utc) {
  CallbackCounter counter{std::string(user), Bytes(number), Bytes(dial), now_utc};
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    if (end == std::string_view::npos) end = log.size();
    counter.Take(log.substr(at, end - at));
    at = end + 1;
  }
  return counter.counts();
}

namespace {

// Feeds the lines of the log and its rotated files to the counter, the
// newest first, until they lie before the window.  A gzipped file's lines
// come oldest first: its old lines are passed over, and the reading stops
// after it only when its newest line was old too.  Returns what could not
// be read, one "<file>: <cause>" a file.
std::vector<std::string> CountLogLines(Dos& dos, const std::string& path,
                                       CallbackCounter& counter) {
  DosLogOpener opener(dos);
  const LogFileInfo* file = nullptr;
  bool file_old = false;  // the last line taken of `file` lay before the window
  LogReadReport report = ReadRunLogFiles(opener, path, [&](const LogLine& line) {
    if (line.file != file) {
      if (file != nullptr && file->gz && file_old) return false;
      file = line.file;
    }
    if (line.too_long) {
      counter.TakeDamaged();
      return true;
    }
    file_old = !counter.Take(line.text);
    return !file_old || file->gz;
  });
  return report.problems;
}

// The limit that stops this run's callback, if any.  *unread: the files of
// the log that could not be read (their callbacks are not counted).
std::optional<RunOutcome> LimitStop(DoorParts& parts, const CallbackLimits& limits,
                                    std::vector<std::string>* unread) {
  RunState& state = parts.state;
  const DosTime time = parts.dos.GetTime();
  const DosDate date = parts.dos.GetDate();
  if (limits.quiet && InQuietHours(*limits.quiet, time.hour * 60 + time.minute)) {
    return RunOutcome{"limit", {{"rule", "quiet"}}};
  }
  if (!limits.Counts()) return std::nullopt;
  const int64_t now = SecondsBetween(DosDate{1970, 1, 1}, DosTime{}, date, time) -
                      int64_t{state.UtcOffsetMinutes} * 60;
  CallbackCounter counter{std::to_string(parts.host.config().UserNumber()),
                          CallerNumber(parts.user.record()), state.DialString, now};
  const std::string path = RunLogPath(SharedAccess::FileNameOf(parts.user.UserFile().file));
  *unread = CountLogLines(parts.dos, path, counter);
  const CallbackCounts& counts = counter.counts();
  auto stop = [](const char* rule, int count, int max) {
    return RunOutcome{
        "limit", {{"rule", rule}, {"count", std::to_string(count)}, {"max", std::to_string(max)}}};
  };
  if (limits.per_user > 0 && counts.user >= limits.per_user) {
    return stop("user", counts.user, limits.per_user);
  }
  if (limits.per_dial > 0 && counts.number >= limits.per_dial) {
    return stop("dial", counts.number, limits.per_dial);
  }
  if (limits.per_bbs > 0 && counts.bbs >= limits.per_bbs) {
    return stop("bbs", counts.bbs, limits.per_bbs);
  }
  return std::nullopt;
}

void Refuse(DoorParts& parts, const RunOutcome& stop) {
  parts.state.outcome = stop;
  parts.screens.LimitScreen();
  parts.input.PressReturn();
  parts.end.EndDoor();
}

void SayUnread(DoorParts& parts, const std::vector<std::string>& unread) {
  for (const std::string& problem : unread) {
    parts.console.Line(problem + ": its callbacks are not counted.");
  }
}

}  // namespace

void CheckLimits(DoorParts& parts, const CallbackLimits& limits) {
  if (!limits.present) return;
  // What cannot be read is said once, at the count that decides.
  std::vector<std::string> unread;
  std::optional<RunOutcome> stop = LimitStop(parts, limits, &unread);
  if (stop) Refuse(parts, *stop);
}

void ReserveCallback(DoorParts& parts, const CallbackLimits& limits) {
  RunLogEntry entry;
  entry.date = parts.dos.GetDate();
  entry.time = parts.dos.GetTime();
  entry.utc_offset_minutes = parts.state.UtcOffsetMinutes;
  FillCaller(entry, parts.host.config(), parts.user.record());
  entry.dial = parts.state.DialString;
  entry.outcome = RunOutcome{"dialling", {}};
  entry.seconds.reset();
  std::optional<RunOutcome> stop;
  std::vector<std::string> unread;
  const std::string failure =
      UnderLogGuard(parts.dos, parts.shared, SharedAccess::FileNameOf(parts.user.UserFile().file),
                    [&]() -> std::optional<std::string> {
                      if (limits.present) stop = LimitStop(parts, limits, &unread);
                      if (stop) return std::nullopt;
                      return RunLogLine(entry);
                    });
  SayUnread(parts, unread);
  if (!failure.empty()) {
    parts.console.Line(std::string(kRunLogFile) + ": the dialling line was " + failure + ".");
  }
  if (stop) Refuse(parts, *stop);
}

}  // namespace torniq
