// Ends from outside: SIGHUP, SIGTERM and SIGINT, sent to doordrv or to the
// door, at three points of a run: while the door waits for a key, during
// its dial window, and during the record update (held up by another node's
// lock on USER.SL2).  Every run must end in order: the door closes the port
// through the driver (its exit handler), no lock is left on USER.SL2, the
// record is the old one or the new one, the socket is gone, and doordrv
// exits with 128 + the signal's number.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <regex>
#include <thread>

#include "base/test_kit_test.h"
#include "testing/e2e/outside_run.h"

namespace torniq::e2e {
namespace {

using test_kit::HasSubstr;

using test_kit::PrintTo;

namespace fs = std::filesystem;

enum class Point { kKeyWait, kDialWindow, kUpgrade };
enum class Target { kDoordrv, kDoor };

struct SignalCase {
  const char* name;
  int signal;
  Point point;
  Target target;
};

// Test names and failure messages show the case's name.

// The runs waiting for a key are short and stay on real time; the others
// run on the test clock rate.
int RateAt(Point point) { return point == Point::kKeyWait ? 1 : kTestClockRate; }

// The caller's script for each point; each ends waiting, on line.
std::string Script(Point point) {
  std::string s = "expect RETURN]\nsend \\r\nexpect RETURN]\nsend \\r\nexpect (Q)uit:\n";
  if (point == Point::kKeyWait) return s + "pause 600000\n";
  s += "send C\nexpect Choose (1-3):\nsend 2\nexpect (Q)uit:\nsend C\nexpect RING\n";
  if (point == Point::kDialWindow) return s + "pause 600000\n";
  // The test takes the user file's lock while the caller waits before the
  // password, so the door's record update waits on it.
  // The pause gives the test three seconds of real time to take the lock.
  return s + "send ATA\\r\nexpect Password:\npause " + std::to_string(3000 * RateAt(point)) +
         "\nsend secret\\r\npause 600000\n";
}

// How many function-1 (close port) calls doordrv counted.
int ClosePortCalls(const std::string& err) {
  std::smatch m;
  static const std::regex kCalls(" 1:([0-9]+)");
  if (!std::regex_search(err, m, kCalls)) return 0;
  return std::stoi(m[1]);
}

class SignalEndToEnd : public testing::TestWithParam<SignalCase> {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    // Two nodes, so that the door locks USER.SL2 for its update.
    ASSERT_EQ(
        std::system((Quote(TORNIQ_NODETOOL_BIN) + " make " + Quote(dir_) + " --nodes 2 >/dev/null")
                        .c_str()),
        0);
    std::ofstream(dir_ / "caller.script") << Script(GetParam().point);
  }
  void TearDown() override {
    if (lock_fd_ >= 0) ::close(lock_fd_);
  }
  // Another node holds the lock on the user file's header.
  void HoldUserFileLock() {
    lock_fd_ = ::open((dir_ / "USER.SL2").c_str(), O_RDWR);
    ASSERT_GE(lock_fd_, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 12;
    ASSERT_EQ(::fcntl(lock_fd_, F_OFD_SETLK, &fl), 0);
  }

  // Starts the run and waits until it stands at the case's point.
  std::unique_ptr<BackgroundDoordrv> StartAtPoint() {
    auto run = std::make_unique<BackgroundDoordrv>(
        std::vector<std::string>{"-C", dir_.string(), "--fast", "--answer-after", "0", "--stats",
                                 "--script", (dir_ / "caller.script").string(), "--caller-log",
                                 (dir_ / "caller.log").string(), "--door-output",
                                 (dir_ / "sysop.txt").string()},
        dir_ / "doordrv.err", RateAt(GetParam().point));
    const int rate = RateAt(GetParam().point);
    switch (GetParam().point) {
      case Point::kKeyWait:
        EXPECT_TRUE(BackgroundDoordrv::WaitForText(dir_ / "caller.log", "uit:", 20000)) << Why();
        break;
      case Point::kDialWindow:
        // The last words before the callback; then the line drops, ten
        // seconds of quiet, the dial, and the first 45-second window.
        EXPECT_TRUE(BackgroundDoordrv::WaitForText(dir_ / "sysop.txt", "answer the phone!", 40000))
            << Why();
        std::this_thread::sleep_for(std::chrono::milliseconds(13000 / rate));
        break;
      case Point::kUpgrade:
        EXPECT_TRUE(BackgroundDoordrv::WaitForText(dir_ / "caller.log", "Password:", 90000))
            << Why();
        HoldUserFileLock();
        // The password goes in 3 s after its prompt (its masked echo shows on
        // the sysop's screen at once); then the door retries the lock every
        // half second of its clock.
        EXPECT_TRUE(BackgroundDoordrv::WaitForText(dir_ / "sysop.txt", "......", 10000)) << Why();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500 / rate));
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300 / rate));
    return run;
  }
  std::string Why() {
    return "doordrv: " + Slurp(dir_ / "doordrv.err") + "\nsysop:\n" + Slurp(dir_ / "sysop.txt");
  }

  test_kit::TempDir temp_{"torniq-signal"};
  fs::path dir_;
  int lock_fd_ = -1;
};

TEST_P(SignalEndToEnd, EndsInOrder) {
  const SignalCase& c = GetParam();
  const std::string user_before = Slurp(dir_ / "USER.SL2");
  std::unique_ptr<BackgroundDoordrv> started = StartAtPoint();
  ASSERT_FALSE(HasFatalFailure() || HasNonfatalFailure());
  BackgroundDoordrv& run = *started;
  auto why = [&] { return Why(); };
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const pid_t door = run.DoorPid();
  ASSERT_GT(door, 0);
  ::kill(c.target == Target::kDoor ? door : run.pid(), c.signal);

  const int code = run.Wait(30000);
  EXPECT_EQ(code, 128 + c.signal) << why();
  const std::string err = Slurp(dir_ / "doordrv.err");
  // The door's exit handler closed the port through the driver: once at
  // the first two points, and a second time after the dialer's own close.
  EXPECT_EQ(ClosePortCalls(err), c.point == Point::kUpgrade ? 2 : 1) << why();
  EXPECT_FALSE(fs::exists(dir_ / "doordrv.sock"));
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
  EXPECT_FALSE(UserFileLocked(dir_ / "USER.SL2"));
  // The door had dialled: the caller's phone rang.
  if (c.point != Point::kKeyWait) {
    EXPECT_THAT(Slurp(dir_ / "caller.log"), HasSubstr("RING")) << why();
  }
  // The update never got its lock: the record is the old one.
  EXPECT_EQ(Slurp(dir_ / "USER.SL2"), user_before);
}

const SignalCase kCases[] = {
    {"HupToDoorWaitingForKey", SIGHUP, Point::kKeyWait, Target::kDoor},
    {"TermToDoordrvWaitingForKey", SIGTERM, Point::kKeyWait, Target::kDoordrv},
    {"IntToDoorWaitingForKey", SIGINT, Point::kKeyWait, Target::kDoor},
    {"HupToDoordrvInDialWindow", SIGHUP, Point::kDialWindow, Target::kDoordrv},
    {"TermToDoorInDialWindow", SIGTERM, Point::kDialWindow, Target::kDoor},
    {"IntToDoordrvInDialWindow", SIGINT, Point::kDialWindow, Target::kDoordrv},
    {"HupToDoorDuringUpgrade", SIGHUP, Point::kUpgrade, Target::kDoor},
    {"TermToDoordrvDuringUpgrade", SIGTERM, Point::kUpgrade, Target::kDoordrv},
    {"IntToDoorDuringUpgrade", SIGINT, Point::kUpgrade, Target::kDoor},
};

INSTANTIATE_TEST_SUITE_P(Cases, SignalEndToEnd, testing::ValuesIn(kCases), test_kit::CaseName());

// A driver killed outright (SIGKILL: nothing of it runs on) takes the door
// with it: the door's parent-death signal ends it through its exit chain.
using DriverKilled = SignalEndToEnd;

// True once the process has ended (gone, or a zombie its new parent has yet
// to reap).
bool Ended(pid_t pid) {
  const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t paren = stat.rfind(')');
  return paren == std::string::npos || stat.compare(paren + 1, 3, " Z ") == 0;
}

TEST_P(DriverKilled, DoorEndsWithinTwoSecondsAndLeavesNoLock) {
  const std::string user_before = Slurp(dir_ / "USER.SL2");
  std::unique_ptr<BackgroundDoordrv> run = StartAtPoint();
  ASSERT_FALSE(HasFatalFailure() || HasNonfatalFailure());
  const pid_t door = run->DoorPid();
  ASSERT_GT(door, 0);
  ::kill(run->pid(), SIGKILL);
  EXPECT_EQ(run->Wait(5000), 128 + SIGKILL);
  const auto killed = std::chrono::steady_clock::now();
  while (!Ended(door) && std::chrono::steady_clock::now() - killed < std::chrono::seconds(2))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool ended = Ended(door);
  if (!ended) ::kill(door, SIGKILL);
  ASSERT_TRUE(ended) << "the door still runs 2 s after its driver was killed\n" << Why();
  // Another process can take every lock on the user file at once.
  const int fd = ::open((dir_ / "USER.SL2").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &whole), 0) << "a lock was left on USER.SL2";
  ::close(fd);
  // Neither point comes before the update: the record is the old one.
  EXPECT_EQ(Slurp(dir_ / "USER.SL2"), user_before);
}

const SignalCase kKillCases[] = {
    {"KillDoordrvWaitingForKey", SIGKILL, Point::kKeyWait, Target::kDoordrv},
    {"KillDoordrvInDialWindow", SIGKILL, Point::kDialWindow, Target::kDoordrv},
};

INSTANTIATE_TEST_SUITE_P(Cases, DriverKilled, testing::ValuesIn(kKillCases), test_kit::CaseName());

}  // namespace
}  // namespace torniq::e2e
