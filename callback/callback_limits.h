// The sysop's callback limits, limits.cfg in the node directory (optional;
// without it nothing is limited).  Read with torniq.cfg's text rules (any
// line end, 1Ah ends the file), its first kLimitsBytes bytes only:
//   line 1  the most callbacks one user may get in 24 hours (0 or empty: no limit)
//   line 2  the most callbacks to one number in 24 hours, whatever form was
//           dialled (0 or empty: no limit)
//   line 3  quiet hours, HH:MM-HH:MM local time, from inclusive to exclusive; a
//           range may cross midnight (empty: none)
//   line 4  the most callbacks in 24 hours for the whole BBS (0 or empty: no limit)
// A callback is a dialling line of the log (run_log.h), or, on a line from
// before the dialling lines, an end line with tries of 1 or more.  The counts
// come from torniq.log and its rotated files, so every node's callbacks
// count, and a rotation resets none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"
#include "callback/door_parts.h"
#include "platform/dos.h"
#include "platform/local_console.h"

namespace torniq {

inline constexpr char kLimitsFile[] = "limits.cfg";
inline constexpr int64_t kLimitWindowSeconds = 24 * 60 * 60;

struct QuietHours {
  int from = 0;  // minutes after midnight
  int to = 0;
};

struct CallbackLimits {
  bool present = false;  // limits.cfg was there
  bool ignored = false;  // ... but not all of it could be taken: those parts limit nothing
  int per_user = 0;      // 0: no limit
  int per_dial = 0;      // to one number, whatever form was dialled
  std::optional<QuietHours> quiet;
  int per_bbs = 0;
  bool Counts() const { return per_user > 0 || per_dial > 0 || per_bbs > 0; }
};

// The most of limits.cfg that is read: its four lines lie well within.
inline constexpr uint32_t kLimitsBytes = 4096;

// The values of the file's first four lines as the door takes them; a value
// it cannot take counts as no limit and adds a line to *notes.
CallbackLimits ParseLimits(const std::vector<Bytes>& lines, std::vector<std::string>* notes);

// The file's first lines as the door reads them, within kLimitsBytes: 0, or
// the DOS error of the open (2: no file); *part_way when a read failed
// after the open (the file's run-time error report is on the console).
uint16_t ReadLimitsLines(Dos& dos, LocalConsole& console, std::vector<Bytes>* lines,
                         bool* part_way);

// Reads limits.cfg; missing: nothing limited.  A file that cannot be read
// (a directory, a link to nothing, a read that fails part-way) limits
// nothing and is `ignored`, as is a line that cannot be taken; each says so
// on the local console.  Neither stops the run.
CallbackLimits ReadLimits(Dos& dos, LocalConsole& console);

// True when `minute` (after midnight) lies in the quiet range.  A range of
// equal ends is empty.
bool InQuietHours(const QuietHours& quiet, int minute);

// "HH:MM-HH:MM" as minutes, or no value.
std::optional<QuietHours> ParseQuietHours(std::string_view text);

// A log line's time as seconds since 1970 in UTC, or no value.
std::optional<int64_t> LogTimeUtc(std::string_view text);

struct CallbackCounts {
  int user = 0;     // callbacks of this user within the window
  int number = 0;   // callbacks to this number within the window
  int bbs = 0;      // every callback within the window
  int damaged = 0;  // lines that could not be read, skipped
};

// Counts the callbacks of lines whose time lies less than 24 hours before
// `now_utc` (or after it), one line at a time.  The number of a line is its
// `number`; a line from before that field is matched by its dial string.
class CallbackCounter {
 public:
  CallbackCounter(std::string user, Bytes number, Bytes dial, int64_t now_utc)
      : user_(std::move(user)), number_(std::move(number)), dial_(std::move(dial)), now_(now_utc) {}
  // Takes one line (without its line end).  False once a line lies so far
  // before the window (an hour more than the window, for the clocks of
  // other machines) that the lines written before it can count nothing.
  bool Take(std::string_view line);
  // A line too long to be one of the door's, skipped unread.
  void TakeDamaged() { ++counts_.damaged; }
  const CallbackCounts& counts() const { return counts_; }

 private:
  std::string user_;
  Bytes number_, dial_;
  int64_t now_;
  CallbackCounts counts_;
};

// Counts the callbacks in the log's bytes (a whole file in memory; the door
// reads the log through ForEachLogLine instead).
CallbackCounts CountCallbacks(std::string_view log, std::string_view user, std::string_view number,
                              std::string_view dial, int64_t now_utc);

// Before the hang-up notice: returns when no limit stops the callback;
// otherwise shows LimitScreen, waits for RETURN and ends the door, the rule
// kept for the log.  A file of the log that cannot be read counts nothing
// (the callback goes ahead when the others allow it), with one console line
// at ReserveCallback.
void CheckLimits(DoorParts& parts, const CallbackLimits& limits);

// Just before the dial: under the log's guard, the counts again (a node
// that passed the check at the same moment has written its dialling line by
// now) and, when no limit stops the callback, this run's dialling line,
// before the guard is released.  A stop ends the door as CheckLimits does.
// The dialling line is written with or without limits.cfg, so that the
// counts are whole whenever the sysop sets a limit.
void ReserveCallback(DoorParts& parts, const CallbackLimits& limits);

}  // namespace torniq
