// The verification log, torniq.log beside USER.SL2: one line for every run
// that read the caller's record, whatever its end, shared by every node of
// the BBS.  The line is logfmt (logfmt.h):
//
//   time=2026-12-22T14:03:05+01:00 node=1 user=2 name="ALICE CALLER"
//   phone=612-555-0142 dial=15550142 outcome=verified tries=1 seconds=71
//
// time is the local time with its offset from UTC, name the user's name in
// UTF-8, phone the number as shown, dial the dial string (empty before a form
// was chosen), then the outcome word and its details, then the run's length
// in seconds.  The password never appears.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/types.h"
#include "callback/door_parts.h"
#include "platform/dos.h"

namespace torniq {

class SharedAccess;

inline constexpr char kRunLogFile[] = "torniq.log";

// The byte of USER.SL2 that every node locks while it appends to the log
// (far past any record, and apart from the range the host files' extension
// uses), so that lines of nodes ending at once never run into each other.
inline constexpr uint32_t kRunLogGuardOffset = 0x7FFFFFE0;

struct RunLogEntry {
  DosDate date;
  DosTime time;
  int utc_offset_minutes = 0;
  uint16_t node = 0;
  int32_t user = 0;
  Bytes name;   // code page 437, as in the record
  Bytes phone;  // as shown
  Bytes dial;
  RunOutcome outcome;
  int64_t seconds = 0;
};

// "2026-12-22T14:03:05+01:00".
std::string LogTimestamp(DosDate date, DosTime time, int utc_offset_minutes);

// The whole line, without its line end.
std::string RunLogLine(const RunLogEntry& entry);

// Seconds from one DOS date and time to another (negative when `to` is
// earlier).
int64_t SecondsBetween(DosDate from_date, DosTime from_time, DosDate to_date, DosTime to_time);

// torniq.log in the directory of the named USER.SL2 (a DOS path).
std::string RunLogPath(std::string_view user_file_name);

// Appends the line and its LF to torniq.log under the guard lock on
// USER.SL2.  A last line left without its LF gets one first.  The log holds
// the whole line or, when the write fails, exactly what it held before.
// Returns an empty text on success, otherwise why the line is not there.
std::string AppendRunLog(Dos& dos, SharedAccess& shared, std::string_view user_file_name,
                         std::string_view line);

}  // namespace torniq
