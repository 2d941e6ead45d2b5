#include "doordrv/run/node_claim.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "doordrv/run/in_temp_dir_fake.h"

namespace torniq::doordrv {
namespace {

namespace fs = std::filesystem;

class NodeClaimTest : public InTempDir {
 protected:
  NodeClaimTest() : InTempDir("doordrv-claim") {}
};

// Whether a claim on the node succeeds in another process, as a second
// doordrv would try it.
bool ClaimInChild() {
  const pid_t pid = fork();
  if (pid == 0) {
    bool busy = false;
    std::string error;
    _exit(ClaimNode("doordrv.lock", &busy, &error) >= 0 ? 0 : busy ? 1 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(NodeClaimTest, SecondClaimIsBusyUntilTheFirstEnds) {
  bool busy = true;
  std::string error;
  const int fd = ClaimNode("doordrv.lock", &busy, &error);
  ASSERT_GE(fd, 0) << error;
  EXPECT_FALSE(busy);
  EXPECT_EQ(fs::status("doordrv.lock").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Another claim in this same process is refused too: the lock belongs to
  // the descriptor, not to the process.
  EXPECT_EQ(ClaimNode("doordrv.lock", &busy, &error), -1);
  EXPECT_TRUE(busy);
  EXPECT_EQ(error, "another driver is serving this node (it holds doordrv.lock)");
  EXPECT_FALSE(ClaimInChild());

  ReleaseNode(fd, "doordrv.lock");
  EXPECT_FALSE(fs::exists("doordrv.lock"));
  EXPECT_TRUE(ClaimInChild());
}

// A lock file left by a killed run (the process is gone, so is its lock)
// is claimed as it is.
TEST_F(NodeClaimTest, LockFileOfAKilledRunIsClaimed) {
  std::ofstream("doordrv.lock") << "";
  bool busy = false;
  std::string error;
  const int fd = ClaimNode("doordrv.lock", &busy, &error);
  EXPECT_GE(fd, 0) << error;
  ReleaseNode(fd, "doordrv.lock");
}

// Something else in the way of the lock file: the claim fails with the
// reason, and is not taken for a busy node.
TEST_F(NodeClaimTest, SomethingInTheWaySaysWhy) {
  fs::create_directory("doordrv.lock");
  bool busy = true;
  std::string error;
  EXPECT_EQ(ClaimNode("doordrv.lock", &busy, &error), -1);
  EXPECT_FALSE(busy);
  EXPECT_EQ(error, "cannot open doordrv.lock in the node directory: Is a directory");
  EXPECT_TRUE(fs::is_directory("doordrv.lock"));
}

// Only a file of its own under the name is claimed: any other thing there
// is named and left as it was, unlocked, so the door's locks on the host's
// files never meet the claim.
TEST_F(NodeClaimTest, OnlyAFileOfItsOwnIsClaimed) {
  struct {
    const char* name;
    std::function<void()> make;
    const char* error;
  } cases[] = {
      {"hard link to the user file",
       [] {
         std::ofstream("USER.SL2") << "records";
         fs::create_hard_link("USER.SL2", "doordrv.lock");
       },
       "doordrv.lock in the node directory has 2 names (a hard link to another file, such as "
       "USER.SL2); remove it"},
      {"symbolic link", [] { fs::create_symlink("USER.SL2", "doordrv.lock"); },
       "cannot open doordrv.lock in the node directory: it is a symbolic link; remove it"},
      {"directory", [] { fs::create_directory("doordrv.lock"); },
       "cannot open doordrv.lock in the node directory: Is a directory"},
      {"FIFO", [] { ASSERT_EQ(mkfifo("doordrv.lock", 0600), 0); },
       "doordrv.lock in the node directory is a FIFO, not a file; remove it"},
  };
  for (const auto& c : cases) {
    fs::remove_all("doordrv.lock");
    c.make();
    bool busy = true;
    std::string error;
    EXPECT_EQ(ClaimNode("doordrv.lock", &busy, &error), -1) << c.name;
    EXPECT_FALSE(busy) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_TRUE(fs::exists(fs::symlink_status("doordrv.lock"))) << c.name;
  }
  // The user file took no lock from the attempt: a whole-file lock of
  // another process is granted.
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open("USER.SL2", O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    _exit(fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace torniq::doordrv
