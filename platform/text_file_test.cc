#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/fake_platform_fake.h"
#include "platform/local_console.h"
#include "platform/program_end.h"

namespace torniq {
namespace {

using namespace std::string_literals;
using Op = FaultSwitch::Op;
using Lines = std::vector<std::string>;

constexpr std::size_t kMax = 255;

// A text file opened for reading, each read of it giving at most `chunk`
// bytes (0: as many as asked), so that a buffer refill falls anywhere.
struct OpenText {
  OpenText(const std::string& content, int chunk) {
    p.WriteFile("t.txt", content);
    if (chunk > 0) p.dos.faults.Short(Op::kRead, 1, chunk, true);
    file.OpenRead();
  }
  FakePlatform p;
  LocalConsole console{p.console};
  TextFile file{p.dos, console, "t.txt"};
};

Lines ByReadLine(TextFile& file) {
  Lines lines;
  std::string_view line;
  while (file.ReadLine(kMax, &line)) lines.emplace_back(line);
  return lines;
}

Lines ByReadText(TextFile& file) {
  Lines lines;
  while (!file.Eof()) {
    lines.push_back(file.ReadText(kMax));
    file.SkipLine();
  }
  return lines;
}

Lines ByScanLines(TextFile& file) {
  Lines lines;
  EXPECT_FALSE(file.ScanLines(kMax, [&](std::string_view line) {
    lines.emplace_back(line);
    return false;
  }));
  return lines;
}

// The lines a sift for "15" must hand over: "15..." and "1" alone.
bool BeginsWith15(std::string_view line) { return line.starts_with("15") || line == "1"; }

Lines Only15(const Lines& lines) {
  Lines out;
  for (const std::string& line : lines)
    if (BeginsWith15(line)) out.push_back(line);
  return out;
}

// What the sift hands over, less the lines it may hand over besides.
Lines BySift15(TextFile& file) {
  Lines lines;
  EXPECT_FALSE(file.ScanLinesBeginningWith(kMax, '1', '5', [&](std::string_view line) {
    lines.emplace_back(line);
    return false;
  }));
  return Only15(lines);
}

struct ReadCase {
  const char* name;
  std::string content;
  Lines lines;
};

// Pairs of a line of k sevens and a line "15", for k = 0 to 129: the line
// ends, and the lines the sift looks for, at every place in a 64-byte block.
ReadCase EveryAlignment() {
  ReadCase c{"every alignment", "", {}};
  for (int k = 0; k < 130; ++k) {
    c.content += std::string(k, '7') + (k % 2 ? "\r\n" : "\n") + "15" + (k % 3 ? "\r" : "\r\n");
    c.lines.push_back(std::string(k, '7'));
    c.lines.push_back("15");
  }
  return c;
}

std::vector<ReadCase> ReadCases() {
  std::vector<ReadCase> cases = {
      {"CR", "one\rtwo\r", {"one", "two"}},
      {"LF", "one\ntwo\n", {"one", "two"}},
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"last line without an end", "one\r\ntwo", {"one", "two"}},
      {"empty lines", "\r\n\r\none\r\n\r\n", {"", "", "one", ""}},
      {"a lone CR is an empty line", "\r", {""}},
      {"LF CR is two line ends", "one\n\rtwo", {"one", "", "two"}},
      {"CR CR LF is two line ends", "one\r\r\ntwo", {"one", "", "two"}},
      {"LF LF is two line ends", "one\n\ntwo", {"one", "", "two"}},
      {"empty file", "", {}},
      {"1Ah ends the file", "one\r\ntwo\x1Athree\r\n", {"one", "two"}},
      {"1Ah at a line's start", "one\r\n\x1Atwo\r\n", {"one"}},
      {"1Ah first",
       "\x1A"
       "one\r\n",
       {}},
      {"1Ah after a CR", "one\r\x1A\ntwo", {"one"}},
      {"cut at 255", std::string(300, 'x') + "\r\nnext\r\n", {std::string(255, 'x'), "next"}},
      {"exactly 255", std::string(255, 'y') + "\n", {std::string(255, 'y')}},
      {"a long 15 line is cut",
       "15" + std::string(400, '0') + "\r\n1\r\n",
       {"15" + std::string(253, '0'), "1"}},
      {"lines beginning with the prefix",
       "15\r\n1\r\n155\r\n51\r\n1x\r\n\r\n 15\r\n5\r\n15",
       {"15", "1", "155", "51", "1x", "", " 15", "5", "15"}},
      {"prefix after empty lines",
       "\n\n15\r\r1\n\x1A"
       "15\r\n",
       {"", "", "15", "", "1"}},
      {"NUL and high bytes are text", "a\0b\r\n\xFF\x8D\r\n"s, {"a\0b"s, "\xFF\x8D"}},
  };
  cases.push_back(EveryAlignment());
  return cases;
}

Lines ReadAll(const ReadCase& c, int chunk, Lines (*read)(TextFile&)) {
  OpenText t(c.content, chunk);
  return read(t.file);
}

// The lines a scan is made to stop at: each of a short file's, every 13th
// of a long one's.
std::vector<std::size_t> Stops(const Lines& lines) {
  std::vector<std::size_t> stops;
  const std::size_t step = lines.size() > 20 ? 13 : 1;
  for (std::size_t i = 0; i < lines.size(); i += step) stops.push_back(i);
  return stops;
}

constexpr int kChunks[] = {0, 1, 2, 3, 4, 5, 7, 64, 65, 127};

// Every way of reading a text file gives the same lines, wherever the
// buffer refills fall; the sift hands over every line that begins with its
// prefix.
TEST(TextFileTest, EveryReaderGivesTheSameLines) {
  for (const ReadCase& c : ReadCases()) {
    for (int chunk : kChunks) {
      SCOPED_TRACE(testing::Message() << c.name << ", reads of " << chunk);
      EXPECT_EQ(ReadAll(c, chunk, ByReadLine), c.lines);
      EXPECT_EQ(ReadAll(c, chunk, ByReadText), c.lines);
      EXPECT_EQ(ReadAll(c, chunk, ByScanLines), c.lines);
      EXPECT_EQ(ReadAll(c, chunk, BySift15), Only15(c.lines));
    }
  }
}

// A scan that finds its line leaves the file just after it: the lines that
// follow are read next, none lost, none twice.
TEST(TextFileTest, AScanThatFindsItsLineStopsJustAfterIt) {
  for (const ReadCase& c : ReadCases()) {
    for (int chunk : kChunks) {
      for (std::size_t stop : Stops(c.lines)) {
        SCOPED_TRACE(testing::Message() << c.name << ", reads of " << chunk << ", line " << stop);
        OpenText t(c.content, chunk);
        std::size_t seen = 0;
        EXPECT_TRUE(t.file.ScanLines(kMax, [&](std::string_view) { return seen++ == stop; }));
        EXPECT_EQ(ByReadLine(t.file), Lines(c.lines.begin() + stop + 1, c.lines.end()));
      }
    }
  }
}

TEST(TextFileTest, ASiftThatFindsItsLineStopsJustAfterIt) {
  for (const ReadCase& c : ReadCases()) {
    for (int chunk : kChunks) {
      for (std::size_t stop : Stops(c.lines)) {
        if (!BeginsWith15(c.lines[stop])) continue;
        // The how-manieth of the lines that begin with the prefix.
        std::size_t nth = Only15(Lines(c.lines.begin(), c.lines.begin() + stop)).size();
        SCOPED_TRACE(testing::Message() << c.name << ", reads of " << chunk << ", line " << stop);
        OpenText t(c.content, chunk);
        std::size_t seen = 0;
        EXPECT_TRUE(t.file.ScanLinesBeginningWith(kMax, '1', '5', [&](std::string_view line) {
          return BeginsWith15(line) && seen++ == nth;
        }));
        EXPECT_EQ(ByReadLine(t.file), Lines(c.lines.begin() + stop + 1, c.lines.end()));
      }
    }
  }
}

// A failed close after an append is the append's failure: the data may not
// have reached the disk, so the run ends with the run-time's error report.
TEST(TextFileTest, AFailedCloseAfterAnAppendEndsTheRun) {
  FakePlatform p;
  p.WriteFile("t.txt", "999\r\n");
  LocalConsole console(p.console);
  TextFile file(p.dos, console, "t.txt");
  file.OpenAppend();
  file.AppendWhole("123\r\n");
  p.dos.faults.Fail(Op::kClose, p.dos.faults.calls(Op::kClose) + 1, 29);
  int code = -1;
  try {
    file.Close();
  } catch (const ProgramEnd& end) {
    code = end.code;
  }
  EXPECT_EQ(code, 29);
  EXPECT_EQ(p.console.log.rfind("Runtime error 29 at ", 0), 0u) << p.console.log;
  EXPECT_FALSE(file.is_open());
}

}  // namespace
}  // namespace torniq
