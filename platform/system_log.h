// The system's own log (syslog) and the local time zone, as the door's
// verification log needs them: the same line the door appends to its log
// file goes to the system log where one runs, and the log's times carry
// their offset from UTC.
#pragma once

#include <string_view>

namespace torniq {

// The syslog severities the door's lines go at (their syslog numbers).
enum class LogSeverity : int { kWarning = 4, kNotice = 5, kInfo = 6 };

class SystemLog {
 public:
  virtual ~SystemLog() = default;
  // Sends one line (without its line end) under the door's ident at the
  // severity.  Where the system has no log, or it refuses the line, nothing
  // happens: the system log is a copy, the door's file is the record.
  virtual void Send(std::string_view line, LogSeverity severity) = 0;
  // The local time's offset from UTC now, in minutes (east positive).
  virtual int UtcOffsetMinutes() = 0;
};

}  // namespace torniq
