#include "nodetool/locktest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/test_kit_test.h"

namespace torniq::nodetool {
namespace {

using test_kit::HasSubstr;

namespace fs = std::filesystem;

// A local directory carries every lock and keeps no cache past a lock: all
// four checks pass, through one path or two, and the scratch file is gone.
TEST(LockTestTest, ALocalDirectoryPassesEveryCheckAndKeepsNothing) {
  const test_kit::TempDir temp("locktest");
  const std::string dir = temp.str();
  fs::create_directory(dir + "/sub");
  fs::create_directory_symlink(dir + "/sub", dir + "/other");
  for (const auto& [first, second] :
       {std::pair{dir + "/sub", dir + "/sub"}, std::pair{dir + "/sub", dir + "/other"}}) {
    std::vector<LockFinding> found = LockTest(first, second);
    ASSERT_EQ(found.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_TRUE(found[i].ok) << found[i].line;
      EXPECT_EQ(found[i].line.rfind("ok: ", 0), 0u) << found[i].line;
    }
    // The last line names what the checks cannot see.
    EXPECT_TRUE(found[4].ok);
    EXPECT_EQ(found[4].line.rfind("note: not tested: ", 0), 0u) << found[4].line;
    EXPECT_THAT(found[4].line, HasSubstr("client.strict-locks on"));
    EXPECT_TRUE(fs::is_empty(dir + "/sub"));
  }
}

// A directory the scratch file cannot be made in is one error line naming
// it, and nothing else is tried.
TEST(LockTestTest, ADirectoryThatCannotBeWrittenIsOneError) {
  std::vector<LockFinding> found = LockTest("/nonexistent/locktest", "/nonexistent/locktest");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_FALSE(found[0].ok);
  EXPECT_THAT(found[0].line, HasSubstr("/nonexistent/locktest")) << found[0].line;
}

// What the coherence rounds saw, as the lines say it: each kind of fault its
// own error, a round that could not run never passed over, and "ok" only
// when enough rounds reread inside a cache's window.
TEST(LockTestTest, TheCoherenceRoundsAreJudgedByWhatEachSaw) {
  const CoherenceRound clean{true, false, false, true};
  const CoherenceRound late{true, false, false, false};
  const CoherenceRound stale{true, true, false, true};
  const CoherenceRound short_length{true, false, true, true};
  const CoherenceRound not_run{};
  auto rounds = [](std::vector<std::pair<int, CoherenceRound>> parts) {
    std::vector<CoherenceRound> all;
    for (const auto& [n, r] : parts) all.insert(all.end(), n, r);
    return all;
  };
  struct Case {
    const char* name;
    std::vector<CoherenceRound> rounds;
    std::vector<std::string> starts;  // each line's beginning, in order
  } cases[] = {
      {"all clean inside the window", rounds({{8, clean}}), {"ok: a write and a length"}},
      {"one round could not run",
       rounds({{7, clean}, {1, not_run}}),
       {"error: the write or the lock under test failed through A or B in 1 of 8 rounds"}},
      {"stale data is not a short length",
       rounds({{7, clean}, {1, stale}}),
       {"error: a write made under a lock through A was read stale under the next lock through "
        "B in 1 of 8 rounds"}},
      {"a short length is not stale data",
       rounds({{7, clean}, {1, short_length}}),
       {"error: a file grown under a lock through A showed its old length under the next lock "
        "through B in 1 of 8 rounds"}},
      {"both, and a round that could not run",
       rounds({{1, stale}, {1, short_length}, {1, not_run}}),
       {"error: a write made", "error: a file grown", "error: the write or the lock"}},
      {"every reread too late",
       rounds({{24, late}}),
       {"inconclusive: a write and a length made under a lock through A were read under the "
        "next lock through B, but only 0 of 24 rounds reread within 500 ms"}},
      {"too few inside the window",
       rounds({{7, clean}, {17, late}}),
       {"inconclusive: a write and a length"}},
      {"stale though late", rounds({{23, late}, {1, stale}}), {"error: a write made"}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    std::vector<LockFinding> found = CoherenceFindings(t.rounds, "A", "B");
    ASSERT_EQ(found.size(), t.starts.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].line.substr(0, t.starts[i].size()), t.starts[i]);
      EXPECT_EQ(found[i].ok, t.starts[i].rfind("ok: ", 0) == 0) << found[i].line;
    }
  }
}

}  // namespace
}  // namespace torniq::nodetool
