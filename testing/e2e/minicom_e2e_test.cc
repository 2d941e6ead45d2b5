// A whole verification placed and answered by a terminal program through its
// own modem: Debian's minicom, in a tmux session of 80x25, on the pseudo-
// terminal that doordrv --caller-modem links.  The keys are typed into
// minicom the way a person would (tmux send-keys); minicom sends them to its
// modem: the AT commands, the dial, the door's keys, ATA for the callback.
// The caller log (every byte minicom was sent) tells when a prompt has come;
// minicom's own screen (tmux capture-pane) shows the modem's results.  Both
// programs run on the test clock rate, so the door's ten seconds of quiet and
// its 45-second dial window take a few seconds; the keystrokes keep real
// time.
// Skipped when minicom or tmux is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "base/test_kit_test.h"
#include "testing/e2e/outside_run.h"
#include "testing/e2e/verified_record.h"

namespace torniq::e2e {
namespace {

namespace fs = std::filesystem;

bool OnPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

class MinicomEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("minicom") || !OnPath("tmux")) GTEST_SKIP() << "minicom or tmux is not installed";
    dir_ = temp_.path();
    node_ = dir_ / "node";
    ASSERT_EQ(
        std::system((Quote(TORNIQ_NODETOOL_BIN) + " make " + Quote(node_.string()) + " >/dev/null")
                        .c_str()),
        0);
    fs::create_directory(dir_ / "home");
    user_before_ = Slurp(node_ / "USER.SL2");
    // minicom locks the line by the link's file name (LCK..NAME in the
    // machine's lock folder): a name of this run's own, so that runs side
    // by side do not find each other's line locked.
    modem_ = dir_ / ("modem-" + dir_.filename().string());
    doordrv_ = std::make_unique<BackgroundDoordrv>(
        std::vector<std::string>{"-C", node_.string(), "--fast", "--caller-modem", modem_.string(),
                                 "--caller-log", (dir_ / "caller.log").string(), "--door-output",
                                 (dir_ / "sysop.txt").string()},
        dir_ / "doordrv.err", kTestClockRate);
    for (int i = 0; i < 250 && !fs::is_symlink(modem_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::is_symlink(modem_)) << Diagnostics();
    // minicom's settings from the command line and a home of its own: no
    // configuration of the machine's is read or changed.
    // The pane stays after minicom ends, with its last words, for the
    // diagnostics.
    ASSERT_EQ(Tmux("new-session -d -s caller -x 80 -y 25 " +
                   Quote("env HOME=" + (dir_ / "home").string() + " TERM=screen minicom -D " +
                         modem_.string() + " -b 38400 -c off; echo minicom ended: $?; sleep 600")),
              0);
    tmux_started_ = true;
  }
  void TearDown() override {
    if (tmux_started_) Tmux("kill-server");
    doordrv_.reset();
  }

  int Tmux(const std::string& args) {
    return std::system(
        ("tmux -S " + Quote((dir_ / "tmux.sock").string()) + " " + args + " >/dev/null 2>&1")
            .c_str());
  }
  // What minicom shows now.
  std::string Screen() {
    std::string cmd =
        "tmux -S " + Quote((dir_ / "tmux.sock").string()) + " capture-pane -p -t caller";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "";
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
  }
  bool ScreenShows(const std::string& text, int timeout_ms = 10000) {
    for (int waited = 0; waited < timeout_ms; waited += 50) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Waits until minicom has been sent `text` after what the previous Expect
  // matched (ANSI sequences left out).
  bool Expect(const std::string& text, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 50) {
      std::string log = StripAnsi(Slurp(dir_ / "caller.log"));
      std::size_t at = log.find(text, from_);
      if (at != std::string::npos) {
        from_ = at + text.size();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Types into minicom after a person's moment of thought (the door purges
  // its input right after some prompts).
  void Type(const std::string& keys, bool enter = false) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    if (!keys.empty()) Tmux("send-keys -t caller -l " + Quote(keys));
    if (enter) Tmux("send-keys -t caller Enter");
  }
  std::string Diagnostics() {
    return "doordrv: " + Slurp(dir_ / "doordrv.err") + "\nsysop:\n" + Slurp(dir_ / "sysop.txt") +
           "\nminicom's screen:\n" + Screen() + "\nsent to minicom after the last match:\n" +
           StripAnsi(Slurp(dir_ / "caller.log")).substr(from_);
  }

  test_kit::TempDir temp_{"torniq-minicom"};
  fs::path dir_, node_, modem_;
  std::unique_ptr<BackgroundDoordrv> doordrv_;
  bool tmux_started_ = false;
  std::string user_before_;
  std::size_t from_ = 0;
};

TEST_F(MinicomEndToEndTest, AVerificationPlacedAndAnsweredThroughMinicom) {
  std::string expiry_before = TodaysExpiry(30);
  const auto start = std::chrono::steady_clock::now();
  // The modem answers minicom's commands; S0=0: the callback is answered by
  // hand.
  ASSERT_TRUE(ScreenShows("Minicom")) << Diagnostics();
  Type("ATZ", true);
  Type("ATE1 V1 S0=0", true);
  ASSERT_TRUE(ScreenShows("ATE1 V1 S0=0\nOK")) << Diagnostics();

  // The call to the BBS: the door starts on the connection.
  Type("ATDT 555-0100", true);
  ASSERT_TRUE(Expect("CONNECT 14400", 10000)) << Diagnostics();
  ASSERT_TRUE(Expect("RETURN]", 20000)) << Diagnostics();
  Type("", true);
  ASSERT_TRUE(Expect("RETURN]", 20000)) << Diagnostics();
  Type("", true);
  ASSERT_TRUE(Expect("(Q)uit:", 20000)) << Diagnostics();
  Type("C");
  ASSERT_TRUE(Expect("Choose (1-3):", 20000)) << Diagnostics();
  Type("2");
  ASSERT_TRUE(Expect("(Q)uit:", 20000)) << Diagnostics();
  Type("C");

  // The door hangs up; the callback rings minicom until ATA is typed.
  ASSERT_TRUE(Expect("NO CARRIER", 30000)) << Diagnostics();
  ASSERT_TRUE(Expect("RING", 30000)) << Diagnostics();
  ASSERT_TRUE(ScreenShows("RING")) << Diagnostics();
  Type("ATA", true);
  ASSERT_TRUE(Expect("CONNECT 14400", 10000)) << Diagnostics();
  ASSERT_TRUE(Expect("Password:", 90000)) << Diagnostics();
  Type("secret", true);
  ASSERT_TRUE(Expect("NO CARRIER", 60000)) << Diagnostics();
  EXPECT_TRUE(ScreenShows("NO CARRIER")) << Diagnostics();

  EXPECT_EQ(doordrv_->Wait(30000), 0) << Diagnostics();
  EXPECT_TRUE(IsVerifiedUserFile(Slurp(node_ / "USER.SL2"), user_before_, expiry_before,
                                 SecondsAhead(start, kTestClockRate)))
      << Diagnostics();
  EXPECT_EQ(Slurp(node_ / "exclude.cfg"), "1900\r\n1976\r\n5550100\r\n15550142\r\n");
  // doordrv removed the link and its socket.
  EXPECT_FALSE(fs::exists(fs::symlink_status(modem_)));
  EXPECT_FALSE(fs::exists(node_ / "doordrv.sock"));
}

}  // namespace
}  // namespace torniq::e2e
