/*
 * Checks TerminalCaller with pipes in place of keyboard and screen: a test writes typed bytes into
 * keys_[1] and reads the drawn output from screen_[0]. Screen finishes the caller and closes its
 * output, so it comes last in a test.
 */
#include "doordrv/callers/terminal_caller.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace torniq::doordrv {
namespace {

// The caller's terminal on two pipes (not a terminal: no raw mode).
class TerminalCallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(keys_), 0);
    ASSERT_EQ(pipe(screen_), 0);
    caller_.emplace(clock_, keys_[0], screen_[1]);
    std::string error;
    ASSERT_TRUE(caller_->Start(&error)) << error;
  }
  // The caller goes first, because its destructor may still flush to screen_[1]. Ends that a test
  // closed itself are marked -1 and skipped.
  void TearDown() override {
    caller_.reset();
    for (int fd : {keys_[0], keys_[1], screen_[0], screen_[1]})
      if (fd >= 0) close(fd);
  }
  std::string Screen() {
    caller_->Finish();  // flushes; adds a line end
    // With the write end closed, read returns 0 after the last byte; left open, the loop would
    // block for ever.
    close(screen_[1]);
    screen_[1] = -1;
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = read(screen_[0], buf, sizeof buf)) > 0) got.append(buf, n);
    return got;
  }
  // Returns the keys of this one call, which reads at most 256 bytes.
  std::string Keys(int timeout_ms) {
    std::string got;
    clock_.Advance(10);  // past the spacing of polls without a wait
    caller_->Keys(&got, timeout_ms);
    return got;
  }
  ManualClock clock_;
  int keys_[2] = {-1, -1};
  int screen_[2] = {-1, -1};
  std::optional<TerminalCaller> caller_;
};

TEST_F(TerminalCallerTest, ScreenGetsGlyphsAndAHomeAfterEveryClear) {
  // The clear sequence is cut between two calls, so the screen has to remember the unfinished part
  // to add the home after it.
  caller_->Show("\xB2\xDB ok\x1b[2");
  caller_->Show("J\x1b[1;33mX");
  EXPECT_EQ(Screen(), "\u2593\u2588 ok\x1b[2J\x1b[H\x1b[1;33mX\r\n");
}

TEST_F(TerminalCallerTest, BbsTerminalGetsTheDoorsBytesAsTheyAre) {
  // Replaces the fixture's caller on the same pipes; Start is not needed again, as a pipe has no
  // modes to set.
  caller_.emplace(clock_, keys_[0], screen_[1], Charset::kCp437);
  caller_->Show("\xB2\x01\x1b[2J");
  ASSERT_EQ(write(keys_[1], "\x82", 1), 1);
  EXPECT_EQ(Keys(10), "\x82");
  EXPECT_EQ(Screen(), "\xB2\x01\x1b[2J\r\n");
}

TEST_F(TerminalCallerTest, TypedUtf8ReachesTheLineAsCodePage437) {
  ASSERT_EQ(write(keys_[1], "\xC3", 1), 1);
  // C3h is only the first half of a character, so it is held back until A9h completes it as 82h.
  EXPECT_EQ(Keys(10), "");
  ASSERT_EQ(write(keys_[1], "\xA9!", 2), 2);
  EXPECT_EQ(Keys(10), "\x82!");
}

TEST_F(TerminalCallerTest, CtrlBracketHangsUpTheNextKeyLiftsThePhone) {
  // The hang-up key is consumed, not passed on. Keys are taken in order, so the last one in a read
  // decides whether the phone is down.
  ASSERT_EQ(write(keys_[1], "ab\x1d", 3), 3);
  EXPECT_EQ(Keys(10), "ab");
  EXPECT_TRUE(caller_->HungUp());
  ASSERT_EQ(write(keys_[1], "c", 1), 1);
  EXPECT_EQ(Keys(10), "c");
  EXPECT_FALSE(caller_->HungUp());
}

TEST_F(TerminalCallerTest, EndOfInputPutsThePhoneDownForGood) {
  close(keys_[1]);
  keys_[1] = -1;
  // Closing the only write end makes poll report a hang-up. That state is never cleared, unlike
  // the one Ctrl-] sets, so the second look finds the phone still down.
  EXPECT_EQ(Keys(10), "");
  EXPECT_TRUE(caller_->HungUp());
  EXPECT_EQ(Keys(10), "");
  EXPECT_TRUE(caller_->HungUp());
}

}  // namespace
}  // namespace torniq::doordrv
