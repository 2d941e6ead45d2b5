#include "callback/exclusion_list.h"

#include <gtest/gtest.h>

#include <random>

#include "callback/stage_fixture_test.h"
#include "platform/fake_platform_fake.h"
#include "platform/local_console.h"
#include "platform/program_end.h"

namespace torniq {
namespace {

struct MatchCase {
  const char* name;
  const char* file;  // exclude.cfg
  const char* dial;
  bool excluded;
};

const MatchCase kMatches[] = {
    {"EmptyFile", "", "15551234", false},
    {"OnlyEmptyLines", "\r\n\r\n\r\n", "15551234", false},
    {"WholeDialString", "19995550000\r\n15551234\r\n", "15551234", true},
    {"LongerDialStringBeginningWithLine", "1555\r\n", "15551234", true},
    {"OneExcludesForm1", "1\r\n", "10123456789", true},
    {"OneExcludesForm2", "1\r\n", "13456789", true},
    {"OneLetsForm3Through", "1\r\n", "3456789", false},
    {"Form3LineLetsForm2Through", "3456789\r\n", "13456789", false},
    {"BlankAfterDigits", "15551234 \r\n", "15551234", false},
    {"BlankBeforeDigits", " 1555\r\n", "15551234", false},
    {"LineLongerThanDialString", "155512345\r\n", "15551234", false},
    {"LastLineWithoutLineEnd", "999\r\n1555", "15551234", true},
    {"CrAloneEndsALine", "999\r1555\r", "15551234", true},
    {"LfAloneEndsALine", "999\n1555\r\n", "15551234", true},
    {"LfAfterCrBelongsToItsLineEnd", "999\r\n\n1555\r\n", "15551234", true},
    {"CtrlZEndsTheList",
     "999\r\n\x1A"
     "1555\r\n",
     "15551234", false},
    {"EmptyLineStandsForErrorout", "\r\n", "ERROROUT", true},
};

TEST(ExclusionListTest, MatchesPrefixes) {
  for (const MatchCase& c : kMatches) {
    SCOPED_TRACE(c.name);
    FakePlatform fp;
    LocalConsole console(fp.console);
    fp.WriteFile("exclude.cfg", c.file);
    EXPECT_EQ(IsExcluded(fp.dos, console, c.dial), c.excluded);
    EXPECT_EQ(fp.console.log, "");
  }
}

TEST(ExclusionListTest, OnlyTheFirst255CharactersOfALineCount) {
  FakePlatform fp;
  LocalConsole console(fp.console);
  // 255 ones and then a 2: the line reads as the 255 ones.
  std::string dial(255, '1');
  fp.WriteFile("exclude.cfg", std::string(255, '1') + "2\r\n");
  EXPECT_TRUE(IsExcluded(fp.dos, console, dial));
  // 256 ones: the 256th is skipped with the rest of the line, so the line
  // is a prefix of a dial string of 255 ones.
  fp.WriteFile("exclude.cfg", std::string(256, '1') + "\r\n");
  EXPECT_TRUE(IsExcluded(fp.dos, console, dial));
  // One character fewer in the dial string and the line is longer.
  EXPECT_FALSE(IsExcluded(fp.dos, console, std::string(254, '1')));
}

// The reading rules written out plainly: the list ends at its first 1Ah;
// a line ends at CR, at LF, or at CR LF; at most 255 characters count; an
// empty line stands for "ERROROUT"; a line excludes the dial strings that
// begin with it.
bool ModelExcluded(std::string list, const std::string& dial) {
  list = list.substr(0, list.find('\x1A'));
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t stop = std::min(list.find_first_of("\r\n", at), list.size());
    std::string line = list.substr(at, std::min<std::size_t>(stop - at, 255));
    at = stop + (list.compare(stop, 2, "\r\n") == 0 ? 2 : 1);
    if (line.empty()) line = "ERROROUT";
    if (dial.compare(0, line.size(), line) == 0) return true;
  }
  return false;
}

// Random lists against the rules.  Reads are cut short to a few sizes, so
// that lines, CR LF pairs and 1Ah bytes fall on every side of the reader's
// buffer ends; with full reads the lists are long enough for several
// buffers and hold lines longer than one.  Lines past the 255-character
// cut come in every list.
TEST(ExclusionListTest, RandomListsReadAsTheRulesSay) {
  std::mt19937 random(20261223);
  auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const char* ends[] = {"\r\n", "\n", "\r", "\r\r\n", "\n\r"};
  const std::string digits = "1199195 0";
  const int read_sizes[] = {0, 1, 2, 3, 7, 63, 64, 65, 100, 129, 1000};
  for (int read_size : read_sizes) {
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE(testing::Message() << "reads of " << read_size << ", round " << round);
      std::string list;
      std::vector<std::string> lines;
      const std::size_t size = read_size == 0 ? 200000 : 3000;
      while (list.size() < size) {
        std::size_t length = pick(10) == 0 ? 200 + pick(120) : pick(13);
        if (read_size == 0 && pick(300) == 0) length = 70000 + pick(1000);
        std::string line;
        for (std::size_t i = 0; i < length; ++i) line += digits[pick(digits.size())];
        lines.push_back(line);
        list += line + ends[pick(5)];
      }
      if (pick(2) == 0) list.pop_back();  // a last line end cut short
      if (pick(4) == 0) list.insert(pick(list.size()), 1, '\x1A');
      FakePlatform fp;
      LocalConsole console(fp.console);
      fp.WriteFile("exclude.cfg", list);
      if (read_size > 0) fp.dos.faults.Short(FaultSwitch::Op::kRead, 1, read_size, true);
      std::vector<std::string> dials = {
          "1", "19", "9", "ERROROUT", "ERROROUT1", "1911", std::string(300, '1')};
      for (int i = 0; i < 12; ++i) {
        // A line of the list, whole, cut or longer.
        std::string dial = lines[pick(lines.size())].substr(0, 255);
        if (pick(3) == 0 && !dial.empty()) dial.pop_back();
        if (pick(3) == 0) dial += "1";
        dials.push_back(dial);
      }
      for (const std::string& dial : dials) {
        SCOPED_TRACE(dial.substr(0, 20));
        EXPECT_EQ(IsExcluded(fp.dos, console, dial), ModelExcluded(list, dial));
      }
    }
  }
}

// One listed number after noise that can never match it, at every place
// around the ends of short reads: each way a line end can be split.
TEST(ExclusionListTest, ALineSplitByTheBufferEndStillMatches) {
  const char* ends[] = {"\r\n", "\n", "\r"};
  for (const char* end : ends) {
    for (int noise = 0; noise < 80; ++noise) {
      SCOPED_TRACE(testing::Message()
                   << noise << " bytes of noise, " << testing::PrintToString(end));
      std::string list;
      while (list.size() < static_cast<std::size_t>(noise)) list += "2";
      list += std::string(end) + "3" + end + "17" + end + "1555" + end;
      FakePlatform fp;
      LocalConsole console(fp.console);
      fp.WriteFile("exclude.cfg", list);
      fp.dos.faults.Short(FaultSwitch::Op::kRead, 1, 64, true);
      EXPECT_TRUE(IsExcluded(fp.dos, console, "1555123"));
      EXPECT_TRUE(IsExcluded(fp.dos, console, "17"));
      EXPECT_TRUE(IsExcluded(fp.dos, console, "3"));
      EXPECT_FALSE(IsExcluded(fp.dos, console, "1556"));
      EXPECT_EQ(IsExcluded(fp.dos, console, "2"), noise == 1);  // the noise is one line of 2s
    }
  }
}

TEST(ExclusionListTest, StopsReadingAtTheFirstMatch) {
  FakePlatform fp;
  LocalConsole console(fp.console);
  // The third line would be a read error; it is never reached.
  fp.WriteFile("exclude.cfg", "1\r\n" + std::string(600, '9') + "\r\n");
  fp.dos.faults.Fail(FaultSwitch::Op::kRead, 2, 5);
  EXPECT_TRUE(IsExcluded(fp.dos, console, "15551234"));
}

TEST(ExclusionListTest, MissingFileIsARuntimeError) {
  FakePlatform fp;
  LocalConsole console(fp.console);
  try {
    IsExcluded(fp.dos, console, "15551234");
    FAIL() << "no error";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.code, 2);
  }
  EXPECT_EQ(fp.console.log.rfind("Runtime error 2 at ", 0), 0u);
}

TEST(ExclusionListTest, ReadErrorIsARuntimeError) {
  FakePlatform fp;
  LocalConsole console(fp.console);
  fp.WriteFile("exclude.cfg", "999\r\n");
  fp.dos.faults.Fail(FaultSwitch::Op::kRead, 1, 5);
  try {
    IsExcluded(fp.dos, console, "15551234");
    FAIL() << "no error";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.code, 5);
  }
}

struct AppendCase {
  const char* name;
  std::string before;
  std::string after;
  // Whether a check reads the new entry back (a 1Ah further back than the
  // append looks hides everything after it).
  bool entry_read = true;
};

const AppendCase kAppends[] = {
    {"EmptyFile", "", "15551234\r\n"},
    {"AfterCrLf", "999\r\n", "999\r\n15551234\r\n"},
    {"AfterCrAlone", "999\r", "999\r15551234\r\n"},
    // A LF alone ends the last line: the entry follows it on a line of its own.
    {"AfterLfAlone", "999\n", "999\n15551234\r\n"},
    // The last line had no line end: the new entry gets a line of its own.
    {"LastLineWithoutLineEnd", "999", "999\r\n15551234\r\n"},
    {"OverwritesCtrlZ", "999\r\n\x1A", "999\r\n15551234\r\n"},
    {"CtrlZAfterLineWithoutEnd", "999\x1A", "999\r\n15551234\r\n"},
    {"CtrlZAfterLfAlone", "999\n\x1A", "999\n15551234\r\n"},
    // What stood after the 1Ah was never part of the list.
    {"CutsWhatFollowedCtrlZ", std::string("999\r\n\x1A") + "1\r\n2\r\n3\r\n4\r\n",
     "999\r\n15551234\r\n"},
    {"CtrlZPadding", "999\r\n" + std::string(100, '\x1A'), "999\r\n15551234\r\n"},
    // A 1Ah further back than 128 bytes from the end is not looked for.
    {"CtrlZBeyondTheLast128Bytes", "999\x1A" + std::string(127, '8') + "\r\n",
     "999\x1A" + std::string(127, '8') + "\r\n15551234\r\n", false},
};

TEST(ExclusionListTest, AppendsANewLine) {
  for (const AppendCase& c : kAppends) {
    SCOPED_TRACE(c.name);
    FakePlatform fp;
    LocalConsole console(fp.console);
    fp.WriteFile("exclude.cfg", c.before);
    AppendExcluded(fp.dos, console, "15551234");
    EXPECT_EQ(fp.ReadFile("exclude.cfg"), c.after);
    // The entry reads back as a line of its own, and the old lines with it.
    EXPECT_EQ(IsExcluded(fp.dos, console, "15551234"), c.entry_read);
    EXPECT_EQ(IsExcluded(fp.dos, console, "99912"), c.before.starts_with("999"));
  }
}

TEST(ExclusionListTest, AppendedEntryAndTheOldLastLineBothStillExclude) {
  FakePlatform fp;
  LocalConsole console(fp.console);
  fp.WriteFile("exclude.cfg", "13456789");
  AppendExcluded(fp.dos, console, "10123456789");
  EXPECT_TRUE(IsExcluded(fp.dos, console, "13456789"));
  EXPECT_TRUE(IsExcluded(fp.dos, console, "10123456789"));
  EXPECT_FALSE(IsExcluded(fp.dos, console, "3456789"));
}

TEST(ExclusionListTest, AppendToMissingFileIsARuntimeError) {
  FakePlatform fp;
  LocalConsole console(fp.console);
  try {
    AppendExcluded(fp.dos, console, "15551234");
    FAIL() << "no error";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.code, 2);
  }
  EXPECT_FALSE(std::filesystem::exists(fp.Path("exclude.cfg")));
}

TEST(ExclusionListTest, AppendWriteFailureIsARuntimeError) {
  FakePlatform fp;
  LocalConsole console(fp.console);
  fp.WriteFile("exclude.cfg", "999\r\n");
  fp.dos.faults.Fail(FaultSwitch::Op::kWrite, 1, 5);
  try {
    AppendExcluded(fp.dos, console, "15551234");
    FAIL() << "no error";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.code, 5);
  }
  EXPECT_EQ(fp.ReadFile("exclude.cfg"), "999\r\n");
}

TEST_F(StageTest, ExcludedNumberShowsTheNoticeAndEndsTheDoor) {
  p.WriteFile("exclude.cfg", "1\r\n");
  modem.WhenSent("Press [RETURN]", "\r");
  EXPECT_TRUE(Ends([&] { CheckExcluded(parts, "13456789"); }));
  EXPECT_EQ(end.calls, 1);
  EXPECT_EQ(p.driver.sent,
            "  Sorry, but the number that you have entered has been excluded from TORNIQ's"
            "\r\ncalling list.  There are three ways a number can be excluded:\r\n\r\n"
            "     1.  The number has already been used to validate another user."
            "\r\n     2.  The number is long distance and the Sysop has excluded all long"
            "\r\n         distance calls."
            "\r\n     3.  The Sysop has added the number to the exclusion list.\r\n\r\n"
            "       - If you find this to be an error, please contact the Sysop -\r\n\r\n"
            "Press [RETURN]\r\n");
  EXPECT_EQ(p.driver.Count(3), 0);  // nothing dialled, the line never dropped
}

TEST_F(StageTest, NumberNotExcludedReturnsQuietly) {
  p.WriteFile("exclude.cfg", "1\r\n");
  CheckExcluded(parts, "3456789");
  EXPECT_EQ(p.driver.sent, "");
  EXPECT_EQ(end.calls, 0);
}

}  // namespace
}  // namespace torniq
