// The local console as cells: cursor, scrolling, wrapping and attributes.
#include "base/screen_model.h"

#include <gtest/gtest.h>

#include <string>

namespace torniq {
namespace {

// Feeds the bytes in order and ignores the Effect of each, so these tests judge the model by its
// cells, cursor, attribute and bell count.
void Write(ScreenModel& screen, std::string_view bytes) {
  for (char c : bytes) screen.WriteChar(static_cast<uint8_t>(c));
}

void ExpectCursor(const ScreenModel& screen, int x, int y) {
  EXPECT_EQ(screen.cursor_x(), x);
  EXPECT_EQ(screen.cursor_y(), y);
}

TEST(ScreenModelTest, BackspaceBoundedByLeftEdgeAndErasesNothing) {
  ScreenModel screen;
  Write(screen, "ab\b");
  ExpectCursor(screen, 1, 0);
  EXPECT_EQ(screen.cell(1, 0).ch, 'b');  // moved over, not erased
  // The first backspace goes from column 1 to 0; the other two must leave the cursor there.
  Write(screen, "\b\b\b");
  ExpectCursor(screen, 0, 0);
  Write(screen, "Z");
  // Z replaces the a in column 0, and the b that was only passed over is still in column 1.
  EXPECT_EQ(screen.RowText(0).substr(0, 3), "Zb ");
}

TEST(ScreenModelTest, BackspaceAtLeftEdgeDoesNotGoToPreviousLine) {
  ScreenModel screen;
  // The cursor is already at column 0 of row 1, so a backspace that wrapped would show up as row
  // 0.
  Write(screen, "x\r\n\b");
  ExpectCursor(screen, 0, 1);
}

TEST(ScreenModelTest, CarriageReturnGoesToLeftEdgeOfSameLine) {
  ScreenModel screen;
  // Starting on row 1 tells a return to the left edge from a return to the top corner.
  Write(screen, "\nhello\r");
  ExpectCursor(screen, 0, 1);
  Write(screen, "J");
  EXPECT_EQ(screen.RowText(1).substr(0, 5), "Jello");
}

TEST(ScreenModelTest, LineFeedKeepsColumn) {
  ScreenModel screen;
  Write(screen, "abc\n");
  // No carriage return is implied: the column after "abc" carries over to the next row.
  ExpectCursor(screen, 3, 1);
}

TEST(ScreenModelTest, LineFeedOnBottomLineScrollsWithNewLineInCurrentAttribute) {
  ScreenModel screen;
  Write(screen, "top\r\nsecond");
  // "second" stands on row 1, so 23 line ends bring the cursor to row 24 without scrolling yet.
  for (int i = 0; i < 23; ++i) Write(screen, "\r\n");
  Write(screen, "bottom");
  ExpectCursor(screen, 6, 24);
  // The attribute changes only after all text is written, so 1Eh can reach row 24 only through the
  // fill that follows the scroll.
  screen.SetAttribute(0x1E);
  Write(screen, "\n");
  ExpectCursor(screen, 6, 24);  // the column stays
  EXPECT_EQ(screen.RowText(0).substr(0, 6), "second");
  EXPECT_EQ(screen.RowText(23).substr(0, 6), "bottom");
  EXPECT_EQ(screen.cell(0, 23).attr, 0x07);  // moved up with its colours
  for (int x = 0; x < 80; ++x) {
    ASSERT_EQ(screen.cell(x, 24), (ScreenCell{' ', 0x1E})) << "column " << x;
  }
}

TEST(ScreenModelTest, WrapAtColumn80) {
  ScreenModel screen;
  // Fills columns 0 to 78 and leaves the cursor on the last column, one character short of a wrap.
  Write(screen, std::string(79, 'a'));
  ExpectCursor(screen, 79, 0);
  Write(screen, "b");
  ExpectCursor(screen, 0, 1);  // the 80th character moves the cursor on
  EXPECT_EQ(screen.cell(79, 0).ch, 'b');
  Write(screen, "c");
  EXPECT_EQ(screen.cell(0, 1).ch, 'c');
}

TEST(ScreenModelTest, WrapOnBottomLineScrolls) {
  ScreenModel screen;
  Write(screen, "first");
  // From row 0, 24 line ends reach the bottom row with "first" still on row 0.
  for (int i = 0; i < 24; ++i) Write(screen, "\r\n");
  screen.SetAttribute(0x2F);
  // The 80th z fills column 79 of row 24 and wraps, which scrolls once: the row of z moves to 23,
  // "first" leaves the top, and row 24 is blank in 2Fh.
  Write(screen, std::string(80, 'z'));
  ExpectCursor(screen, 0, 24);
  EXPECT_EQ(screen.RowText(0), std::string(80, ' '));  // "first" scrolled off
  EXPECT_EQ(screen.RowText(23), std::string(80, 'z'));
  EXPECT_EQ(screen.cell(0, 24), (ScreenCell{' ', 0x2F}));
}

TEST(ScreenModelTest, ControlBytesOtherThanTheFourAreDrawnAsCells) {
  // Form feed, tab, escape, NUL, DEL and FFh are characters on this screen.
  const uint8_t drawn[] = {0x0C, 0x09, 0x1B, 0x00, 0x7F, 0xFF, 0x01, 0x0B};
  ScreenModel screen;
  screen.SetAttribute(0x4A);
  for (uint8_t c : drawn) screen.WriteChar(c);
  // Eight bytes advance the cursor by eight columns, so none of them was taken as a movement or
  // skipped.
  ExpectCursor(screen, 8, 0);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(screen.cell(x, 0), (ScreenCell{drawn[x], 0x4A})) << x;
}

TEST(ScreenModelTest, BellIsCountedNotDrawn) {
  ScreenModel screen;
  Write(screen, "a\a\a");
  EXPECT_EQ(screen.bells(), 2);
  // Only the a moved the cursor; the two bells left the column and the next cell alone.
  ExpectCursor(screen, 1, 0);
  EXPECT_EQ(screen.cell(1, 0).ch, ' ');
}

// Each expected value is the old attribute masked with 70h, plus the colour: F7h leaves 70h, and
// colour 1 makes it 71h.
TEST(ScreenModelTest, SetForegroundKeepsBackgroundAndClearsBlink) {
  struct Case {
    const char* name;
    uint8_t before, colour, after;
  } cases[] = {
      {"blinking white on black to green", 0x8F, 0x02, 0x02},
      {"yellow on blue to light red", 0x1E, 0x0C, 0x1C},
      {"blinking grey on grey to blue", 0xF7, 0x01, 0x71},
      {"black on black to white", 0x00, 0x0F, 0x0F},
  };
  for (const auto& c : cases) {
    ScreenModel screen;
    screen.SetAttribute(c.before);
    screen.SetForeground(c.colour);
    EXPECT_EQ(screen.attribute(), c.after) << c.name;
  }
}

// Here the mask is 8Fh and the colour moves up four bits: 47h leaves 07h, and colour 6 adds 60h,
// giving 67h.
TEST(ScreenModelTest, SetBackgroundKeepsForegroundAndBlink) {
  struct Case {
    const char* name;
    uint8_t before, colour, after;
  } cases[] = {
      {"blinking white, cyan behind", 0x8F, 0x03, 0xBF},
      {"yellow on grey to black", 0x7E, 0x00, 0x0E},
      {"grey on red to grey on brown", 0x47, 0x06, 0x67},
  };
  for (const auto& c : cases) {
    ScreenModel screen;
    screen.SetAttribute(c.before);
    screen.SetBackground(c.colour);
    EXPECT_EQ(screen.attribute(), c.after) << c.name;
  }
}

TEST(ScreenModelTest, ClearFillsInCurrentAttributeAndHomesCursor) {
  ScreenModel screen;
  // Leaves the cursor at column 9 of row 1, so that homing it is a visible change in both
  // directions.
  Write(screen, "text\r\nmore text");
  screen.SetAttribute(0x1E);
  screen.Clear();
  ExpectCursor(screen, 0, 0);
  for (int y = 0; y < 25; ++y) {
    for (int x = 0; x < 80; ++x)
      ASSERT_EQ(screen.cell(x, y), (ScreenCell{' ', 0x1E})) << x << "," << y;
  }
}

TEST(ScreenModelTest, StartsBlankInLightGreyOnBlack) {
  ScreenModel screen;
  ExpectCursor(screen, 0, 0);
  EXPECT_EQ(screen.attribute(), 0x07);
  // The last cell of the last row shows that the blank fill reaches the far corner.
  EXPECT_EQ(screen.cell(79, 24), (ScreenCell{' ', 0x07}));
}

}  // namespace
}  // namespace torniq
