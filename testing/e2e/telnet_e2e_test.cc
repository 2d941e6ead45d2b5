// A caller on Debian's telnet client, driven by an expect script, through
// the number confirmation (with an edit) to a Quit at the hang-up notice.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "base/test_kit_test.h"
#include "testing/e2e/outside_run.h"
#include "testing/e2e/vterm_screen.h"

namespace torniq::e2e {
namespace {

using test_kit::HasSubstr;
using test_kit::Not;

namespace fs = std::filesystem;

TEST(TelnetCallerEndToEnd, ConfirmationAndQuit) {
  ASSERT_EQ(std::system("command -v telnet >/dev/null && command -v expect >/dev/null"), 0)
      << "needs Debian's telnet and expect (apt-get install telnet expect)";
  const TempDir temp("torniq-telnet");
  const fs::path dir = temp.path();
  ASSERT_TRUE(MakeSampleNode(dir));
  const std::string user_before = Slurp(dir / "USER.SL2");
  const std::string exclude_before = Slurp(dir / "exclude.cfg");

  const int port = FreeLoopbackPort();
  BackgroundDoordrv run(
      {"-C", dir.string(), "--telnet", std::to_string(port), "--caller-log",
       (dir / "caller.log").string(), "--door-output", (dir / "sysop.txt").string()},
      dir / "doordrv.err");
  ASSERT_TRUE(
      BackgroundDoordrv::WaitForText(dir / "doordrv.err", "waiting for a telnet caller", 5000))
      << Slurp(dir / "doordrv.err");

  const std::string script =
      std::string(TORNIQ_SOURCE_DIR) + "/testing/e2e/scripts/telnet_quit.exp";
  const int caller = std::system(
      ("expect " + Quote(script) + " " + std::to_string(port) + " 2>" + Quote(dir / "expect.err"))
          .c_str());
  const int code = run.Wait(20000);
  const std::string why = "expect: " + Slurp(dir / "expect.err") +
                          "\ndoordrv: " + Slurp(dir / "doordrv.err") + "\nsysop:\n" +
                          Slurp(dir / "sysop.txt");
  EXPECT_TRUE(WIFEXITED(caller) && WEXITSTATUS(caller) == 0) << why;
  EXPECT_EQ(code, 0) << why;

  // Nothing dialled, nothing written, the socket gone.
  const std::string log = Slurp(dir / "caller.log");
  EXPECT_THAT(log, Not(HasSubstr("RING")));
  EXPECT_EQ(Slurp(dir / "USER.SL2"), user_before);
  EXPECT_EQ(Slurp(dir / "exclude.cfg"), exclude_before);
  EXPECT_FALSE(fs::exists(dir / "doordrv.sock"));

  // The edited number reached the door as typed and its Enter as one 0Dh:
  // the door echoed exactly the twelve characters and then drew the
  // confirmation again with the new number.
  const std::size_t prompt = log.find("(###-###-####): ");
  ASSERT_NE(prompt, std::string::npos) << why;
  const std::size_t echo = log.find("612-867-5309", prompt);
  ASSERT_NE(echo, std::string::npos);
  const std::string after = log.substr(echo + 12, 1);
  EXPECT_NE(after, "\n");
  EXPECT_NE(after, "\r");
  bool confirmed_again = false;
  for (const std::string& s : CallerScreens(log.substr(echo))) {
    confirmed_again |=
        s.find("612-867-5309") != std::string::npos && s.find("(Q)uit:") != std::string::npos;
  }
  EXPECT_TRUE(confirmed_again) << why;
}

// A client that floods the line with keys and then closes: the carrier
// drops at once and the door reads none of what was still buffered.
TEST(TelnetCallerEndToEnd, FloodThenCloseDropsTheCarrierAndTheKeys) {
  test_kit::TempDir temp("torniq-flood");
  const fs::path dir = temp.path();
  ASSERT_EQ(
      std::system((Quote(TORNIQ_NODETOOL_BIN) + " make " + Quote(dir) + " >/dev/null").c_str()), 0);
  const int port = FreeLoopbackPort();
  BackgroundDoordrv run(
      {"-C", dir.string(), "--telnet", std::to_string(port), "--stats", "--caller-log",
       (dir / "caller.log").string(), "--door-output", (dir / "sysop.txt").string()},
      dir / "doordrv.err");
  ASSERT_TRUE(
      BackgroundDoordrv::WaitForText(dir / "doordrv.err", "waiting for a telnet caller", 5000));
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  auto why = [&] {
    return "doordrv: " + Slurp(dir / "doordrv.err") + "\nsysop:\n" + Slurp(dir / "sysop.txt");
  };
  // At the title's key wait the door takes keys and ignores all but RETURN.
  ASSERT_TRUE(BackgroundDoordrv::WaitForText(dir / "caller.log", "RETURN]", 20000)) << why();
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  const std::string flood(1 << 20, 'x');
  std::size_t sent = 0;
  for (ssize_t n; sent < flood.size() &&
                  (n = ::send(fd, flood.data() + sent, flood.size() - sent, MSG_NOSIGNAL)) > 0;)
    sent += static_cast<std::size_t>(n);
  ASSERT_GT(sent, 100000u);
  ::shutdown(fd, SHUT_WR);  // the client's end of the call, with the flood unread
  const auto closed = std::chrono::steady_clock::now();
  int code = -1;
  for (int i = 0; i < 500 && code < 0; ++i) {
    char buf[4096];
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    code = run.Wait(10);
  }
  ::close(fd);
  EXPECT_EQ(code, 0) << why();
  EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(3)) << why();
  // The door took a few of the keys at most, not the buffered flood.
  std::smatch m;
  const std::string err = Slurp(dir / "doordrv.err");
  ASSERT_TRUE(std::regex_search(err, m, std::regex(" 5:([0-9]+)")) || err.find(" 5:") == err.npos)
      << err;
  const std::size_t keys_taken = m.empty() ? 0 : std::stoul(m[1]);
  EXPECT_LT(keys_taken, sent / 10) << err;
  EXPECT_FALSE(fs::exists(dir / "doordrv.sock"));
}

}  // namespace
}  // namespace torniq::e2e
