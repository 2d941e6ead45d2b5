#include "nodetool/locktest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace torniq::nodetool {
namespace {

namespace fs = std::filesystem;

// A local directory carries every lock and keeps no cache past a lock: all
// four checks pass, through one path or two, and the scratch file is gone.
TEST(LockTestTest, ALocalDirectoryPassesEveryCheckAndKeepsNothing) {
  char tmpl[] = "/tmp/locktest.XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  fs::create_directory(dir + "/sub");
  fs::create_directory_symlink(dir + "/sub", dir + "/other");
  for (const auto& [first, second] :
       {std::pair{dir + "/sub", dir + "/sub"}, std::pair{dir + "/sub", dir + "/other"}}) {
    std::vector<LockFinding> found = LockTest(first, second);
    ASSERT_EQ(found.size(), 4u);
    for (const LockFinding& f : found) {
      EXPECT_TRUE(f.ok) << f.line;
      EXPECT_EQ(f.line.rfind("ok: ", 0), 0u) << f.line;
    }
    EXPECT_TRUE(fs::is_empty(dir + "/sub"));
  }
  fs::remove_all(dir);
}

// A directory the scratch file cannot be made in is one error line naming
// it, and nothing else is tried.
TEST(LockTestTest, ADirectoryThatCannotBeWrittenIsOneError) {
  std::vector<LockFinding> found = LockTest("/nonexistent/locktest", "/nonexistent/locktest");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_FALSE(found[0].ok);
  EXPECT_NE(found[0].line.find("/nonexistent/locktest"), std::string::npos) << found[0].line;
}

}  // namespace
}  // namespace torniq::nodetool
