// Reading torniq.log back: the lines of one file from its end (line ends,
// NUL holes, long lines never held, chunk edges, short reads), a gzipped
// file from its start, and the log with its rotated files in age order,
// through bytes in memory and through the door's DOS layer.
#include "callback/run_log_files.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "callback/run_log_files_fake.h"
#include "platform/fake_platform_fake.h"

namespace torniq {
namespace {

// A line as seen: "@offset text", or "@offset too long".
std::string At(uint64_t offset, std::string_view text) {
  std::string seen = "@";
  seen += std::to_string(offset);
  seen += ' ';
  seen += text;
  return seen;
}

// Copies the text into a string, since the view in the line lasts only for the visit.
std::string Seen(const LogLine& line) {
  return At(line.offset, line.too_long ? std::string_view("too long") : line.text);
}

// Expects the file to be read to its start and gives the lines in the order visited. `piece` caps
// what one ReadAt hands over, which drives the loop in ReadFully.
std::vector<std::string> Backwards(const std::string& bytes, std::size_t piece = SIZE_MAX) {
  MemoryLogSource source(bytes, piece);
  LogFileInfo file{"torniq.log", 0, false};
  std::vector<std::string> seen;
  std::string problem;
  // push_back returns nothing, so the comma supplies the visitor's result: true, go on.
  EXPECT_EQ(
      ReadLinesBackwards(
          source, file, [&](const LogLine& l) { return seen.push_back(Seen(l)), true; }, &problem),
      FileEnd::kRead)
      << problem;
  return seen;
}

std::vector<std::string> FromGz(const std::string& gz, std::string* problem = nullptr) {
  MemoryLogSource source(gz);
  LogFileInfo file{"torniq.log.2.gz", 2, true};
  std::vector<std::string> seen;
  std::string why;
  const FileEnd end = ReadGzLines(
      source, file, [&](const LogLine& l) { return seen.push_back(Seen(l)), true; }, &why);
  // A caller that passes `problem` expects a failure and checks its text itself; without it,
  // anything but a full read fails the test.
  if (problem != nullptr) {
    *problem = why;
  } else {
    EXPECT_EQ(end, FileEnd::kRead) << why;
  }
  return seen;
}

// One input for both readers: ReadLinesBackwards must give `newest_first` as it stands,
// ReadGzLines its reverse. The offsets are the same in both, as they count unpacked bytes.
struct LineCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> newest_first;
};

std::vector<LineCase> LineCases() {
  const std::string at_bound(kRunLogLineMax, 'k');
  // Set between "a=1\n" and "b=2\n", its 8193 bytes and LF put b=2 at 4 + 8193 + 1 = 8198, the
  // kRunLogLineMax + 6 expected below.
  const std::string past_bound(kRunLogLineMax + 1, 'k');
  const std::string huge(300000, 'v');  // several chunks
  // A line across the edge of the last 64 KiB chunk: short lines after it
  // fill the chunk up to 20 bytes into the line.
  const std::string x = "edge=0123456789abcdefghijklmnopqrstuvwxy";
  // The 45 used below is 4 bytes for a=1 and its LF, 40 for `x` and 1 for its LF. The file grows
  // to 45 + 65536 - 20 = 65561 bytes, so the last chunk starts at byte 25: 21 bytes of `x` lie
  // before that edge, and 19 and the LF after it.
  std::string edge = "a=1\n" + x + "\n";
  std::vector<std::string> edge_lines;
  while (edge.size() < 45 + 65536 - 20) {
    // The last filler is cut to land exactly on that length: 655 lines of 100 bytes bring the size
    // to 65545, and the 16 bytes left take 15 letters and an LF.
    const std::size_t n = std::min<std::size_t>(99, 45 + 65536 - 20 - edge.size() - 1);
    edge_lines.insert(edge_lines.begin(), At(edge.size(), std::string(n, 'f')));
    edge += std::string(n, 'f') + "\n";
  }
  edge_lines.push_back("@4 " + x);
  edge_lines.push_back("@0 a=1");
  return {
      {"empty file", "", {}},
      {"LF ends", "a=1\nb=2\n", {"@4 b=2", "@0 a=1"}},
      {"a last line without LF", "a=1\nb=2", {"@4 b=2", "@0 a=1"}},
      {"CR LF ends", "a=1\r\nb=2\r\n", {"@5 b=2", "@0 a=1"}},
      {"empty lines passed over", "\n\na=1\n\r\n\n", {"@2 a=1"}},
      {"a NUL hole before a line", std::string(387, '\0') + "a=1\n", {"@387 a=1"}},
      {"NUL after a line", "a=1\n" + std::string(5, '\0'), {"@0 a=1"}},
      {"a line at the bound is held", at_bound + "\n", {"@0 " + at_bound}},
      {"one byte past it is not",
       "a=1\n" + past_bound + "\nb=2\n",
       {At(kRunLogLineMax + 6, "b=2"), "@4 too long", "@0 a=1"}},
      {"a long line across chunks",
       "a=1\n" + huge + "\nb=2\n",
       {At(huge.size() + 5, "b=2"), "@4 too long", "@0 a=1"}},
      {"a long last line without LF", "a=1\n" + huge, {"@4 too long", "@0 a=1"}},
      {"a line across the chunk edge", edge, edge_lines},
  };
}

// With pieces of 7 bytes a full chunk of 65536 takes 9363 reads, and the lines must not depend on
// that.
TEST(RunLogFilesTest, LinesOfAPlainFileNewestFirst) {
  for (const LineCase& c : LineCases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Backwards(c.bytes), c.newest_first);
    // The same when the source hands over a few bytes at a time.
    EXPECT_EQ(Backwards(c.bytes, 7), c.newest_first);
  }
}

TEST(RunLogFilesTest, LinesOfAGzippedFileOldestFirst) {
  for (const LineCase& c : LineCases()) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> oldest_first(c.newest_first.rbegin(), c.newest_first.rend());
    EXPECT_EQ(FromGz(Gzip(c.bytes)), oldest_first);
  }
  // Members one after another (gzip's concatenation) read as one file.
  EXPECT_EQ(FromGz(Gzip("a=1\n") + Gzip("b=2\n")), (std::vector<std::string>{"@0 a=1", "@4 b=2"}));
}

// The lines take 40 + 450 + 5400 + 7000 = 12890 bytes, for numbers of one to four digits. In the
// last case these are unpacked and handed over before the junk is met; it has no gzip header, so
// the reset unpacker refuses it.
TEST(RunLogFilesTest, DamagedGzipDataIsNamedAndWhatCameBeforeIsKept) {
  std::string lines;
  for (int i = 0; i < 2000; ++i) lines += "n=" + std::to_string(i) + "\n";
  const std::string gz = Gzip(lines);
  struct Case {
    const char* what;
    std::string bytes;
    const char* problem;
  };
  std::string flipped = gz;
  // XOR with a nonzero value is sure to change the byte.
  flipped[flipped.size() / 2] ^= 0x55;
  const Case cases[] = {
      {"cut off", gz.substr(0, gz.size() / 2), "its gzip data ends early"},
      {"a byte changed", flipped, "its gzip data is damaged"},
      {"no gzip at all", lines, "its gzip data is damaged after 0"},
      {"an empty file", "", "its gzip data ends early, after 0"},
      {"garbage after the member", gz + "junk", "its gzip data is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string problem;
    // Where the data was cut, the last line seen may be a part of one, so the loop below leaves it
    // out. Writing i + 1 also keeps an empty result from wrapping below zero.
    const std::vector<std::string> seen = FromGz(c.bytes, &problem);
    EXPECT_TRUE(problem.starts_with(c.problem)) << problem;
    // Every line handed over before the fault is one of the file's, in order.
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
      EXPECT_EQ(seen[i].substr(seen[i].find(' ') + 1), "n=" + std::to_string(i));
    }
  }
}

// The last line follows more than 4 MiB of others (174763 lines of 24 bytes) but lies in the first
// chunk read, so the visitor's false must end the reading before a second chunk is fetched.
TEST(RunLogFilesTest, AVisitorThatStopsEndsTheReadingAtTheEndOfTheFile) {
  std::string log;
  while (log.size() < 4 << 20) log += "time=x outcome=verified\n";
  MemoryLogSource source(log + "last=1\n");
  LogFileInfo file{"torniq.log", 0, false};
  std::vector<std::string> seen;
  std::string problem;
  EXPECT_EQ(
      ReadLinesBackwards(
          source, file, [&](const LogLine& l) { return seen.push_back(Seen(l)), false; }, &problem),
      FileEnd::kStopped);
  EXPECT_EQ(seen, (std::vector<std::string>{At(log.size(), "last=1")}));
  EXPECT_LE(source.read, 65536u);
}

// The rotated files by name, from bytes, a cause, or nothing.
class MapOpener : public LogOpener {
 public:
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> refused;
  // Names opened with success, in order; missing and refused ones are not recorded.
  std::vector<std::string> opened;

  Result Open(const std::string& name, std::unique_ptr<LogSource>* source,
              std::string* why) override {
    if (auto r = refused.find(name); r != refused.end()) {
      *why = r->second;
      return Result::kRefused;
    }
    auto f = files.find(name);
    if (f == files.end()) return Result::kMissing;
    opened.push_back(name);
    *source = std::make_unique<MemoryLogSource>(f->second);
    return Result::kOpened;
  }
};

// "name: text" for each line read, in the order read.
std::vector<std::string> ReadAll(MapOpener& opener, LogReadReport* report,
                                 std::size_t stop_after = SIZE_MAX) {
  std::vector<std::string> seen;
  *report = ReadRunLogFiles(opener, "torniq.log", [&](const LogLine& l) {
    // The name is copied, as the LogFileInfo behind l.file lasts only while its file is read.
    seen.push_back(l.file->name + ": " + std::string(l.text));
    // The line that reaches `stop_after` is still kept: with 3, the third visit returns false.
    return seen.size() < stop_after;
  });
  return seen;
}

TEST(RunLogFilesTest, TheLogAndItsRotatedFilesInAgeOrder) {
  MapOpener opener;
  // Nothing has the number 4, so the list ends there and torniq.log.5.gz is not opened.
  opener.files = {{"torniq.log", "t=5\nt=6\n"},
                  {"torniq.log.1", "t=3\nt=4\n"},
                  {"torniq.log.2.gz", Gzip("t=1\nt=2\n")},
                  {"torniq.log.3.gz", Gzip("t=0\n")},
                  {"torniq.log.5.gz", Gzip("after a gap\n")}};
  LogReadReport report;
  EXPECT_EQ(ReadAll(opener, &report),
            (std::vector<std::string>{"torniq.log: t=6", "torniq.log: t=5", "torniq.log.1: t=4",
                                      "torniq.log.1: t=3", "torniq.log.2.gz: t=1",
                                      "torniq.log.2.gz: t=2", "torniq.log.3.gz: t=0"}));
  EXPECT_EQ(report.files, 4);
  EXPECT_FALSE(report.log_missing);
  EXPECT_TRUE(report.problems.empty());

  // Stopped in torniq.log.1: nothing older is opened.
  opener.opened.clear();
  // The third line is t=4, the first one out of torniq.log.1, so the walk ends there with t=3 not
  // visited.
  EXPECT_EQ(ReadAll(opener, &report, 3).size(), 3u);
  EXPECT_TRUE(report.stopped);
  EXPECT_EQ(opener.opened, (std::vector<std::string>{"torniq.log", "torniq.log.1"}));
}

TEST(RunLogFilesTest, MissingRefusedAndDoubledNames) {
  MapOpener opener;
  // After a rotation without create: no torniq.log, the runs are in .1.
  opener.files = {{"torniq.log.1", "t=1\n"},
                  {"torniq.log.2", "t=0\n"},
                  {"torniq.log.2.gz", Gzip("cut-off compression\n")},
                  {"torniq.log.4", "t=-1\n"}};
  // A refused number is noted and passed over without ending the list, so torniq.log.4 is still
  // read.
  opener.refused = {{"torniq.log.3", "a directory"}};
  LogReadReport report;
  EXPECT_EQ(
      ReadAll(opener, &report),
      (std::vector<std::string>{"torniq.log.1: t=1", "torniq.log.2: t=0", "torniq.log.4: t=-1"}));
  EXPECT_TRUE(report.log_missing);
  EXPECT_EQ(report.problems, (std::vector<std::string>{"torniq.log.3: a directory"}));

  // With no files at all, the missing log sets log_missing and the walk goes on; number 1, missing
  // under both names, ends it.
  MapOpener none;
  EXPECT_TRUE(ReadAll(none, &report).empty());
  EXPECT_TRUE(report.log_missing);
  EXPECT_EQ(report.files, 0);
}

TEST(RunLogFilesTest, TheDoorReadsThemThroughItsDosLayer) {
  FakePlatform p;
  p.WriteFile("torniq.log", "t=3\n");
  p.WriteFile("torniq.log.1", "t=2\n");
  // The gzip reader asks for 65536 bytes at once, so this small file also covers the short read in
  // DosLogSource::ReadAt.
  p.WriteFile("torniq.log.2.gz", Gzip("t=0\nt=1\n"));
  DosLogOpener opener(p.dos);
  std::vector<std::string> seen;
  const LogReadReport report = ReadRunLogFiles(opener, "torniq.log", [&](const LogLine& l) {
    seen.push_back(std::string(l.text));
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"t=3", "t=2", "t=0", "t=1"}));
  EXPECT_EQ(report.files, 3);
  EXPECT_TRUE(report.problems.empty());
}

}  // namespace
}  // namespace torniq
