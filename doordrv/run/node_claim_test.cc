#include "doordrv/run/node_claim.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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

}  // namespace
}  // namespace torniq::doordrv
