// Replacing a file whole: a reader finds the old bytes or the new, whatever
// moment the writer is killed at; failures leave the old file and no
// temporary one.
#include "platform/replace_file_posix.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "base/test_kit_test.h"

namespace torniq {
namespace {

namespace fs = std::filesystem;

using test_kit::Slurp;

class ReplaceFileTest : public ::testing::Test {
 protected:
  // The kit removes the directory; its permissions are given back first.
  ~ReplaceFileTest() override { fs::permissions(dir, fs::perms::owner_all); }
  int Entries() const {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
  }
  test_kit::TempDir temp_{"replace-file"};
  fs::path dir = temp_.path();
};

TEST_F(ReplaceFileTest, ReplacesWithTheNewBytesAndLeavesNothingElse) {
  const std::string path = (dir / "torniq.res").string();
  ASSERT_EQ(ReplaceFileWhole(path, "A=1\n"), "");
  EXPECT_EQ(Slurp(path), "A=1\n");
  ASSERT_EQ(ReplaceFileWhole(path, "A=2\nB=3\n"), "");
  EXPECT_EQ(Slurp(path), "A=2\nB=3\n");
  EXPECT_EQ(Entries(), 1);
  // A temporary file a killed process of this id left is taken over.
  std::ofstream(path + "." + std::to_string(::getpid()) + ".tmp") << "left";
  ASSERT_EQ(ReplaceFileWhole(path, "C=4\n"), "");
  EXPECT_EQ(Slurp(path), "C=4\n");
  EXPECT_EQ(Entries(), 1);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::others_all, fs::perms::none);
}

// The rename refused (the name is a directory's): the name keeps what it
// was and the temporary file is gone.
TEST_F(ReplaceFileTest, AFailureLeavesTheNameAsItWasAndSaysWhy) {
  const fs::path path = dir / "torniq.res";
  fs::create_directories(path);
  std::ofstream(path / "inside") << "x";
  const std::string failure = ReplaceFileWhole(path.string(), "NEW=1\n");
  EXPECT_EQ(failure, path.string() + ": cannot be replaced: Is a directory");
  EXPECT_EQ(Slurp(path / "inside"), "x");
  EXPECT_EQ(Entries(), 1);
}

// A symbolic link where the temporary file goes is not followed: the file
// it points at is never written.
TEST_F(ReplaceFileTest, ATemporaryNameThatIsALinkIsNotFollowed) {
  const std::string path = (dir / "torniq.res").string();
  const fs::path target = dir / "elsewhere";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, path + "." + std::to_string(::getpid()) + ".tmp");
  ASSERT_EQ(ReplaceFileWhole(path, "A=1\n"), "");
  EXPECT_EQ(Slurp(target), "keep");
  EXPECT_EQ(Slurp(path), "A=1\n");
}

// A child replaces the file over and over with one of two contents, each
// larger than one write of a pipe or page, and is killed after a random
// delay: every time, the file holds one of the two whole.
TEST_F(ReplaceFileTest, WholeAfterAKillAtAnyMoment) {
  const std::string path = (dir / "torniq.res").string();
  const std::string first(200000, 'a');
  const std::string second = std::string(150000, 'b') + "\n";
  ASSERT_EQ(ReplaceFileWhole(path, first), "");
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay_us(0, 3000);
  int replaced_at_least_once = 0;
  for (int round = 0; round < 200; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) (void)ReplaceFileWhole(path, i % 2 == 0 ? second : first);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string now = Slurp(path);
    ASSERT_TRUE(now == first || now == second) << "round " << round << ": " << now.size();
    replaced_at_least_once += now == second;
    // The killed child's temporary file, if any, is its own; clear it.
    fs::remove(path + "." + std::to_string(child) + ".tmp");
  }
  EXPECT_GT(replaced_at_least_once, 0);
}

}  // namespace
}  // namespace torniq
