/*
 * Chooses where log lines go from the environment, then formats each line as a datagram and sends
 * it. The two environment readers yield the path and facility that a PosixSystemLog is built with.
 * Send opens and closes its own socket on each call, so no connection is held between lines and a
 * failed send affects only its own line.
 */
#include "platform/system_log_posix.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace torniq {

namespace {
constexpr char kSocketVariable[] = "TORNIQ_SYSLOG_SOCKET";
constexpr char kFacilityVariable[] = "TORNIQ_SYSLOG_FACILITY";
constexpr int kDaemonFacility = 3;
constexpr int kLocal0Facility = 16;
}  // namespace

// Writes *error only for an unknown name, so a caller tells the fallback from a chosen "user" by
// the text.
int SystemLogFacility(const EnvGetter& env, std::string* error) {
  const std::optional<std::string> name = env(kFacilityVariable);
  if (!name || name->empty() || *name == "user") return kUserFacility;
  if (*name == "daemon") return kDaemonFacility;
  // The length test comes first, so index 5 is in range: "local7" gives 16 + 7 = 23, while
  // "local8" falls through to the error.
  if (name->size() == 6 && name->starts_with("local") && (*name)[5] >= '0' && (*name)[5] <= '7') {
    return kLocal0Facility + ((*name)[5] - '0');
  }
  *error = std::string(kFacilityVariable) + "=" + *name +
           " is not a facility (user, daemon, local0 to local7): the lines go to user";
  return kUserFacility;
}

std::string SystemLogSocketPath(const EnvGetter& env) {
  std::optional<std::string> marker = env(kTestMarkerVariable);
  std::optional<std::string> path = env(kSocketVariable);
  if (marker && *marker == "1" && path && !path->empty()) return *path;
  return kSystemLogSocket;
}

std::string SystemLogDatagram(std::string_view line, int facility, LogSeverity severity, long pid,
                              const std::string& stamp) {
  // Appended piece by piece: g++ 12 at -O3 warns falsely of an overlap in
  // "<" + std::to_string(...).
  std::string datagram(1, '<');
  // Facility 16 at kNotice gives 16 * 8 + 5 = 133.
  datagram += std::to_string(facility * 8 + static_cast<int>(severity));
  datagram += '>';
  datagram += stamp;
  datagram += " torniq[";
  datagram += std::to_string(pid);
  datagram += "]: ";
  datagram += line;
  return datagram;
}

void PosixSystemLog::Send(std::string_view line, LogSeverity severity) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path that fills sun_path is dropped too, since the zeroed addr must keep one byte as the
  // terminator.
  if (path_.size() >= sizeof addr.sun_path) return;
  std::memcpy(addr.sun_path, path_.data(), path_.size());
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  // The classic form pads a day below 10 with a blank.
  std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
  const std::string datagram =
      SystemLogDatagram(line, facility_, severity, static_cast<long>(::getpid()), stamp);
  // MSG_DONTWAIT: a log daemon that is stuck must not hold the door.
  (void)::sendto(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  ::close(fd);
}

int PosixSystemLog::UtcOffsetMinutes() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // tm_gmtoff is in seconds, so -12600 gives -210 minutes.
  return static_cast<int>(local.tm_gmtoff / 60);
}

}  // namespace torniq
