/*
 * Checks what showing a text file leaves behind: the bytes sent to the caller, the local screen
 * and its log, and the order of driver calls. The tests put files on the fake platform, run
 * ShowFile through the shared fixture and compare those records. Expected output begins with CR LF
 * even for a missing file, because the line end is written before the open. A lost carrier and a
 * read error both surface as ProgramEnd, told apart by the exit code and by end.calls.
 */
#include "terminal/text_file_display.h"

#include <gtest/gtest.h>

#include <optional>

#include "base/test_kit_test.h"
#include "terminal/terminal_fixture_test.h"

namespace torniq {
namespace {

using test_kit::HasSubstr;

using ShowFileTest = TerminalTest;

TEST_F(ShowFileTest, ContentCases) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file
    int16_t status;
    std::string sent;  // to a caller without ANSI
  };
  // Some literals are split because a hex escape would otherwise take a following letter such as b
  // or c as another digit. In "a\b\r\nc" the code takes the b and the 0Dh; the 0Ah then counts as
  // following a 0Dh and is dropped, leaving "ac".
  const Case cases[] = {
      {"missing file", std::nullopt, 2, "\r\n"},
      {"empty file", "", 0, "\r\n"},
      {"lines ended by CR LF", "ab\r\ncd\r\n", 0, "\r\nab\r\ncd\r\n"},
      {"lines ended by LF alone", "ab\ncd\n", 0, "\r\nab\r\ncd\r\n"},
      {"LF after 8Dh belongs to its line end", "ab\x8d\ncd", 0, "\r\nab\r\ncd"},
      {"8Ah is no line end",
       "a\x8a"
       "b",
       0, "\r\nab"},
      {"CR alone ends a line", "ab\rcd", 0, "\r\nab\r\ncd"},
      {"1Ah in the middle ends it",
       std::string("ab\x1a"
                   "cd",
                   5),
       0, "\r\nab"},
      {"tab, form feed and bell dropped", "a\tb\fc\x07", 0, "\r\nabc"},
      {"top bit cleared", "\xb2\xdb\xe1", 0, "\r\n2[a"},
      {"8Dh ends a line",
       "a\x8d"
       "b",
       0, "\r\na\r\nb"},
      {"DCh starts a code",
       "\xdc"
       "cra",
       0, "\r\n\r\na"},
      {"80h-9Fh dropped, 9Ah too",
       "\x80x\x9a\x9f"
       "y",
       0, "\r\nxy"},
      {"colour codes vanish for a plain caller", "\\yeA\\YEB", 0, "\r\nAB"},
      {"line break code", "a\\crb", 0, "\r\na\r\nb"},
      {"unknown code vanishes with two characters", "a\\xyzb", 0, "\r\nazb"},
      {"code swallows the CR of its line", "a\\b\r\nc", 0, "\r\nac"},
      {"code letters keep their top bit",
       "a\\\xe3\xf2"
       "b",
       0, "\r\nab"},
      {"backslash as the last byte", "ab\\", 0, "\r\nab"},
      {"backslash and one byte at the end", "ab\\c", 0, "\r\nab"},
      {"backslash before a 1Ah ends it",
       std::string("ab\\c\x1a"
                   "more",
                   9),
       0, "\r\nab"},
      {"larger than the reader's buffer", std::string(2000, 'x'), 0,
       "\r\n" + std::string(2000, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the missing-file case could find a file left earlier, and its status would be 0
    // instead of 2.
    std::filesystem::remove(p.Path("intro.txt"));
    if (c.content) p.WriteFile("intro.txt", *c.content);
    // The driver's record grows across cases, so it is emptied to compare each case alone.
    p.driver.sent.clear();
    files.ShowFile("intro.txt");
    EXPECT_EQ(files.LastFileStatus(), c.status);
    EXPECT_EQ(p.driver.sent, c.sent);
  }
  EXPECT_EQ(end.calls, 0);
}

TEST_F(ShowFileTest, ColourCodesReachAnAnsiCallerAndTheLocalScreen) {
  Ansi(true);
  p.WriteFile("validate.txt", "\\yeA\\YEB\\cyC");
  files.ShowFile("validate.txt");
  // The second yellow code is sent again although the colour is unchanged, and upper-case letters
  // work like lower-case ones.
  EXPECT_EQ(p.driver.sent, "\r\n\x1b[1;33mA\x1b[1;33mB\x1b[0;36mC");
  // Row 1, because ShowFile leaves row 0 before the first letter; A is in column 0 and C in column
  // 2.
  EXPECT_EQ(p.console.screen.cell(0, 1).attr, 0x0E);
  EXPECT_EQ(p.console.screen.cell(2, 1).attr, 0x03);
}

TEST_F(ShowFileTest, LocalConsoleStartsANewLineAndFollowsTheFileLines) {
  p.WriteFile("intro.txt", "ab\r\ncd\nef");
  console.Text("x");
  files.ShowFile("intro.txt");
  // CR LF and a lone LF each give exactly one line end here.
  EXPECT_EQ(p.console.log, "x\r\nab\r\ncd\r\nef");
  EXPECT_EQ(p.console.screen.RowText(1).substr(0, 3), "ab ");
  EXPECT_EQ(p.console.screen.RowText(2).substr(0, 3), "cd ");
  EXPECT_EQ(p.console.screen.RowText(3).substr(0, 3), "ef ");
}

TEST_F(ShowFileTest, OneCarrierTestPerByteAndNoneBeforeTheFile) {
  p.WriteFile("intro.txt", "ab\r");
  files.ShowFile("intro.txt");
  // The opening line end, then per byte a carrier test and its send.
  EXPECT_EQ(p.driver.Functions(), (std::vector<uint16_t>{6, 6, 2, 6, 2, 6, 2, 6, 6}));

  p.driver.calls.clear();
  files.ShowFile("missing.txt");
  EXPECT_EQ(p.driver.Functions(), (std::vector<uint16_t>{6, 6}));
}

TEST_F(ShowFileTest, StatusStaysUntilTheNextFile) {
  files.ShowFile("validate.txt");
  EXPECT_EQ(files.LastFileStatus(), 2);
  p.driver.carrier = false;  // a missing file tests no carrier
  files.ShowFile("validate.txt");
  EXPECT_EQ(files.LastFileStatus(), 2);
  // An opened file does test the carrier, so leaving it down would end the door at the first byte.
  p.driver.carrier = true;
  p.WriteFile("validate.txt", "ok");
  files.ShowFile("validate.txt");
  EXPECT_EQ(files.LastFileStatus(), 0);
  EXPECT_EQ(end.calls, 0);
}

TEST_F(ShowFileTest, NamesAreFoundWithoutRegardToLetterCase) {
  p.WriteFile("CallDat.TXT", "hello");
  files.ShowFile("calldat.txt");
  EXPECT_EQ(files.LastFileStatus(), 0);
  EXPECT_EQ(p.driver.sent, "\r\nhello");
}

TEST_F(ShowFileTest, CarrierLostMidFileEndsTheDoorBeforeTheNextByte) {
  p.WriteFile("intro.txt", "abcdef");
  p.driver.DropWhen("abc");
  EXPECT_TRUE(EndsTheDoor([&] { files.ShowFile("intro.txt"); }));
  // The loss is noticed at the test before d, so d reaches neither the caller nor the local
  // console.
  EXPECT_EQ(p.driver.sent, "\r\nabc");
  EXPECT_EQ(p.console.log, "\r\nabc");
}

TEST_F(ShowFileTest, ReadErrorAfterTheOpenIsARunTimeError) {
  p.WriteFile("intro.txt", "abc");
  p.dos.faults.Fail(FaultSwitch::Op::kRead, 1, 5);
  try {
    files.ShowFile("intro.txt");
    FAIL() << "the read error did not end the program";
  } catch (const ProgramEnd& e) {
    EXPECT_EQ(e.code, 5);
  }
  // EndDoor would have raised the count and thrown code 0, so this shows the error took another
  // way out.
  EXPECT_EQ(end.calls, 0);
  EXPECT_THAT(p.console.log, HasSubstr("Runtime error 5"));
}

}  // namespace
}  // namespace torniq
