// The sysop's callback limits, limits.cfg in the node directory (optional;
// without it nothing is limited).  Read with torniq.cfg's text rules (any
// line end, 1Ah ends the file):
//   line 1  the most callbacks one user may get in 24 hours (0 or empty: no limit)
//   line 2  the most callbacks to one dial string in 24 hours (0 or empty: no limit)
//   line 3  quiet hours, HH:MM-HH:MM local time, from inclusive to exclusive; a
//           range may cross midnight (empty: none)
// A callback is a run whose log line has tries of 1 or more: the BBS dialled.
// The counts come from torniq.log, so every node's callbacks count.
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
  int per_user = 0;      // 0: no limit
  int per_dial = 0;
  std::optional<QuietHours> quiet;
};

// The values of the file's first three lines as the door takes them; a value
// it cannot take counts as no limit and adds a line to *notes.
CallbackLimits ParseLimits(const std::vector<Bytes>& lines, std::vector<std::string>* notes);

// Reads limits.cfg; missing: nothing limited.  Its notes, and a file that
// cannot be read, go to the local console; neither stops the run.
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
  int dial = 0;     // callbacks to this dial string within the window
  int damaged = 0;  // lines that could not be read, skipped
};

// Counts the callbacks in the log's bytes whose time lies less than 24 hours
// before `now_utc` (or after it).  Lines that begin with a time before the
// window are not read further, so only damaged lines of the window (or
// without a readable time) are counted as damaged.
CallbackCounts CountCallbacks(std::string_view log, std::string_view user, std::string_view dial,
                              int64_t now_utc);

// Reads the whole log; no value (with the DOS error in *code) when it cannot
// be read; a missing log reads as empty.
std::optional<std::string> ReadRunLog(Dos& dos, const std::string& path, uint16_t* code);

// Before the hang-up notice: returns when no limit stops the callback;
// otherwise shows LimitScreen, waits for RETURN and ends the door, the rule
// kept for the log.  A log that cannot be read lets the callback go ahead,
// with one console line.
void CheckLimits(DoorParts& parts, const CallbackLimits& limits);

}  // namespace torniq
