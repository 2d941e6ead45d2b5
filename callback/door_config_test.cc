/*
 * Feeds small configuration texts to ReadDoorConfig through a fake platform and checks both ways
 * it can finish. One table pairs a file's text with the ten values expected from it, and its test
 * compares them field by field. The other pairs a bad or absent file with an error code, and its
 * test catches the ProgramEnd that the reader throws and looks at the console report. Each case
 * has its own FakePlatform, so no torniq.cfg carries over from one case to the next.
 */
#include "callback/door_config.h"

#include <gtest/gtest.h>

#include "base/test_kit_test.h"
#include "platform/fake_platform_fake.h"
#include "platform/local_console.h"
#include "platform/program_end.h"

namespace torniq {
namespace {

using test_kit::PrintTo;

struct ConfigCase {
  const char* name;
  const char* file;  // contents of torniq.cfg
  std::size_t size;  // bytes of `file` (it may hold NULs)
  uint16_t a, b;
  uint8_t c;
  uint16_t d, e;
  int16_t expiry;
  const char* dial;
  const char* hangup1;
  const char* hangup2;
  bool add;
};

// Fills two initialisers at once, file and size. The argument must be a string literal: sizeof
// then counts its bytes, and the 1 taken off is the terminating NUL. A pointer would give the
// pointer's size instead.
#define CFG(text) text, sizeof(text) - 1

// Numbers keep only the low bits of their field: 65537 becomes 1, 300 becomes 44 in eight bits,
// and 40000 becomes 40000 - 65536 = -25536 as a signed value. An empty line is skipped while a
// number is sought, but counts as an empty value among the texts. The literal holding \x1A is
// split because the 3 after it would otherwise be taken as another digit of the escape.
const ConfigCase kCases[] = {
    {"Empty", CFG(""), 0, 0, 0, 0, 0, 0, "", "", "", false},
    {"Full", CFG("10\r\n20\r\n30\r\n40\r\n50\r\n60\r\nATDT\r\n+++\r\nATH0\r\nTRUE\r\n"), 10, 20, 30,
     40, 50, 60, "ATDT", "+++", "ATH0", true},
    {"TrueAnyCaseWithBlanks", CFG("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\nA\r\nB\r\nC\r\n   tRuE  \r\n"), 1,
     2, 3, 4, 5, 6, "A", "B", "C", true},
    {"TrueWithFullStopIsFalse", CFG("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\nA\r\nB\r\nC\r\ntrue.\r\n"), 1, 2,
     3, 4, 5, 6, "A", "B", "C", false},
    {"YesIsFalse", CFG("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\nA\r\nB\r\nC\r\nyes\r\n"), 1, 2, 3, 4, 5, 6,
     "A", "B", "C", false},
    {"TabBeforeTrueStays", CFG("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\nA\r\nB\r\nC\r\n\ttrue\r\n"), 1, 2, 3,
     4, 5, 6, "A", "B", "C", false},
    {"TrueOnLastLineWithoutLineEnd", CFG("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\nA\r\nB\r\nC\r\nTRUE"), 1, 2,
     3, 4, 5, 6, "A", "B", "C", true},
    {"NumberFollowedByWords",
     CFG("7 seven\r\n8 eight\r\n9\r\n10\r\n11\r\n12 "
         "days\r\nATD\r\n\r\n\r\n\r\n"),
     7, 8, 9, 10, 11, 12, "ATD", "", "", false},
    {"WrapsToLowBits", CFG("-1\r\n65537\r\n300\r\n$FFFF\r\n+5\r\n40000\r\n"), 0xFFFF, 1, 44, 0xFFFF,
     5, -25536, "", "", "", false},
    {"HexEitherCase", CFG("$1f\r\n$A0\r\n$ff\r\n$0\r\n$7FFF\r\n-30\r\n"), 0x1F, 0xA0, 0xFF, 0,
     0x7FFF, -30, "", "", "", false},
    {"EmptyLineShiftsNumbersAndTexts",
     CFG("1\r\n\r\n2\r\n3\r\n4\r\n5\r\n6\r\nATDT\r\n+++\r\nATH0\r\ntrue\r\n"), 1, 2, 3, 4, 5, 6,
     "ATDT", "+++", "ATH0", true},
    {"ShortFileEndsWithZeros", CFG("5\r\n6"), 5, 6, 0, 0, 0, 0, "", "", "", false},
    {"CtrlZEndsTheFile",
     CFG("1\r\n2\x1A"
         "3\r\n4\r\n"),
     1, 2, 0, 0, 0, 0, "", "", "", false},
    {"TextsCutAtTenKeepBlanks",
     CFG("0\r\n0\r\n0\r\n0\r\n0\r\n0\r\nATDT12345678\r\n  ABC\r\n   "
         "\r\nTRUE\r\n"),
     0, 0, 0, 0, 0, 0, "ATDT123456", "  ABC", "   ", true},
    {"CrAloneEndsALine", CFG("1\r2\r3\r4\r5\r6\rATDT\r+++\rATH0\rTrue\r"), 1, 2, 3, 4, 5, 6, "ATDT",
     "+++", "ATH0", true},
    // A LF alone ends a line as CR LF does.
    {"LfAloneEndsALine", CFG("1\n2\n3\n4\n5\n6\nATDT\n+++\nATH0\nTRUE\n"), 1, 2, 3, 4, 5, 6, "ATDT",
     "+++", "ATH0", true},
    // Only the first 32 bytes of a run count; the 33rd goes with the line.
    {"RunOfThirtyTwoBytes", CFG("000000000000000000000000000000129\r\n"), 12, 0, 0, 0, 0, 0, "", "",
     "", false},
    {"ControlBytesBeforeANumber", CFG("\t\x01 7\r\n"), 7, 0, 0, 0, 0, 0, "", "", "", false},
};

class DoorConfigTest : public ::testing::TestWithParam<ConfigCase> {
 protected:
  // Must stay declared before console_, which is built from its console; members are initialised
  // in order of declaration.
  FakePlatform fp_;
  LocalConsole console_{fp_.console};
};

TEST_P(DoorConfigTest, ReadsTheTenLines) {
  const ConfigCase& c = GetParam();
  // The explicit size keeps a NUL inside the text from ending the file early.
  fp_.WriteFile("torniq.cfg", std::string_view(c.file, c.size));
  DoorConfig config = ReadDoorConfig(fp_.dos, console_);
  EXPECT_EQ(config.AccessValueA, c.a);
  EXPECT_EQ(config.AccessValueB, c.b);
  EXPECT_EQ(config.AccessValueC, c.c);
  EXPECT_EQ(config.AccessValueD, c.d);
  EXPECT_EQ(config.AccessValueE, c.e);
  EXPECT_EQ(config.ExpiryDays, c.expiry);
  EXPECT_EQ(config.DialCommand, c.dial);
  EXPECT_EQ(config.HangupString1, c.hangup1);
  EXPECT_EQ(config.HangupString2, c.hangup2);
  EXPECT_EQ(config.AddToExclude, c.add);
  // A successful read prints nothing, even when the file ends early and the remaining values stay
  // at their defaults.
  EXPECT_EQ(fp_.console.log, "");
}

INSTANTIATE_TEST_SUITE_P(Lines, DoorConfigTest, ::testing::ValuesIn(kCases), test_kit::CaseName());

struct ErrorCase {
  const char* name;
  const char* file;  // nullptr: no torniq.cfg at all
  // Expected both as the program's exit code and as the number in the console report.
  int code;
};

// A number must be valid up to the next blank or control byte: "12abc" is refused whole, while "7
// seven" in the table above gives 7.
const ErrorCase kErrors[] = {
    {"Missing", nullptr, 2},
    {"LettersGluedToDigits", "12abc\r\n", 106},
    {"SignAlone", "1\r\n-\r\n", 106},
    {"DollarAlone", "$\r\n", 106},
    {"BadHexDigit", "$1G\r\n", 106},
    {"SignBeforeHex", "-$10\r\n", 106},
    {"DecimalPoint", "1\r\n2\r\n3.5\r\n", 106},
    // The empty line moves the sixth number to line 7, a modem command.
    {"EmptyLineMovesDialCommandIntoNumbers", "1\r\n\r\n2\r\n3\r\n4\r\n5\r\nATDT\r\n+++\r\n", 106},
};

class DoorConfigErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(DoorConfigErrorTest, EndsWithTheRuntimeErrorReport) {
  const ErrorCase& c = GetParam();
  FakePlatform fp;
  LocalConsole console(fp.console);
  if (c.file) fp.WriteFile("torniq.cfg", c.file);
  try {
    ReadDoorConfig(fp.dos, console);
    // Reached only if ReadDoorConfig returns; FAIL leaves the test, so the console checks below
    // are not run.
    FAIL() << "no error";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.code, c.code);
  }
  // Only the start and the line end of the report are compared; what follows "at" is left open.
  std::string prefix = "Runtime error " + std::to_string(c.code) + " at ";
  EXPECT_EQ(fp.console.log.substr(0, prefix.size()), prefix);
  EXPECT_EQ(fp.console.log.substr(fp.console.log.size() - 2), "\r\n");
  // A configuration error ends the program before any call to the driver.
  EXPECT_TRUE(fp.driver.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Errors, DoorConfigErrorTest, ::testing::ValuesIn(kErrors),
                         test_kit::CaseName());

}  // namespace
}  // namespace torniq
