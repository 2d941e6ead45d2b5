// The system log client: the socket a test may point it at, the datagram's
// form, and a line sent to a socket of the test's own; no socket, no harm.
#include "platform/system_log_posix.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "base/test_kit_test.h"

namespace torniq {
namespace {

EnvGetter EnvOf(std::map<std::string, std::string> vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(SystemLogTest, TheSocketIsDevLogUnlessATestRunNamesAnother) {
  EXPECT_EQ(SystemLogSocketPath(EnvOf({})), "/dev/log");
  EXPECT_EQ(SystemLogSocketPath(EnvOf({{"TORNIQ_SYSLOG_SOCKET", "/tmp/x"}})), "/dev/log");
  EXPECT_EQ(
      SystemLogSocketPath(EnvOf({{"TORNIQ_SYSLOG_SOCKET", "/tmp/x"}, {"TORNIQ_TESTING", "0"}})),
      "/dev/log");
  EXPECT_EQ(
      SystemLogSocketPath(EnvOf({{"TORNIQ_SYSLOG_SOCKET", "/tmp/x"}, {"TORNIQ_TESTING", "1"}})),
      "/tmp/x");
}

TEST(SystemLogTest, DatagramCarriesPriorityStampIdentAndPid) {
  EXPECT_EQ(SystemLogDatagram("a=1 b=\"x y\"", 4242, "Dec  4 09:05:07"),
            "<14>Dec  4 09:05:07 torniq[4242]: a=1 b=\"x y\"");
}

TEST(SystemLogTest, SendsOneDatagramAndIgnoresAMissingSocket) {
  const test_kit::TempDir dir("torniq-syslog");
  const std::string path = (dir / "log.sock").string();
  PosixSystemLog missing(path);
  missing.Send("nobody listens");  // no socket yet: nothing happens

  const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::copy(path.begin(), path.end(), addr.sun_path);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  PosixSystemLog log(path);
  log.Send("outcome=verified");
  char buffer[512];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  ASSERT_GT(n, 0);
  const std::string got(buffer, static_cast<std::size_t>(n));
  EXPECT_TRUE(got.starts_with("<14>")) << got;
  EXPECT_TRUE(got.ends_with(" torniq[" + std::to_string(::getpid()) + "]: outcome=verified"))
      << got;
  ::close(fd);
}

}  // namespace
}  // namespace torniq
