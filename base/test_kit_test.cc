/*
 * Checks the test kit itself: the life of a temporary directory, byte-exact file writes and reads,
 * and how table cases are named and printed.
 */
#include "base/test_kit_test.h"

#include <filesystem>
#include <string>

namespace torniq::test_kit {
namespace {

namespace fs = std::filesystem;

TEST(TempDirTest, IsMadeEmptyAndGoesWithEverythingInIt) {
  fs::path kept;
  {
    TempDir dir("torniq-kit");
    // Copied out because dir no longer exists when the path is checked after the block.
    kept = dir.path();
    ASSERT_TRUE(fs::is_directory(kept));
    EXPECT_THAT(kept.filename().string(), testing::StartsWith("torniq-kit-"));
    EXPECT_TRUE(fs::is_empty(kept));
    fs::create_directories(dir / "DATA" / "deeper");
    WriteFile(dir / "DATA" / "deeper" / "USER.SL2", "x");
    // Made with the same prefix while the first still exists, so only the generated suffix can
    // tell them apart.
    TempDir other("torniq-kit");
    EXPECT_NE(other.path(), kept);
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(FileBytesTest, WriteAndSlurpKeepEveryByte) {
  TempDir dir("torniq-kit");
  const char raw[] = "CR\r\nLF\nNUL\0\x1A\xFF end";
  // The explicit length carries the string past its inner NUL, and the minus one leaves out the
  // literal's own terminator.
  const std::string bytes(raw, sizeof raw - 1);  // the NUL inside included
  ASSERT_EQ(bytes.size(), 17u);
  ASSERT_TRUE(WriteFile(dir / "f", bytes));
  EXPECT_EQ(Slurp(dir / "f"), bytes);
  ASSERT_TRUE(WriteFile(dir / "f", "ab"));  // replaced, not appended
  EXPECT_EQ(Slurp(dir / "f"), "ab");
  EXPECT_EQ(Slurp(dir / "missing"), "");
}

TEST(TestNameTest, NamesBecomeTestNames) {
  const struct {
    const char* name;
    const char* test_name;
  } kCases[] = {
      {"AlreadyPlain", "AlreadyPlain"},
      {"snake_case_stays", "snake_case_stays"},
      {"low word wraps, method 0", "LowWordWrapsMethod0"},
      {"CONNECT 14400/ARQ", "CONNECT14400ARQ"},
      {"  leading and trailing  ", "LeadingAndTrailing"},
  };
  for (const auto& c : kCases) EXPECT_EQ(TestName(c.name), c.test_name) << c.name;
}

using test_kit::PrintTo;  // as a test file does

struct Row {
  std::string name;
  int value;
};

// gtest finds PrintTo through Row's own namespace, where the using-declaration above puts it.
TEST(PrintToTest, ACasePrintsAsItsName) {
  EXPECT_EQ(testing::PrintToString(Row{"TheName", 7}), "TheName");
}

}  // namespace
}  // namespace torniq::test_kit
