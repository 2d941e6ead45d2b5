// Every text file the door reads, under every way of ending its lines: CR
// LF as DOS editors save them, LF alone as Linux editors do, CR alone, a
// mix, no line end after the last line, and a 1Ah that ends the file.  Each
// reader must take the same values from every form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/test_kit_test.h"
#include "callback/door_config.h"
#include "callback/exclusion_list.h"
#include "callback/stage_fixture_test.h"

namespace torniq {
namespace {

using test_kit::PrintTo;

struct LineEndCase {
  const char* name;
  std::vector<std::string> ends;  // between the lines, taken in turn
  std::string last_end;           // after the last line
  std::string tail;               // after that: a 1Ah and what it hides
};

const LineEndCase kForms[] = {
    {"CrLf", {"\r\n"}, "\r\n", ""},
    {"LfAlone", {"\n"}, "\n", ""},
    {"CrAlone", {"\r"}, "\r", ""},
    {"Mixed", {"\r\n", "\n", "\r"}, "\n", ""},
    {"CrLfNoneAtEnd", {"\r\n"}, "", ""},
    {"LfNoneAtEnd", {"\n"}, "", ""},
    {"CtrlZAfterLastLf",
     {"\n"},
     "\n",
     "\x1A"
     "1\n3456789\n"},
    {"CtrlZInPlaceOfTheLastEnd",
     {"\r\n"},
     "",
     "\x1A"
     "1\r\n"},
    {"CtrlZPaddingAfterCr", {"\r"}, "\r", std::string(5, '\x1A')},
};

std::string Lines(const LineEndCase& form, const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    out += i + 1 < lines.size() ? form.ends[i % form.ends.size()] : form.last_end;
  }
  return out;
}

class LineEndsTest : public StageTest, public ::testing::WithParamInterface<LineEndCase> {};

TEST_P(LineEndsTest, DoorConfigReadsTheSameValues) {
  const LineEndCase& form = GetParam();
  p.WriteFile("torniq.cfg", Lines(form, {"100", "200", "300", "400 words", "500", "-7", "ATDT",
                                         "+++", " ATH0", " true "}) +
                                form.tail);
  DoorConfig config = ReadDoorConfig(p.dos, console);
  EXPECT_EQ(config.AccessValueA, 100);
  EXPECT_EQ(config.AccessValueB, 200);
  EXPECT_EQ(config.AccessValueC, 44);
  EXPECT_EQ(config.AccessValueD, 400);
  EXPECT_EQ(config.AccessValueE, 500);
  EXPECT_EQ(config.ExpiryDays, -7);
  EXPECT_EQ(config.DialCommand, "ATDT");
  EXPECT_EQ(config.HangupString1, "+++");
  EXPECT_EQ(config.HangupString2, " ATH0");
  EXPECT_TRUE(config.AddToExclude);
}

TEST_P(LineEndsTest, ExclusionCheckReadsEveryLine) {
  const LineEndCase& form = GetParam();
  p.WriteFile("exclude.cfg", Lines(form, {"999", "", "1555"}) + form.tail);
  EXPECT_TRUE(IsExcluded(p.dos, console, "9991234"));
  EXPECT_TRUE(IsExcluded(p.dos, console, "15551234"));
  EXPECT_FALSE(IsExcluded(p.dos, console, "1556"));
  // Behind the 1Ah stand "1" and "3456789"; they are never read.
  EXPECT_FALSE(IsExcluded(p.dos, console, "3456789"));
  EXPECT_FALSE(IsExcluded(p.dos, console, "10123456789"));
}

TEST_P(LineEndsTest, AppendGivesTheEntryALineOfItsOwn) {
  const LineEndCase& form = GetParam();
  const std::string list = Lines(form, {"999", "1555"});
  p.WriteFile("exclude.cfg", list + form.tail);
  AppendExcluded(p.dos, console, "3456789");
  // The door writes CR LF; a line end goes first only when the last line
  // had none.
  EXPECT_EQ(p.ReadFile("exclude.cfg"),
            list + (form.last_end.empty() ? "\r\n" : "") + "3456789\r\n");
  EXPECT_TRUE(IsExcluded(p.dos, console, "3456789"));
  EXPECT_TRUE(IsExcluded(p.dos, console, "15551234"));
  EXPECT_TRUE(IsExcluded(p.dos, console, "9991234"));
  EXPECT_FALSE(IsExcluded(p.dos, console, "3456788"));
}

TEST_P(LineEndsTest, SysopTextShowsTheSameLines) {
  const LineEndCase& form = GetParam();
  p.WriteFile("intro.txt", Lines(form, {"ab", "", "cd"}) + form.tail);
  files.ShowFile("intro.txt");
  const std::string shown = "\r\nab\r\n\r\ncd" + std::string(form.last_end.empty() ? "" : "\r\n");
  EXPECT_EQ(p.driver.sent, shown);
  EXPECT_EQ(p.console.log, shown);
}

INSTANTIATE_TEST_SUITE_P(Forms, LineEndsTest, ::testing::ValuesIn(kForms), test_kit::CaseName());

}  // namespace
}  // namespace torniq
