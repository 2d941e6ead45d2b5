// The system log on Linux: one datagram in the classic syslog form to the
// log socket (/dev/log, where journald and the syslog daemons listen), with
// the ident "torniq" and this process's id.  A test points it at a socket
// of its own with TORNIQ_SYSLOG_SOCKET, honoured only beside
// TORNIQ_TESTING=1 as the test clock rate is.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock_rate.h"
#include "platform/system_log.h"

namespace torniq {

inline constexpr char kSystemLogSocket[] = "/dev/log";

// The socket the system log goes to: /dev/log, or TORNIQ_SYSLOG_SOCKET in a
// test run.
std::string SystemLogSocketPath(const EnvGetter& env);

// The syslog facility the door's lines go to: user (1) unless the sysop
// names another in TORNIQ_SYSLOG_FACILITY: user, daemon or local0 to
// local7.  Another value keeps user, with the reason in *error.
inline constexpr int kUserFacility = 1;
int SystemLogFacility(const EnvGetter& env, std::string* error);

// The datagram for one line: "<PRI>Mmm dd hh:mm:ss torniq[pid]: line", PRI
// the facility times eight plus the severity, the time the local wall
// clock's.
std::string SystemLogDatagram(std::string_view line, int facility, LogSeverity severity, long pid,
                              const std::string& stamp);

class PosixSystemLog : public SystemLog {
 public:
  explicit PosixSystemLog(std::string socket_path, int facility = kUserFacility)
      : path_(std::move(socket_path)), facility_(facility) {}
  void Send(std::string_view line, LogSeverity severity) override;
  int UtcOffsetMinutes() override;

 private:
  std::string path_;
  int facility_;
};

}  // namespace torniq
