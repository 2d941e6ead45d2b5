/*
 * Checks colour output against a fake platform, comparing what the caller is sent, which driver
 * calls carry it and what the local screen shows. The fixture initialises the link before each
 * test body, so a test that looks at calls takes a mark first and examines only those made after
 * it. Losing the carrier surfaces as a thrown ProgramEnd, which lets a test go on after the door
 * has ended.
 */
#include "terminal/colour_output.h"

#include <gtest/gtest.h>

#include "platform/fake_platform_fake.h"

namespace torniq {
namespace {

struct RecordingEnd : DoorEnd {
  int calls = 0;
  // EndDoor must not return, so the throw leaves ShowText in the middle of its text; the count is
  // raised first and survives it.
  [[noreturn]] void EndDoor() override {
    ++calls;
    throw ProgramEnd{0};
  }
};

class ColourOutputTest : public ::testing::Test {
 protected:
  ColourOutputTest() { link.DoorLinkInit(); }
  void Ansi(bool on) { host.bytes[693] = on ? 1 : 0; }  // the caller-ANSI byte of CONFIG.SL2
  std::size_t Mark() const { return p.driver.calls.size(); }
  std::vector<DriverCall> CallsSince(std::size_t mark) const {
    return std::vector<DriverCall>(p.driver.calls.begin() + static_cast<std::ptrdiff_t>(mark),
                                   p.driver.calls.end());
  }

  // Members are built in this order, and the later ones take references to the earlier: link needs
  // console and exits, and out needs all but exits directly.
  FakePlatform p;
  LocalConsole console{p.console};
  ExitChain exits;
  DoorLink link{p.dos, console, exits};
  HostConfig host;
  RecordingEnd end;
  ColourOutput out{console, link, host, end};
};

TEST_F(ColourOutputTest, AnsiCallerGetsOneBlockPerColourCode) {
  Ansi(true);
  std::size_t mark = Mark();
  out.ShowText("\\yeHi\\cr\\LRx");
  EXPECT_EQ(p.driver.sent, "\x1b[1;33mHi\r\n\x1b[1;31mx");
  // carrier, block / carrier, char ... : one function-15 call per code.
  std::vector<uint16_t> functions;
  for (const auto& c : CallsSince(mark)) functions.push_back(c.in.ax);
  EXPECT_EQ(functions, (std::vector<uint16_t>{2, 15, 2, 6, 2, 6, 2, 6, 6, 2, 15, 2, 6}));
  EXPECT_EQ(p.driver.calls[mark + 1].block, "\x1b[1;33m");
  EXPECT_EQ(p.console.screen.RowText(0).substr(0, 2), "Hi");
  // Cells are addressed column first, so this is the x at the start of the second row: 0Ch is
  // light red (12) on black.
  EXPECT_EQ(p.console.screen.cell(0, 1).attr, 0x0C);
}

TEST_F(ColourOutputTest, EveryColourCodeGivesItsLocalColourAndSgrBlock) {
  struct Row {
    const char* code;
    uint8_t local;
    const char* sgr;
  };
  const Row rows[] = {
      {"\\bk", 0, "\x1b[0;30m"},  {"\\bl", 1, "\x1b[0;34m"},  {"\\gr", 2, "\x1b[0;32m"},
      {"\\lb", 9, "\x1b[1;34m"},  {"\\rd", 4, "\x1b[0;31m"},  {"\\mg", 5, "\x1b[0;35m"},
      {"\\br", 6, "\x1b[0;33m"},  {"\\gy", 7, "\x1b[0;37m"},  {"\\dg", 8, "\x1b[1;30m"},
      {"\\lg", 10, "\x1b[1;32m"}, {"\\lc", 11, "\x1b[1;36m"}, {"\\lr", 12, "\x1b[1;31m"},
      {"\\lm", 13, "\x1b[1;35m"}, {"\\wh", 15, "\x1b[1;37m"}, {"\\cy", 3, "\x1b[0;36m"},
      {"\\ye", 14, "\x1b[1;33m"},
  };
  Ansi(true);
  // The local numbers and SGR digits order the colours differently: blue is 1 here but 4 in SGR,
  // red 4 but 1. Adding 8 locally becomes the leading "1;", so 12 = 8 + 4 gives "1;31".
  for (const Row& row : rows) {
    p.driver.sent.clear();
    out.ShowText(row.code);
    EXPECT_EQ(p.driver.sent, row.sgr) << row.code;
    EXPECT_EQ(p.console.Attribute(), row.local) << row.code;
  }
}

TEST_F(ColourOutputTest, CodesMatchInAnyLetterCase) {
  for (const char* spelling : {"\\cy", "\\CY", "\\Cy", "\\cY"}) {
    // Reset to white each time, or the 3 left by the previous spelling would hide a code that no
    // longer matches.
    console.Foreground(15);
    out.ShowText(spelling);
    EXPECT_EQ(p.console.Attribute(), 3) << spelling;
  }
}

TEST_F(ColourOutputTest, PlainCallerGetsCharactersAndLineBreaksOnly) {
  Ansi(false);
  out.ShowText("\\cyA\\crB\\lr");
  EXPECT_EQ(p.driver.sent, "A\r\nB");
  EXPECT_EQ(p.driver.Count(15), 0);
  // Colour codes still act on the local console for a plain caller; the closing \lr leaves 12.
  EXPECT_EQ(p.console.Attribute(), 12);
  EXPECT_EQ(p.console.screen.cell(0, 0).ch, 'A');
  EXPECT_EQ(p.console.screen.cell(0, 1).ch, 'B');
}

TEST_F(ColourOutputTest, UnknownCodesAndTrailingBackslashesVanish) {
  struct Case {
    const char* text;
    const char* sent;
  };
  // A code is the backslash and the two bytes after it, whatever they are: in the last case both
  // backslashes and the a vanish, leaving b. A code cut short by the end of the text vanishes too.
  const Case cases[] = {
      {"a\\xyb", "ab"},
      {"ab\\", "ab"},
      {"ab\\c", "ab"},
      {"\\\\ab", "b"},
  };
  for (const Case& c : cases) {
    p.driver.sent.clear();
    out.ShowText(c.text);
    EXPECT_EQ(p.driver.sent, c.sent) << c.text;
  }
}

TEST_F(ColourOutputTest, EmptyTextOnlySetsTheBackgroundToBlack) {
  console.Attribute(0x7F);
  std::size_t mark = Mark();
  out.ShowText("");
  // 7Fh is white on light grey; only the high half is cleared, giving 0Fh.
  EXPECT_EQ(p.console.Attribute(), 0x0F);
  EXPECT_TRUE(CallsSince(mark).empty());
}

TEST_F(ColourOutputTest, LongestTextIsShownWhole) {
  std::string text(255, 'x');
  out.ShowText(text);
  EXPECT_EQ(p.driver.sent, text);
}

TEST_F(ColourOutputTest, CarrierLostEndsTheDoorAtTheNextCharacter) {
  p.driver.DropWhen("abc");
  EXPECT_THROW(out.ShowText("abcdef"), ProgramEnd);
  EXPECT_EQ(end.calls, 1);
  EXPECT_EQ(p.driver.sent, "abc");
  // The test before d finds the carrier gone, so d reaches neither the caller nor the local
  // screen.
  EXPECT_EQ(p.console.screen.RowText(0).substr(0, 4), "abc ");
}

TEST_F(ColourOutputTest, ClearScreenSendsTheAnsiClearOnlyToAnAnsiCaller) {
  Ansi(false);
  console.Text("junk");
  std::size_t mark = Mark();
  out.ClearScreen();
  EXPECT_TRUE(CallsSince(mark).empty());
  EXPECT_EQ(p.console.screen.cell(0, 0).ch, ' ');

  Ansi(true);
  mark = Mark();
  out.ClearScreen();
  auto calls = CallsSince(mark);
  ASSERT_EQ(calls.size(), 4u);  // four single-character sends, no carrier test
  const uint16_t bytes[] = {0x1B, 0x5B, 0x32, 0x4A};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(calls[i].in.ax, 6);
    EXPECT_EQ(calls[i].in.bx, bytes[i]);
  }
}

TEST_F(ColourOutputTest, SendToCallerIsOneBlockWithoutCarrierTest) {
  // With the carrier down, a carrier test would show up as an extra call; the block goes out
  // regardless.
  p.driver.carrier = false;
  std::size_t mark = Mark();
  out.SendToCaller("TORNIQ v10C\r\n");
  auto calls = CallsSince(mark);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].in.ax, 15);
  EXPECT_EQ(calls[0].block, "TORNIQ v10C\r\n");
  EXPECT_TRUE(p.console.log.empty());
}

TEST_F(ColourOutputTest, EraseLastCharGoesToTheCallerThenTheConsole) {
  // Text writes to the local console only, so the caller's bytes checked below come from the erase
  // alone.
  console.Text("ab");
  out.EraseLastChar();
  EXPECT_EQ(p.driver.sent, "\b \b");
  EXPECT_EQ(p.console.screen.cursor_x(), 1);
  EXPECT_EQ(p.console.screen.cell(1, 0).ch, ' ');
}

TEST(UpperCopyTest, OnlyTheLettersAToZChange) {
  EXPECT_EQ(UpperCopy("abc-xyz 09"), "ABC-XYZ 09");
  // The brace and the backquote lie just outside a-z (7Bh and 60h), and E1h is the letter a with
  // its high bit set.
  EXPECT_EQ(UpperCopy("\x80\xe1\x7f{`"), "\x80\xe1\x7f{`");
  EXPECT_EQ(UpperCopy(""), "");
}

}  // namespace
}  // namespace torniq
