// The system log client: the socket a test may point it at, the datagram's
// form, and a line sent to a socket of the test's own; no socket, no harm.
#include "platform/system_log_posix.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>

#include "base/test_kit_test.h"

namespace torniq {
namespace {

EnvGetter EnvOf(std::map<std::string, std::string> vars) {
  // The getter holds its own copy of the map, so it outlives the argument. A missing name gives
  // nullopt, which differs from a variable set to an empty string.
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(SystemLogTest, TheSocketIsDevLogUnlessATestRunNamesAnother) {
  EXPECT_EQ(SystemLogSocketPath(EnvOf({})), "/dev/log");
  EXPECT_EQ(SystemLogSocketPath(EnvOf({{"TORNIQ_SYSLOG_SOCKET", "/tmp/x"}})), "/dev/log");
  // A marker that is present but not 1 must not count as a test run.
  EXPECT_EQ(
      SystemLogSocketPath(EnvOf({{"TORNIQ_SYSLOG_SOCKET", "/tmp/x"}, {"TORNIQ_TESTING", "0"}})),
      "/dev/log");
  EXPECT_EQ(
      SystemLogSocketPath(EnvOf({{"TORNIQ_SYSLOG_SOCKET", "/tmp/x"}, {"TORNIQ_TESTING", "1"}})),
      "/tmp/x");
}

TEST(SystemLogTest, DatagramCarriesPriorityStampIdentAndPid) {
  struct Case {
    int facility;
    LogSeverity severity;
    const char* priority;
  } cases[] = {
      {1, LogSeverity::kInfo, "<14>"},     {1, LogSeverity::kNotice, "<13>"},
      {1, LogSeverity::kWarning, "<12>"},  {3, LogSeverity::kWarning, "<28>"},
      {16, LogSeverity::kNotice, "<133>"}, {23, LogSeverity::kInfo, "<190>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SystemLogDatagram("a=1 b=\"x y\"", c.facility, c.severity, 4242, "Dec  4 09:05:07"),
              std::string(c.priority) + "Dec  4 09:05:07 torniq[4242]: a=1 b=\"x y\"");
  }
}

// The sysop's choice of facility; a value that is none keeps user and says
// why.
TEST(SystemLogTest, TheFacilityIsUserUnlessTheSysopNamesAnother) {
  struct Case {
    const char* value;  // nullptr: unset
    int facility;
    bool error;
  } cases[] = {
      {nullptr, 1, false},   {"", 1, false},        {"user", 1, false},   {"daemon", 3, false},
      {"local0", 16, false}, {"local7", 23, false}, {"local8", 1, true},  {"LOCAL0", 1, true},
      {"auth", 1, true},     {"local", 1, true},    {"local0 ", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    std::map<std::string, std::string> vars;
    if (c.value != nullptr) vars["TORNIQ_SYSLOG_FACILITY"] = c.value;
    std::string error;
    EXPECT_EQ(SystemLogFacility(EnvOf(vars), &error), c.facility);
    EXPECT_EQ(!error.empty(), c.error) << error;
  }
}

// The local zone's offset as the log's times carry it, in zones west and
// east of UTC, with and without summer time, and of a half hour.
TEST(SystemLogTest, TheOffsetIsTheLocalZones) {
  struct Case {
    const char* zone;
    int winter, summer;  // minutes east of UTC
  } cases[] = {
      {"UTC", 0, 0},
      {"America/New_York", -300, -240},
      {"Asia/Kolkata", 330, 330},
      {"America/St_Johns", -210, -150},
      {"Europe/Berlin", 60, 120},
  };
  const char* was = std::getenv("TZ");
  const std::string saved = was != nullptr ? was : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    PosixSystemLog log("/nonexistent/log.sock");
    const int offset = log.UtcOffsetMinutes();
    EXPECT_TRUE(offset == c.winter || offset == c.summer) << offset;
  }
  if (was != nullptr) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(SystemLogTest, SendsOneDatagramAndIgnoresAMissingSocket) {
  const test_kit::TempDir dir("torniq-syslog");
  const std::string path = (dir / "log.sock").string();
  PosixSystemLog missing(path);
  missing.Send("nobody listens", LogSeverity::kInfo);  // no socket yet: nothing happens

  const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::copy(path.begin(), path.end(), addr.sun_path);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  PosixSystemLog log(path, 17);  // local1
  log.Send("outcome=host-error", LogSeverity::kWarning);
  char buffer[512];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  ASSERT_GT(n, 0);
  const std::string got(buffer, static_cast<std::size_t>(n));
  EXPECT_TRUE(got.starts_with("<140>")) << got;
  EXPECT_TRUE(got.ends_with(" torniq[" + std::to_string(::getpid()) + "]: outcome=host-error"))
      << got;
  ::close(fd);
}

}  // namespace
}  // namespace torniq
