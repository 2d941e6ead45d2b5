#include "doordrv/line/uucp_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/test_kit_test.h"

namespace torniq::doordrv {
namespace {

namespace fs = std::filesystem;

using test_kit::Slurp;

std::string LockText(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

class UucpLockTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  std::string LockPath() const { return dir_ + "/LCK..ttyS0"; }

  test_kit::TempDir tmp_{"torniq-uucp"};
  std::string dir_ = tmp_.str();
};

// A lock left by an earlier run that had the pid this process has now: no
// other process can hold it, so it is stale and taken.
TEST_F(UucpLockTest, ALockNamingOurOwnPidIsTaken) {
  { std::ofstream(LockPath(), std::ios::binary) << LockText(::getpid()); }
  std::string error;
  auto lock = UucpLock::Acquire(dir_, "/dev/ttyS0", &error);
  ASSERT_NE(lock, nullptr) << error;
  EXPECT_EQ(Slurp(LockPath()), LockText(::getpid()));
  lock.reset();
  EXPECT_FALSE(fs::exists(LockPath()));
}

// The exit codes of the child below.
enum : int { kLeftAlone = 0, kTaken = 1, kOtherEnd = 2, kNoUser = 3 };

// A live owner that belongs to another user: kill(pid, 0) fails with
// EPERM, and the lock is in use.  Run by root, the case runs in a child
// that becomes the user "nobody" (65534); the lock names this process.
TEST_F(UucpLockTest, ALockOfALiveProcessOfAnotherUserIsLeftAlone) {
  const pid_t owner = ::getpid();
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root, to try the lock as another user";
  }
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  const std::string lock_text = LockText(owner);
  { std::ofstream(LockPath(), std::ios::binary) << lock_text; }
  const std::string expected_error =
      "/dev/ttyS0 is in use: locked by process " + std::to_string(owner) + " (" + LockPath() + ")";

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(kNoUser);
    if (::kill(owner, 0) == 0 || errno != EPERM) ::_exit(kNoUser);
    std::string error;
    auto lock = UucpLock::Acquire(dir_, "/dev/ttyS0", &error);
    if (lock != nullptr) ::_exit(kTaken);
    ::_exit(error == expected_error && Slurp(LockPath()) == lock_text ? kLeftAlone : kOtherEnd);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoUser) {
    GTEST_SKIP() << "cannot become the user nobody here";
  }
  EXPECT_EQ(WEXITSTATUS(status), kLeftAlone)
      << (WEXITSTATUS(status) == kTaken ? "the lock was taken" : "refused with another message");
  EXPECT_EQ(Slurp(LockPath()), lock_text);
}

}  // namespace
}  // namespace torniq::doordrv
