// Whole runs of the real programs: nodetool makes a sample node, doordrv
// serves the door over the simulated line with a scripted caller, torniq
// runs as the door.  What the caller saw is read back through libvterm.
// The runs use the test clock rate (outside_run.h): a full verification,
// about a minute of the door's time (its ten seconds of quiet and its
// 45-second dial window), takes a few seconds.  The same verification on
// real time runs when TORNIQ_REALTIME_E2E=1 is set (make test-realtime, CI).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "base/test_kit_test.h"
#include "testing/e2e/outside_run.h"
#include "testing/e2e/verified_record.h"
#include "testing/e2e/vterm_screen.h"

namespace torniq::e2e {
namespace {

using test_kit::HasSubstr;
using test_kit::Not;

namespace fs = std::filesystem;

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    ASSERT_EQ(
        std::system((Quote(TORNIQ_NODETOOL_BIN) + " make " + Quote(dir_) + " >/dev/null").c_str()),
        0);
    user_before_ = Slurp(dir_ / "USER.SL2");
    exclude_before_ = Slurp(dir_ / "exclude.cfg");
    config_before_ = Slurp(dir_ / "CONFIG.SL2");
  }

  // Runs one verification with a script of testing/e2e/scripts; the exit code.
  int Run(const std::string& script, int rate = kTestClockRate) {
    std::string cmd = ClockRateEnv(rate) + Quote(TORNIQ_DOORDRV_BIN) + " -C " + Quote(dir_) +
                      " --fast --answer-after 0 --script " +
                      Quote(std::string(TORNIQ_SOURCE_DIR) + "/testing/e2e/scripts/" + script) +
                      " --caller-log " + Quote(dir_ / "caller.log") + " --door-output " +
                      Quote(dir_ / "sysop.txt") + " -- " + Quote(TORNIQ_DOOR_BIN) + " 2>" +
                      Quote(dir_ / "doordrv.err");
    int status = std::system(cmd.c_str());
    log_ = Slurp(dir_ / "caller.log");
    screens_ = CallerScreens(log_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Diagnostics() {
    return "doordrv: " + Slurp(dir_ / "doordrv.err") + "\nsysop:\n" + Slurp(dir_ / "sysop.txt") +
           "\ncaller's last screen:\n" + (screens_.empty() ? "" : screens_.back());
  }
  bool SomeScreenHas(const std::string& text) {
    for (const std::string& s : screens_)
      if (s.find(text) != std::string::npos) return true;
    return false;
  }
  void ExpectFilesUnchanged() {
    EXPECT_EQ(Slurp(dir_ / "USER.SL2"), user_before_);
    EXPECT_EQ(Slurp(dir_ / "exclude.cfg"), exclude_before_);
    EXPECT_EQ(Slurp(dir_ / "CONFIG.SL2"), config_before_);
    EXPECT_FALSE(fs::exists(dir_ / "doordrv.sock"));
  }

  test_kit::TempDir temp_{"torniq-e2e"};
  fs::path dir_;
  std::string user_before_, exclude_before_, config_before_;
  std::string log_;
  std::vector<std::string> screens_;

  void FullVerification(int rate);
};

void EndToEndTest::FullVerification(int rate) {
  std::string expiry_before = TodaysExpiry(30);
  ASSERT_EQ(Run("verify.txt", rate), 0) << Diagnostics();
  // The door's clock ran at most a run's length (about a minute of its
  // time) ahead of the real one.
  std::string expiry_after = TodaysExpiry(30, rate == 1 ? 0 : 120);

  std::string user_after = Slurp(dir_ / "USER.SL2");
  EXPECT_TRUE(user_after == VerifiedUserFile(user_before_, expiry_before) ||
              user_after == VerifiedUserFile(user_before_, expiry_after))
      << Diagnostics();

  EXPECT_EQ(Slurp(dir_ / "exclude.cfg"), kVerifiedExcludeCfg);
  EXPECT_EQ(Slurp(dir_ / "CONFIG.SL2"), config_before_);
  EXPECT_EQ(Slurp(dir_ / "NODES.SL2"), std::string(256, '\0'));
  EXPECT_FALSE(fs::exists(dir_ / "doordrv.sock"));

  // The caller's terminal: the dialled form, the callback, the masked
  // password, the sysop's closing text, the version line, the hang-up.
  EXPECT_TRUE(SomeScreenHas("(2)  1-555-0142")) << Diagnostics();
  EXPECT_TRUE(SomeScreenHas("RING")) << Diagnostics();
  EXPECT_TRUE(SomeScreenHas("CONNECT 14400")) << Diagnostics();
  EXPECT_TRUE(SomeScreenHas("Please enter your Password: ......")) << Diagnostics();
  ASSERT_FALSE(screens_.empty());
  const std::string& last = screens_.back();
  EXPECT_THAT(last, HasSubstr("Your access has been raised."));
  EXPECT_THAT(last, HasSubstr("TORNIQ v10C"));
  EXPECT_THAT(last, HasSubstr("NO CARRIER"));
  // The sysop saw the connect report that the simulated modem held back for
  // the door's first key poll after its window (the console may have wrapped
  // the line inside it).
  std::string sysop = Slurp(dir_ / "sysop.txt");
  std::erase(sysop, '\n');
  EXPECT_THAT(sysop, HasSubstr("CONNECT: 14400")) << Diagnostics();
}

TEST_F(EndToEndTest, FullVerificationUpgradesTheRecordAndExcludesTheNumber) {
  FullVerification(kTestClockRate);
}

// The same on real time: the door's timing against a real clock, end to end.
TEST_F(EndToEndTest, RealTimeFullVerification) {
  const char* wanted = std::getenv("TORNIQ_REALTIME_E2E");
  if (wanted == nullptr || std::string(wanted) != "1")
    GTEST_SKIP() << "a minute of real time: runs with TORNIQ_REALTIME_E2E=1 (make test-realtime)";
  FullVerification(1);
}

// The test clock rate is refused by both programs without the test marker.
TEST_F(EndToEndTest, ClockRateWithoutTheTestMarkerIsRefused) {
  const std::string rate = "TORNIQ_TEST_CLOCK_RATE=20 ";
  const std::string drv = rate + Quote(TORNIQ_DOORDRV_BIN) + " -C " + Quote(dir_) + " -- " +
                          Quote(TORNIQ_DOOR_BIN) + " 2>" + Quote(dir_ / "doordrv.err");
  int status = std::system(drv.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
  EXPECT_THAT(Slurp(dir_ / "doordrv.err"), HasSubstr("refused")) << Slurp(dir_ / "doordrv.err");
  const std::string door = "cd " + Quote(dir_) + " && " + rate + Quote(TORNIQ_DOOR_BIN) + " >" +
                           Quote(dir_ / "door.out") + " 2>&1";
  status = std::system(door.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
  EXPECT_THAT(Slurp(dir_ / "door.out"), HasSubstr("refused")) << Slurp(dir_ / "door.out");
  ExpectFilesUnchanged();
}

TEST_F(EndToEndTest, QuitAtTheHangUpNoticeDialsNothingEvenAfterAKilledDriver) {
  // A socket file left by a driver that was killed: nobody listens on it.
  {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = (dir_ / "doordrv.sock").string();
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::copy(path.begin(), path.end(), addr.sun_path);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
    ASSERT_TRUE(fs::exists(path));
  }
  ASSERT_EQ(Run("quit_at_notice.txt"), 0) << Diagnostics();
  ExpectFilesUnchanged();
  EXPECT_THAT(log_, Not(HasSubstr("RING")));
  EXPECT_THAT(log_, Not(HasSubstr("NO CARRIER")));  // the line never dropped
  ASSERT_FALSE(screens_.empty());
  const std::string& last = screens_.back();
  EXPECT_THAT(last, HasSubstr("(C)ontinue or (Q)uit: Quit"));
  EXPECT_THAT(last, HasSubstr("TORNIQ v10C"));
}

TEST_F(EndToEndTest, CarrierDroppedDuringTheTitleEndsTheDoor) {
  ASSERT_EQ(Run("drop_in_title.txt"), 0) << Diagnostics();
  ExpectFilesUnchanged();
  ASSERT_FALSE(screens_.empty());
  const std::string& last = screens_.back();
  EXPECT_THAT(last, HasSubstr("version 10C"));
  EXPECT_THAT(last, HasSubstr("NO CARRIER"));
  // Nothing after the drop reached the caller: no prompt, no version line.
  EXPECT_THAT(log_, Not(HasSubstr("Press [")));
  EXPECT_THAT(log_, Not(HasSubstr("TORNIQ v10C")));
}

// The processors a process may run on, as /proc gives them ("0-3,6").
std::string AllowedCpus(const std::string& status) {
  const std::string key = "Cpus_allowed_list:";
  std::size_t at = status.find(key);
  if (at == std::string::npos) return "";
  std::size_t begin = status.find_first_not_of(" \t", at + key.size());
  return status.substr(begin, status.find('\n', begin) - begin);
}

TEST_F(EndToEndTest, DoordrvKeepsItselfAndTheDoorOnOneProcessorUnlessToldNot) {
  const std::string mine = AllowedCpus(Slurp("/proc/self/status"));
  ASSERT_FALSE(mine.empty());
  if (mine.find_first_of("-,") == std::string::npos)
    GTEST_SKIP() << "this test may run on one processor only (" << mine << ")";
  // The door prints its own processor set, then its parent's (doordrv's).
  auto run = [&](const std::string& option) {
    fs::path out = dir_ / "door.out";
    fs::path empty = dir_ / "empty.txt";
    std::ofstream(empty).close();
    std::string cmd = Quote(TORNIQ_DOORDRV_BIN) + " -C " + Quote(dir_) + option +
                      " --stats --script " + Quote(empty) + " --door-output " + Quote(out) +
                      " -- /bin/sh -c 'cat /proc/self/status; echo ==; cat /proc/$PPID/status'" +
                      " 2>" + Quote(dir_ / "doordrv.err");
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::string text = Slurp(out);
    std::size_t split = text.find("\n==\n");
    EXPECT_NE(split, std::string::npos) << text;
    if (split == std::string::npos) return std::pair<std::string, std::string>();
    return std::pair(AllowedCpus(text.substr(0, split)), AllowedCpus(text.substr(split)));
  };
  auto [door, driver] = run("");
  // A sandbox may refuse the narrowing; doordrv then says so, naming the
  // call refused, and runs on.  Any other "not kept" is a fault.
  const std::string stats = Slurp(dir_ / "doordrv.err");
  if (std::size_t at = stats.find("not kept on one processor (sched_"); at != std::string::npos)
    GTEST_SKIP() << stats.substr(at, stats.find('\n', at) - at);
  EXPECT_THAT(stats, HasSubstr("kept on processor " + door + "\n"));
  EXPECT_EQ(door, driver);
  EXPECT_EQ(door.find_first_not_of("0123456789"), std::string::npos) << door;
  EXPECT_FALSE(door.empty());
  auto [free_door, free_driver] = run(" --any-cpu");
  EXPECT_EQ(free_door, mine);
  EXPECT_EQ(free_driver, mine);
}

// Started on processor 0 alone (as by taskset -c 0), doordrv keeps itself
// and the door there and says so: processor 0 is a processor like another.
TEST_F(EndToEndTest, DoordrvStartedOnProcessorZeroKeepsProcessorZero) {
  cpu_set_t zero;
  CPU_ZERO(&zero);
  CPU_SET(0, &zero);
  fs::path empty = dir_ / "empty.txt";
  std::ofstream(empty).close();
  const pid_t pid = fork();
  if (pid == 0) {
    if (sched_setaffinity(0, sizeof zero, &zero) != 0) _exit(77);
    const int err = open((dir_ / "doordrv.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    execl(TORNIQ_DOORDRV_BIN, TORNIQ_DOORDRV_BIN, "-C", dir_.c_str(), "--stats", "--script",
          empty.c_str(), "--", "/bin/true", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "processor 0 is not one this test may use";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string stats = Slurp(dir_ / "doordrv.err");
  EXPECT_THAT(stats, testing::HasSubstr("doordrv: doordrv and the door kept on processor 0\n"));
}

}  // namespace
}  // namespace torniq::e2e
