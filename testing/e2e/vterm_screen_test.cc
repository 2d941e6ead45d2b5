/*
 * Checks the emulator wrapper and the two ways of cutting a log on short byte strings with escape
 * sequences.
 */
#include "testing/e2e/vterm_screen.h"

#include <gtest/gtest.h>

namespace torniq::e2e {
namespace {

TEST(VtermScreenTest, DrawsTextColoursAndCodePage437) {
  VtermScreen s(5, 20);
  s.Feed("\x1b[1;33mHello\x1b[0;36m\r\nbox \xC9\xCD\xBB \xB2\r\n");
  EXPECT_EQ(s.Text(), "Hello\nbox \u2554\u2550\u2557 \u2593\n");
}

TEST(VtermScreenTest, ClearScreenHomesTheCursorAsABbsTerminalDoes) {
  VtermScreen s(5, 20);
  // The clear is split after its 2 to test matching across calls. Without the homing, abd would
  // appear on the third row.
  s.Feed("\r\n\r\ngone\x1b[2");
  s.Feed("Jabc\b \bd");
  EXPECT_EQ(s.Text(), "abd\n");
}

TEST(CallerScreensTest, OneScreenPerClearThenTheLast) {
  auto screens = CallerScreens("one\x1b[2J\x1b[2J\x1b[Htwo\x1b[2J\x1b[Hthree", 3, 10);
  EXPECT_EQ(screens, (std::vector<std::string>{"one\n", "two\n", "three\n"}));
}

TEST(ScreenPiecesTest, CutAtEveryClearKeepingTheClear) {
  // The first of the two adjacent clears forms a piece that draws nothing, so three pieces remain.
  EXPECT_EQ(ScreenPieces("one\x1b[2J\x1b[2J\x1b[Htwo\x1b[2J\x1b[Hthree"),
            (std::vector<std::string>{"one", "\x1b[2J\x1b[Htwo", "\x1b[2J\x1b[Hthree"}));
  EXPECT_EQ(ScreenPieces(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace torniq::e2e
