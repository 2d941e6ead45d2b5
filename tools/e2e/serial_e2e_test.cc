// The serial backend under the real door: doordrv opens the terminal side of
// a pseudo-terminal pair as its modem port, the test plays the caller on the
// other side, through the number confirmation to a Quit at the hang-up
// notice.  A pseudo-terminal has no modem-control lines, so the carrier
// comes from the result codes here (the caller handed over counts as
// connected).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "tools/e2e/outside_run.h"

namespace torniq::e2e {
namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

class PtyCaller {
 public:
  explicit PtyCaller(int master) : master_(master) {}
  // Reads until `text` shows (ANSI sequences left out) after what the last
  // Expect matched.
  bool Expect(const std::string& text, int timeout_ms = 20000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const std::string screen = StripAnsi(seen_);
      const std::size_t at = screen.find(text, from_);
      if (at != std::string::npos) {
        from_ = at + text.size();
        return true;
      }
      if (std::chrono::steady_clock::now() >= until) return false;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[1024];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return false;
      seen_.append(buf, static_cast<std::size_t>(n));
    }
  }
  void Send(const std::string& keys) {
    ::usleep(300 * 1000);  // a person's think time: the door purges after prompts
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  const std::string& seen() const { return seen_; }

 private:
  int master_;
  std::string seen_;
  std::size_t from_ = 0;
};

TEST(SerialLineEndToEnd, ConfirmationAndQuitOverAPseudoTerminal) {
  std::string tmpl = (fs::temp_directory_path() / "torniq-serial-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  fs::create_directory(dir / "lock");
  ASSERT_EQ(
      std::system((Quote(TORNIQ_NODETOOL_BIN) + " make " + Quote(dir) + " >/dev/null").c_str()), 0);
  const std::string user_before = SlurpFile(dir / "USER.SL2");

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string device = ::ptsname(master);
  // The test's own view of the port keeps it open and shows its settings.
  const int view = ::open(device.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(view, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(view, &before), 0);

  // /dev/pts/N is locked as LCK..pts_N.
  std::string name = device.substr(5);
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const fs::path lock_name = dir / "lock" / ("LCK.." + name);

  int code = -1;
  PtyCaller caller(master);
  {
    BackgroundDoordrv run(
        {"-C", dir.string(), "--line", "serial", "--device", device, "--lock-dir",
         (dir / "lock").string(), "--stats", "--door-output", (dir / "sysop.txt").string()},
        dir / "doordrv.err");
    auto why = [&] {
      return "doordrv: " + SlurpFile(dir / "doordrv.err") + "\nsysop:\n" +
             SlurpFile(dir / "sysop.txt") + "\ncaller saw:\n" + StripAnsi(caller.seen());
    };
    ASSERT_TRUE(caller.Expect("RETURN]")) << why();
    EXPECT_TRUE(fs::exists(lock_name)) << lock_name;
    caller.Send("\r");
    ASSERT_TRUE(caller.Expect("RETURN]")) << why();
    caller.Send("\r");
    ASSERT_TRUE(caller.Expect("(Q)uit:")) << why();
    caller.Send("C");
    ASSERT_TRUE(caller.Expect("Choose (1-3):")) << why();
    caller.Send("2");
    ASSERT_TRUE(caller.Expect("(Q)uit:")) << why();
    caller.Send("Q");
    ASSERT_TRUE(caller.Expect("TORNIQ v10C")) << why();
    code = run.Wait(20000);
    EXPECT_EQ(code, 0) << why();
  }

  EXPECT_FALSE(fs::exists(lock_name));
  EXPECT_FALSE(fs::exists(dir / "doordrv.sock"));
  EXPECT_EQ(SlurpFile(dir / "USER.SL2"), user_before);
  termios after{};
  ASSERT_EQ(::tcgetattr(view, &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  ::close(view);
  ::close(master);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace torniq::e2e
