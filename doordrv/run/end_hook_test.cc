/*
 * Tests what goes into the hook and then the hook itself. The parsing, environment and
 * word-splitting functions are checked on plain values, with no process started. The HookTest
 * cases start real processes in a temporary directory, and the shell scripts leave files there
 * that the test reads back after RunHook returns. One of those files, bg.pid, also tells a test
 * when the script has started its background child.
 */
#include "doordrv/run/end_hook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/test_kit_test.h"
#include "doordrv/run/in_temp_dir_fake.h"

namespace torniq::doordrv {
namespace {

namespace fs = std::filesystem;
using test_kit::HasSubstr;
using test_kit::Slurp;
using testing::ElementsAre;
using testing::Pair;

// In the shell case each refused byte becomes its own _: the space, $ and ( after -rf give the
// three before x.
TEST(ResultFileTest, OnlyCleanTorniqSettingsAreTaken) {
  struct {
    const char* name;
    std::string text;
    Environment env;
  } cases[] = {
      {"the door's lines",
       "TORNIQ_OUTCOME=verified\nTORNIQ_EXIT=0\nTORNIQ_NODE=1\nTORNIQ_USER=2\nTORNIQ_DIAL="
       "15550142\n",
       {{"TORNIQ_OUTCOME", "verified"},
        {"TORNIQ_EXIT", "0"},
        {"TORNIQ_NODE", "1"},
        {"TORNIQ_USER", "2"},
        {"TORNIQ_DIAL", "15550142"}}},
      {"an empty value and a carriage return",
       "TORNIQ_DIAL=\r\nTORNIQ_STEP=closing\r\n",
       {{"TORNIQ_DIAL", ""}, {"TORNIQ_STEP", "closing"}}},
      {"bytes a shell would act on",
       "TORNIQ_DIAL=555;rm -rf $(x) `y`|z\n",
       {{"TORNIQ_DIAL", "555_rm_-rf___x___y__z"}}},
      {"other keys left out",
       "PATH=/tmp\nTORNIQ_=x\ntorniq_user=3\nTORNIQ_US ER=4\nTORNIQ_USER\nLD_PRELOAD=x.so\n",
       {}},
      {"a value cut at 64 bytes",
       "TORNIQ_RULE=" + std::string(100, 'r'),
       {{"TORNIQ_RULE", std::string(64, 'r')}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseResultFile(c.text), c.env) << c.name;
  // The hundred keys differ, so a count of 64 shows the limit at work and not a merging of
  // duplicates.
  std::string many;
  for (int i = 0; i < 100; ++i) many += "TORNIQ_K" + std::to_string(i) + "=v\n";
  EXPECT_EQ(ParseResultFile(many).size(), 64u);
}

TEST(ResultFileTest, TheHookIsToldTheExitDoordrvSawAndWhetherTheDoorSaidMore) {
  const Environment file = {{"TORNIQ_OUTCOME", "running"},
                            {"TORNIQ_EXIT", ""},
                            {"TORNIQ_USER", "2"},
                            {"TORNIQ_NODE_DIR", "/elsewhere"}};
  // The file's own TORNIQ_EXIT and TORNIQ_NODE_DIR must be dropped, not joined by a second entry:
  // ElementsAre fails on a duplicate key.
  EXPECT_THAT(OutcomeEnvironment(file, true, 143, "/srv/bbs/node1"),
              ElementsAre(Pair("TORNIQ_OUTCOME", "running"), Pair("TORNIQ_USER", "2"),
                          Pair("TORNIQ_EXIT", "143"), Pair("TORNIQ_NODE_DIR", "/srv/bbs/node1")));
  // With fresh false nothing of the file may come through, TORNIQ_USER included.
  EXPECT_THAT(OutcomeEnvironment(file, false, 0, "/n"),
              ElementsAre(Pair("TORNIQ_OUTCOME", "unknown"), Pair("TORNIQ_EXIT", "0"),
                          Pair("TORNIQ_NODE_DIR", "/n")));
  EXPECT_THAT(CommandWords(" /usr/local/bin/after-call\t--node  1 "),
              ElementsAre("/usr/local/bin/after-call", "--node", "1"));
}

class HookTest : public InTempDir {
 protected:
  HookTest() : InTempDir("doordrv-hook") {}

  // True when process pid is gone (or a zombie no one has reaped yet).
  static bool Gone(pid_t pid) {
    // Looks up to 100 times, 20 ms apart, so about two seconds. The process is a grandchild, which
    // waitpid cannot wait for, hence /proc: an unreadable stat file counts as gone, and the state
    // letter follows the name's closing parenthesis.
    for (int i = 0; i < 100; ++i) {
      const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
      if (stat.empty() || stat.find(") Z ") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

// The values come to the hook as they are, never as words of a command.
TEST_F(HookTest, TheHookGetsTheOutcomeInItsEnvironment) {
  // The shell does not run what an expanded variable contains, so $(touch x) must come out as text
  // and no file x may appear.
  const HookPlan plan{
      {"/bin/sh", "-c", "printf '%s|%s' \"$TORNIQ_OUTCOME\" \"$TORNIQ_DIAL\" >out"}};
  const HookEnd end =
      RunHook(plan, {{"TORNIQ_OUTCOME", "verified"}, {"TORNIQ_DIAL", "$(touch x)"}}, nullptr);
  EXPECT_EQ(end.code, 0);
  EXPECT_FALSE(end.overran);
  EXPECT_EQ(Slurp("out"), "verified|$(touch x)");
  EXPECT_FALSE(fs::exists("x"));
}

// A hook that hangs, or that ignores the polite signal, or that is still
// running when doordrv is stopped, is ended with all it started.
TEST_F(HookTest, AHookIsEndedAtItsBound) {
  // An ignored signal stays ignored in the programs a shell starts, so in the second case the
  // sleep outlasts SIGTERM too and the code is 128 + 9 = 137, not 143.
  struct {
    const char* name;
    std::string script;
    int stop_signal;
    int code;
    bool overran;
  } cases[] = {
      {"hangs", "sleep 60 & echo $! >bg.pid; wait", 0, 128 + SIGTERM, true},
      {"ignores SIGTERM", "trap '' TERM; sleep 60 & echo $! >bg.pid; wait; wait", 0, 128 + SIGKILL,
       true},
      {"doordrv is stopped", "sleep 60 & echo $! >bg.pid; wait", SIGTERM, 128 + SIGTERM, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A file left by the case before would let the stop come too early and give the wrong pid
    // below.
    fs::remove("bg.pid");
    HookPlan plan{{"/bin/sh", "-c", c.script}};
    // In the stop case the bound lies far beyond the five seconds allowed below, so an overrun
    // cannot pass for the stop.
    plan.bound_ms = c.stop_signal ? 60000 : 300;
    plan.kill_after_ms = 300;
    // Counts only the questions asked once bg.pid exists. The shell creates the file before echo
    // fills it, so the stop waits for the sixth.
    int asked = 0;
    const auto start = std::chrono::steady_clock::now();
    const HookEnd end = RunHook(plan, {}, [&] {
      // The stop comes once the hook has started its child.
      return c.stop_signal && fs::exists("bg.pid") && ++asked > 5 ? c.stop_signal : 0;
    });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(end.code, c.code);
    EXPECT_EQ(end.overran, c.overran);
    EXPECT_EQ(end.stopped_by, c.stop_signal);
    const std::string bg = Slurp("bg.pid");
    // Ends the test here on an empty file, since std::stoi would throw.
    ASSERT_FALSE(bg.empty());
    EXPECT_TRUE(Gone(std::stoi(bg))) << "the hook's own child outlived it";
  }
}

TEST_F(HookTest, AHookThatCannotRunSaysSo) {
  const HookEnd end = RunHook(HookPlan{{"./no-such-hook"}}, {}, nullptr);
  EXPECT_EQ(end.code, 127);
  EXPECT_THAT(RunHook(HookPlan{}, {}, nullptr).error, HasSubstr("no command"));
}

}  // namespace
}  // namespace torniq::doordrv
