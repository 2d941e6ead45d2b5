/*
 * Checks the parser, the escape stripper and the player. The player runs on a manual clock, so
 * limits are hit to the millisecond without real waiting. Time moves either by Advance() between
 * calls or by a Keys() timeout, which sleeps on that same clock. Load() has to come first in each
 * player test, because caller_ is empty until then.
 */
#include "doordrv/callers/script_caller.h"

#include <gtest/gtest.h>

#include <sstream>

namespace torniq::doordrv {
namespace {

TEST(ParseScriptTest, StepsAndEscapes) {
  std::vector<ScriptStep> steps;
  std::string error;
  // Covers a CR LF ending, an empty line and a last line without a newline.
  ASSERT_TRUE(
      ParseScript("# a caller\r\n\nexpect RETURN]\nsend \\r\nsend x\\x41\\s\\\\\n"
                  "pause 250\nthink 0\ntimeout 9\ndrop\npickup",
                  &steps, &error))
      << error;
  // Ten lines less the comment and the empty one.
  ASSERT_EQ(steps.size(), 8u);
  EXPECT_EQ(steps[0].kind, ScriptStep::Kind::kExpect);
  EXPECT_EQ(steps[0].text, "RETURN]");
  EXPECT_EQ(steps[0].line, 3);
  EXPECT_EQ(steps[1].text, "\r");
  // \x41 is A, \s the blank and the doubled backslash a single one.
  EXPECT_EQ(steps[2].text, "xA \\");
  EXPECT_EQ(steps[3].ms, 250);
  EXPECT_EQ(steps[6].kind, ScriptStep::Kind::kDrop);
  EXPECT_EQ(steps[7].kind, ScriptStep::Kind::kPickup);
}

TEST(ParseScriptTest, MalformedLinesAreNamed) {
  struct {
    const char* script;
    const char* error;
  } cases[] = {
      {"wait 5", "script line 1: unknown step \"wait\""},
      {"\nsend", "script line 2: send needs a text"},
      {"send \\q", "script line 1: bad escape in \"\\q\""},
      {"send \\x4", "script line 1: bad escape in \"\\x4\""},
      {"pause soon", "script line 1: pause needs milliseconds"},
      {"pause -5", "script line 1: pause needs milliseconds"},
      {"drop now", "script line 1: drop takes nothing after it"},
  };
  for (const auto& c : cases) {
    std::vector<ScriptStep> steps;
    std::string error;
    EXPECT_FALSE(ParseScript(c.script, &steps, &error)) << c.script;
    EXPECT_EQ(error, c.error);
  }
}

TEST(AnsiStripperTest, SequencesVanishEvenWhenSplit) {
  AnsiStripper s;
  // The piece ends inside a sequence; the 35m that opens the next one must vanish with it.
  EXPECT_EQ(s.Feed("\x1b[2J\x1b[0;1;33mPress [\x1b["), "Press [");
  EXPECT_EQ(s.Feed("35mRETURN\x1b"), "RETURN");
  // The literal is in two parts because c is a hex digit and would be read as part of \x1b. ESC c
  // goes as a two-byte sequence and the ! stays.
  EXPECT_EQ(s.Feed("[36m]\r\n\x1b"
                   "c!"),
            "]\r\n!");
}

class ScriptCallerTest : public ::testing::Test {
 protected:
  void Load(const char* script) {
    std::vector<ScriptStep> steps;
    std::string error;
    ASSERT_TRUE(ParseScript(script, &steps, &error)) << error;
    caller_.emplace(clock_, steps, report_);
  }
  std::string Keys(int timeout_ms) {
    std::string keys;
    caller_->Keys(&keys, timeout_ms);
    return keys;
  }
  ManualClock clock_;
  std::ostringstream report_;
  // Optional because the steps must be parsed before construction. Declared after clock_ and
  // report_, which it refers to, so it is destroyed before them.
  std::optional<ScriptCaller> caller_;
};

TEST_F(ScriptCallerTest, TypesAfterTheTextAppearsAndTheThinkTimePassed) {
  Load("expect RETURN]\nsend \\r\nexpect RETURN]\nsend C");
  EXPECT_EQ(Keys(5), "");
  caller_->Show("\x1b[36mPress [\x1b[35mRETURN\x1b[36m]");
  // The expect is met here, at 5 ms, so the send is due at 305.
  EXPECT_EQ(Keys(0), "");
  clock_.Advance(299);
  EXPECT_EQ(Keys(0), "");
  // At 304 ms only 1 of the 5 is slept.
  EXPECT_EQ(Keys(5), "\r");  // the wait reaches the end of the think time
  // The second expect looks only at what came after the first match.
  EXPECT_EQ(Keys(400), "");
  caller_->Show("Press [RETURN]");
  EXPECT_EQ(Keys(400), "C");
  EXPECT_TRUE(caller_->finished());
}

// How long the driver may leave the caller alone ends exactly when a step
// can run: the first look at the steps, a text shown that may meet the
// expect, the end of the think time or a pause, an expect's time-out; after
// the last step nothing is timed.
TEST_F(ScriptCallerTest, WaitEndsWhenTheNextStepCanRun) {
  Load("timeout 5000\nexpect login:\nsend joe\\r\npause 700\nsend x\nexpect never");
  EXPECT_EQ(caller_->WaitMs(), 0);
  EXPECT_EQ(Keys(0), "");
  // The timeout step ran in the same call, so its 5000 already governs this expect.
  EXPECT_EQ(caller_->WaitMs(), 5000);
  clock_.Advance(1000);
  caller_->Show("lo");
  EXPECT_EQ(caller_->WaitMs(), 4000);
  caller_->Show("gin:");
  // No step has run since the text was completed; WaitMs() finds the match itself, across the two
  // pieces.
  EXPECT_EQ(caller_->WaitMs(), 0);
  EXPECT_EQ(Keys(0), "");
  EXPECT_EQ(caller_->WaitMs(), 300);  // the think time before a send
  clock_.Advance(299);
  EXPECT_EQ(Keys(0), "");
  EXPECT_EQ(caller_->WaitMs(), 1);
  clock_.Advance(1);
  EXPECT_EQ(Keys(0), "joe\r");
  EXPECT_EQ(caller_->WaitMs(), 700);
  clock_.Advance(700);
  EXPECT_EQ(Keys(0), "");
  EXPECT_EQ(caller_->WaitMs(), 300);  // the think time counts from the pause's end
  clock_.Advance(300);
  EXPECT_EQ(Keys(0), "x");
  EXPECT_EQ(caller_->WaitMs(), 5000);
  // The limit is inclusive: exactly 5000 ms after the x was typed the expect fails.
  clock_.Advance(5000);
  EXPECT_EQ(Keys(0), "");
  EXPECT_TRUE(caller_->HungUp());
  EXPECT_EQ(caller_->WaitMs(), -1);
}

TEST_F(ScriptCallerTest, DropAndPickupChangeTheHook) {
  Load("think 0\npause 100\ndrop\npause 100\npickup");
  EXPECT_FALSE(caller_->HungUp());
  // The first run stops at the pause, the sleep uses up its 100 ms, and the second run drops the
  // line and starts the next pause.
  Keys(100);
  EXPECT_TRUE(caller_->HungUp());
  Keys(100);
  EXPECT_FALSE(caller_->HungUp());
}

TEST_F(ScriptCallerTest, ExpectTimingOutPutsThePhoneDownAndSaysWhere) {
  Load("timeout 1000\nexpect Password:\nsend secret\\r");
  // One millisecond short of the limit nothing happens; the next call reaches 1000.
  Keys(999);
  EXPECT_FALSE(caller_->HungUp());
  Keys(1);
  EXPECT_TRUE(caller_->HungUp());
  EXPECT_EQ(caller_->failure(), "script line 2: \"Password:\" not seen within 1000 ms");
  EXPECT_EQ(report_.str(), "doordrv: script line 2: \"Password:\" not seen within 1000 ms\n");
}

TEST_F(ScriptCallerTest, FinishNamesTheStepARunEndedAt) {
  Load("expect one\nexpect two");
  // Text shown before the first run still meets the first expect, which leaves the second one
  // waiting when Finish() is called.
  caller_->Show("one");
  Keys(0);
  caller_->Finish();
  EXPECT_EQ(report_.str(), "doordrv: the run ended at script line 2\n");
}

}  // namespace
}  // namespace torniq::doordrv
