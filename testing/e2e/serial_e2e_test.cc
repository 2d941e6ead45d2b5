// The serial backend under the real door: doordrv opens the terminal side of
// a pseudo-terminal pair as its modem port, the test plays the caller on the
// other side, through the number confirmation to a Quit at the hang-up
// notice.  A pseudo-terminal has no modem-control lines, so the carrier
// comes from the result codes here (the caller handed over counts as
// connected).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "base/test_kit_test.h"
#include "testing/e2e/outside_run.h"

namespace torniq::e2e {
namespace {

using test_kit::HasSubstr;
using test_kit::Not;

namespace fs = std::filesystem;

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

class SerialLineEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    fs::create_directory(dir_ / "lock");
    ASSERT_EQ(
        std::system((Quote(TORNIQ_NODETOOL_BIN) + " make " + Quote(dir_) + " >/dev/null").c_str()),
        0);
    user_before_ = Slurp(dir_ / "USER.SL2");

    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    device_ = ::ptsname(master_);
    // The test's own view of the port keeps it open and shows its settings.
    view_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(view_, 0);
    ASSERT_EQ(::tcgetattr(view_, &before_), 0);
    // /dev/pts/N is locked as LCK..pts_N.
    std::string name = device_.substr(5);
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    lock_name_ = dir_ / "lock" / ("LCK.." + name);
    caller_ = std::make_unique<PtyCaller>(master_);
    run_ = std::make_unique<BackgroundDoordrv>(
        std::vector<std::string>{"-C", dir_.string(), "--line", "serial", "--device", device_,
                                 "--lock-dir", (dir_ / "lock").string(), "--stats", "--door-output",
                                 (dir_ / "sysop.txt").string()},
        dir_ / "doordrv.err");
  }
  void TearDown() override {
    run_.reset();
    if (view_ >= 0) ::close(view_);
    if (master_ >= 0) ::close(master_);
  }
  std::string Why() {
    return "doordrv: " + Slurp(dir_ / "doordrv.err") + "\nsysop:\n" + Slurp(dir_ / "sysop.txt") +
           "\ncaller saw:\n" + StripAnsi(caller_->seen());
  }
  // After the run: the lock gone, the socket gone, the user file as it was,
  // the port's own settings back.
  void ExpectPutBack() {
    EXPECT_FALSE(fs::exists(lock_name_));
    EXPECT_FALSE(fs::exists(dir_ / "doordrv.sock"));
    EXPECT_EQ(Slurp(dir_ / "USER.SL2"), user_before_);
    termios after{};
    ASSERT_EQ(::tcgetattr(view_, &after), 0);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    EXPECT_EQ(after.c_cflag, before_.c_cflag);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
  }

  test_kit::TempDir temp_{"torniq-serial"};
  fs::path dir_;
  std::string user_before_;
  int master_ = -1;
  int view_ = -1;
  std::string device_;
  termios before_{};
  fs::path lock_name_;
  std::unique_ptr<PtyCaller> caller_;
  std::unique_ptr<BackgroundDoordrv> run_;
};

TEST_F(SerialLineEndToEnd, ConfirmationAndQuitOverAPseudoTerminal) {
  PtyCaller& caller = *caller_;
  ASSERT_TRUE(caller.Expect("RETURN]")) << Why();
  EXPECT_TRUE(fs::exists(lock_name_)) << lock_name_;
  caller.Send("\r");
  ASSERT_TRUE(caller.Expect("RETURN]")) << Why();
  caller.Send("\r");
  ASSERT_TRUE(caller.Expect("(Q)uit:")) << Why();
  caller.Send("C");
  ASSERT_TRUE(caller.Expect("Choose (1-3):")) << Why();
  caller.Send("2");
  ASSERT_TRUE(caller.Expect("(Q)uit:")) << Why();
  caller.Send("Q");
  ASSERT_TRUE(caller.Expect("TORNIQ v10C")) << Why();
  EXPECT_EQ(run_->Wait(20000), 0) << Why();
  ExpectPutBack();
}

// SIGTERM to doordrv while the door waits for a key: the door ends through
// its exit handlers (the port closed through the driver, no version line),
// and doordrv then puts the port back and removes its lock.
TEST_F(SerialLineEndToEnd, StopFromOutsidePutsThePortBack) {
  ASSERT_TRUE(caller_->Expect("RETURN]")) << Why();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(run_->pid(), SIGTERM);
  EXPECT_EQ(run_->Wait(20000), 128 + SIGTERM) << Why();
  EXPECT_THAT(Slurp(dir_ / "doordrv.err"), HasSubstr(" 1:1")) << Why();
  EXPECT_THAT(caller_->seen(), Not(HasSubstr("TORNIQ v10C")));
  ExpectPutBack();
}

}  // namespace
}  // namespace torniq::e2e
