// The verification log, torniq.log beside USER.SL2: one line for every run
// that read the caller's record, whatever its end, shared by every node of
// the BBS.  The line is logfmt (logfmt.h):
//
//   time=2026-12-22T14:03:05+01:00 node=1 user=2 name="ALICE CALLER"
//   phone=612-555-0142 dial=15550142 number=6125550142 outcome=verified
//   tries=1 seconds=71
//
// time is the local time with its offset from UTC, name the user's name in
// UTF-8, phone the number as shown, dial the dial string (empty before a form
// was chosen), number the digits the caller confirmed (the same whatever
// form was dialled), then the outcome word and its details, then the run's
// length in seconds.  The password never appears.
//
// A run that is about to dial writes one line more first, under the same
// guard as its check of the callback limits:
//
//   time=2026-12-22T14:02:03+01:00 node=1 user=2 name="ALICE CALLER"
//   phone=612-555-0142 dial=15550142 number=6125550142 outcome=dialling
//
// (no seconds), and its own line at its end as every run does.  A
// `dialling` line is a callback for the limits; the run's end line is its
// outcome.  Lines without `number` come from doors before the dialling line;
// there the end line with tries of 1 or more is the callback.
// A run whose limits.cfg could not be taken whole adds `limits=ignored`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/types.h"
#include "callback/door_parts.h"
#include "platform/dos.h"
#include "platform/system_log.h"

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
  Bytes number;  // the digits confirmed
  RunOutcome outcome;
  std::optional<int64_t> seconds = 0;  // none on a dialling line
};

struct HostConfig;
struct UserRecord;

// The line's `number`: the digits of the caller's confirmed number.
Bytes CallerNumber(const UserRecord& record);

// The caller's part of the line: node, user, name, phone and number.
void FillCaller(RunLogEntry& entry, const HostConfig& host, const UserRecord& record);

// The severity of a run's line in the system log: warning where the sysop
// has something to mend or look into (a host error, a record not written,
// a lost driver link, a signal, limits.cfg ignored, an outcome this door
// does not know); notice for a callback the door refused (excluded, a
// service or plan number, a limit); info for the rest (verified, no answer,
// a wrong password, quit, the caller's carrier gone).
LogSeverity SeverityOf(const RunOutcome& outcome);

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

// Runs `under` while this node holds the log's guard, and appends the line
// it returns (none: nothing) before the guard is released, so that what
// `under` read of the log still holds when the line lands.  Returns as
// AppendRunLog; `under` does not run when the guard cannot be had.
std::string UnderLogGuard(Dos& dos, SharedAccess& shared, std::string_view user_file_name,
                          const std::function<std::optional<std::string>()>& under);

}  // namespace torniq
