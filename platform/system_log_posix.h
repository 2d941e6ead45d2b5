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

// The datagram for one line: "<14>Mmm dd hh:mm:ss torniq[pid]: line" (user
// facility, informational), the time the local wall clock's.
std::string SystemLogDatagram(std::string_view line, long pid, const std::string& stamp);

class PosixSystemLog : public SystemLog {
 public:
  explicit PosixSystemLog(std::string socket_path) : path_(std::move(socket_path)) {}
  void Send(std::string_view line) override;
  int UtcOffsetMinutes() override;

 private:
  std::string path_;
};

}  // namespace torniq
