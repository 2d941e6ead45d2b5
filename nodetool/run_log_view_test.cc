// nodetool log over logs in a temporary directory: the table in one zone and
// in true order, the filters, the summary per day, JSON a strict parser
// takes, damaged lines named, the rotated files read, dialling lines paired
// with their runs' ends, only the tail read for the last runs, a log that is
// no file named for what it is, and the log found beside the node's USER.SL2.
#include "nodetool/run_log_view.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/test_kit_test.h"
#include "callback/run_log_files_fake.h"
#include "nodetool/node_files.h"
#include "nodetool/run_log_view_files.h"

namespace torniq::nodetool {
namespace {

using test_kit::HasSubstr;
using test_kit::Not;

// Three runs amid lines that must not become rows: an unclosed quote, a blank line, and fields
// without an outcome. The first two lines take 134 and 123 bytes, so the torn one stands at 257;
// its 12 bytes, the third run's 147 and the blank line's one put the last at 417.
const std::string kLog =
    "time=2026-12-22T10:01:00+01:00 node=1 user=2 name=\"ALICE CALLER\" phone=612-555-0142 "
    "dial=15550142 outcome=verified tries=1 seconds=71\n"
    "time=2026-12-22T11:00:00+01:00 node=2 user=3 name=\"B\xC3\x96\" phone=612-911-5551 "
    "dial=9115551 outcome=service rule=n11 seconds=9\n"
    "torn line \"\n"
    "time=2026-12-23T08:15:00+01:00 node=1 user=2 name=\"ALICE CALLER\" phone=612-555-0142 "
    "dial=15550142 outcome=limit rule=user count=1 max=1 seconds=12\n"
    "\n"
    "name=nobody\n";

// One log line of a run.
std::string RunLine(const std::string& time, int node, const std::string& outcome,
                    const std::string& more = "") {
  // User, dial string and duration never vary here, so a dialling line and its end pair by node
  // and outcome alone.
  return "time=" + time + " node=" + std::to_string(node) + " user=2 name=A phone=612-555-0142 " +
         "dial=15550142 outcome=" + outcome + (more.empty() ? "" : " " + more) + " seconds=5\n";
}

// Counts what the sources read.
class CountingOpener : public LogOpener {
 public:
  // Only an opened source is wrapped; for other results `source` is left as it came, and `why`
  // goes straight to posix_.
  Result Open(const std::string& name, std::unique_ptr<LogSource>* source,
              std::string* why) override {
    std::unique_ptr<LogSource> inner;
    const Result r = posix_.Open(name, &inner, why);
    if (r == Result::kOpened) *source = std::make_unique<Counted>(std::move(inner), &read);
    return r;
  }
  // Bytes over all sources handed out, adding up until a test sets it to 0. Each Counted points at
  // it, so the opener must outlive them.
  uint64_t read = 0;

 private:
  struct Counted : LogSource {
    Counted(std::unique_ptr<LogSource> inner, uint64_t* read)
        : inner(std::move(inner)), read(read) {}
    bool Size(uint64_t* size) override { return inner->Size(size); }
    bool ReadAt(uint64_t offset, char* buffer, std::size_t count, std::size_t* done) override {
      const bool ok = inner->ReadAt(offset, buffer, count, done);
      *read += *done;
      return ok;
    }
    std::unique_ptr<LogSource> inner;
    uint64_t* read;
  };
  PosixLogOpener posix_;
};

// Each test gets its own directory, opener and byte count. The time zone belongs to the whole
// process: Show sets TZ, and TearDown must put it back or later tests would run in the last zone
// used.
class LogViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
  }
  void TearDown() override {
    if (saved_tz_) {
      ::setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  struct View {
    int code;
    std::string out, err;
  };
  // nodetool log with `args` in the zone `tz` (a POSIX TZ value), at `now`.
  View Show(const std::vector<std::string>& args, const char* tz = "CET-1",
            int64_t now = 1798000000) {
    ::setenv("TZ", tz, 1);
    ::tzset();
    // The zone is set before the parsing because a --since without an offset is read in it. The
    // default `now` is 05:26:40 on 23 December in the default zone.
    LogViewOptions o;
    o.now = now;
    std::string error;
    // Not ASSERT: a fatal check returns without a value, which a function returning a View cannot
    // do.
    EXPECT_TRUE(ParseLogViewOptions(args, &o, &error)) << error;
    std::ostringstream out, err;
    const int code = ShowRunLog(o, opener_, Path("torniq.log"), out, err);
    return {code, out.str(), err.str()};
  }

  // The outcomes of the table's rows, in order.
  std::vector<std::string> Outcomes(const std::vector<std::string>& args) {
    const View v = Show(args);
    std::vector<std::string> shown;
    std::istringstream lines(v.out);
    std::string line;
    std::getline(lines, line);  // the header
    // Rows are cut at the byte where the header has OUTCOME. That holds for logs made with
    // RunLine, whose name is the single byte A; a name like BÖ is padded by characters and would
    // push the outcome one byte to the right.
    const std::size_t at = line.find("OUTCOME");
    while (std::getline(lines, line)) {
      if (line == "(no runs)") continue;
      // When the outcome ends the line, find gives npos and the count is huge; substr then stops
      // at the line's end.
      shown.push_back(line.substr(at, line.find(' ', at) - at));
    }
    return shown;
  }

  test_kit::TempDir temp_{"nodelog"};
  // Initialised from temp_, so it must stay declared after it.
  std::string dir_ = temp_.str();
  // No value when TZ was not set at all; TearDown then unsets it.
  std::optional<std::string> saved_tz_;
  CountingOpener opener_;
};

// Rows come out oldest first although a plain file is read from its end, BÖ is padded as two
// characters and not as three bytes, and the blank line at byte 416 is passed over without a
// message.
TEST_F(LogViewTest, TableOfTheLastRunsAlignedWithDamagedLinesNamed) {
  Write("torniq.log", kLog);
  View v = Show({});
  EXPECT_EQ(v.code, 0);
  EXPECT_EQ(
      v.out,
      "TIME                       NODE  USER  NAME          DIAL      SECS  OUTCOME   DETAIL\n"
      "2026-12-22 10:01:00+01:00  1     2     ALICE CALLER  15550142  71    verified  tries=1\n"
      "2026-12-22 11:00:00+01:00  2     3     B\xC3\x96            9115551   9     service   "
      "rule=n11\n"
      "2026-12-23 08:15:00+01:00  1     2     ALICE CALLER  15550142  12    limit     "
      "rule=user count=1 max=1\n");
  // Read from the end: the newest damaged line first.
  EXPECT_EQ(v.err, "nodetool: a damaged line at byte 417 of " + Path("torniq.log") +
                       "; skipped\n"
                       "nodetool: a damaged line at byte 257 of " +
                       Path("torniq.log") + "; skipped\n");
}

// Rows logged with other offsets are shown in nodetool's zone and sorted by
// their instants, whatever order the nodes appended them in.
TEST_F(LogViewTest, TimesInOneZoneAndInTrueOrder) {
  // In UTC these are 16:11, 16:10, a time that is refused, and 16:09 (21:39 less 5:30), so the
  // table has to reverse them.
  Write("torniq.log", RunLine("2026-12-22T16:11:00+00:00", 1, "quit") +
                          RunLine("2026-12-22T10:10:00-06:00", 2, "excluded") +
                          RunLine("2026-12-22T16:09:00Z", 3, "damaged-time") +
                          RunLine("2026-12-22T21:39:00+05:30", 3, "service"));
  const View utc = Show({}, "UTC0");
  EXPECT_EQ(utc.out.substr(utc.out.find('\n') + 1),
            "2026-12-22 16:09:00+00:00  3     2     A     15550142  5     service\n"
            "2026-12-22 16:10:00+00:00  2     2     A     15550142  5     excluded\n"
            "2026-12-22 16:11:00+00:00  1     2     A     15550142  5     quit\n");
  EXPECT_THAT(utc.err, HasSubstr("a damaged line"));  // "16:09:00Z" is no log time
  // POSIX TZ values count hours west of Greenwich: EST5 is UTC-5, so 16:10 UTC shows as 11:10, and
  // IST-5:30 below is UTC+5:30, which turns 16:11 into 21:41.
  const View ny = Show({}, "EST5EDT,M3.2.0,M11.1.0");
  EXPECT_THAT(ny.out, HasSubstr("2026-12-22 11:10:00-05:00  2")) << ny.out;
  const View india = Show({}, "IST-5:30");
  EXPECT_THAT(india.out, HasSubstr("2026-12-22 21:41:00+05:30  1")) << india.out;
}

// The added run is the newest, and its number differs from its dial string, so that --dial can be
// seen to match either field.
TEST_F(LogViewTest, FiltersAndTheLastCount) {
  Write("torniq.log",
        kLog + RunLine("2026-12-23T09:00:00+01:00", 3, "no-answer", "number=6125550199 tries=4"));
  // now: 2026-12-23 10:00:00+01:00
  const int64_t now = 1798016400;
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> outcomes;
  };
  // The start is inclusive: 11:00 local takes the service run at exactly 11:00:00, while 10:00:01Z
  // is one second past it. Counted back from 10:00, --hours 1 reaches the run at 09:00 but not the
  // one at 08:15; --hours 2 begins at 08:00 and is not widened by the earlier --since. The last
  // run is found by its dial field with 15550142 and by its number field with 6125550199.
  const Case cases[] = {
      {{"--since", "2026-12-23"}, {"limit", "no-answer"}},
      {{"--since", "2026-12-22 11:00"}, {"service", "limit", "no-answer"}},
      {{"--since", "2026-12-22T10:00:01Z"}, {"limit", "no-answer"}},
      {{"--since", "2026-12-22 10:01:01+01:00"}, {"service", "limit", "no-answer"}},
      {{"--hours", "1"}, {"no-answer"}},
      {{"--hours", "2", "--since", "2026-12-01"}, {"limit", "no-answer"}},
      {{"--user", "3"}, {"service"}},
      {{"--node", "1"}, {"verified", "limit"}},
      {{"--node", "3"}, {"no-answer"}},
      {{"--dial", "15550142"}, {"verified", "limit", "no-answer"}},
      {{"--dial", "6125550199"}, {"no-answer"}},
      {{"--outcome", "verified"}, {"verified"}},
      {{"--user", "2", "--since", "2026-12-22"}, {"verified", "limit", "no-answer"}},
      {{"--last", "1"}, {"no-answer"}},
      {{"--last", "0"}, {"verified", "service", "limit", "no-answer"}},
      {{"--outcome", "signal"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    ::setenv("TZ", "CET-1", 1);
    ::tzset();
    LogViewOptions o;
    o.now = now;
    std::string error;
    ASSERT_TRUE(ParseLogViewOptions(c.args, &o, &error)) << error;
    std::ostringstream out, err;
    ShowRunLog(o, opener_, Path("torniq.log"), out, err);
    std::vector<std::string> in_order;
    std::istringstream lines(out.str());
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
      for (const char* word : {"verified", "service", "limit", "no-answer"}) {
        // Two blanks on each side mark a whole column. The pair on the right is there because each
        // of these four runs has something under DETAIL; a row that ends in its outcome has no
        // padding after it.
        if (line.find("  " + std::string(word) + "  ") != std::string::npos) {
          in_order.push_back(word);
        }
      }
    }
    EXPECT_EQ(in_order, c.outcomes);
  }
}

TEST_F(LogViewTest, SummaryPerDayAndJson) {
  Write("torniq.log", kLog);
  // The table has a column for each outcome that occurs, in alphabetical order, with 0 where a day
  // has none; the JSON below leaves such an outcome out of that day's object. Damaged lines are in
  // no total.
  EXPECT_EQ(Show({"--summary"}).out,
            "DAY         limit  service  verified  total\n"
            "2026-12-22      0        1         1      2\n"
            "2026-12-23      1        0         0      1\n");
  EXPECT_EQ(Show({"--summary", "--json"}).out,
            "[\n  {\"day\": \"2026-12-22\", \"service\": 1, \"verified\": 1, \"total\": 2},\n"
            "  {\"day\": \"2026-12-23\", \"limit\": 1, \"total\": 1}\n]\n");
  // The fields keep the line's order; node, user and seconds become numbers while dial stays a
  // string.
  EXPECT_EQ(Show({"--json", "--user", "3"}).out,
            "[\n  {\"time\": \"2026-12-22T11:00:00+01:00\", \"node\": 2, \"user\": 3, \"name\": "
            "\"B\xC3\x96\", \"phone\": \"612-911-5551\", \"dial\": \"9115551\", \"outcome\": "
            "\"service\", \"rule\": \"n11\", \"seconds\": 9}\n]\n");
  EXPECT_EQ(Show({"--json", "--outcome", "quit"}).out, "[]\n");
}

// Python's json module in its strict default: leading zeros, raw control
// characters and bytes that are not UTF-8 all fail.  Prints each field's
// key, JSON type and value.
std::string StrictJsonTypes(const std::string& json) {
  const test_kit::TempDir temp("nodelog-json");
  const std::string name = (temp / "view.json").string();
  test_kit::WriteFile(name, json);
  const std::string command =
      "python3 -c 'import json,sys\n"
      "for row in json.load(open(sys.argv[1], encoding=\"utf-8\", errors=\"strict\")):\n"
      "  print(\" \".join(k + \":\" + type(v).__name__ + \"=\" + str(v) for k, v in row.items()))'"
      " " +
      name + " 2>&1";
  std::string result;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) result.append(buf, n);
    // pclose gives the raw wait status, 0 only when the program exited with 0. If the parser
    // throws, its traceback arrives through 2>&1 and the number differs, so a text ending in
    // exit=0 was accepted whole.
    result += "exit=" + std::to_string(::pclose(p));
  }
  return result;
}

TEST_F(LogViewTest, JsonIsValidWithCountsAsNumbersAndEveryField) {
  if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is not installed here";
  }
  // The first name holds a stray FF, a C3 without its second byte, and the surrogate ED A0 80,
  // which gives three replacement characters. 007 becomes 7 and 00 becomes 0, but dial keeps its
  // zeros. The second node= and user= must be dropped: Python keeps the last of two equal keys, so
  // a field written twice would show here as its later value.
  Write("torniq.log",
        "time=2026-12-22T10:01:00+01:00 node=01 user=007 name=\"B\xFF\xC3\x28\xED\xA0\x80\" "
        "phone=612-555-0142 dial=0015550142 outcome=no-answer tries=00 seconds=0071\n"
        "time=2026-12-22T10:02:00+01:00 node=1 user=2 name=\"A\\\\B\\\"\x7F\" phone=x dial= "
        "outcome=signal signal=15 step=callback code=2 count=3 max=04 passwords=3 "
        "rule=n11 number=0123456789 future=\"some thing\" seconds=x node=9\n"
        "time=2026-12-22T10:03:00+01:00 node=1 user=2 name=A phone=x dial=1 outcome=signal "
        "user=1234567890123456 seconds=\n"
        "time=2026-12-22T10:04:00+01:00 node=1 user=2 name=A phone=x dial=1 tries=1 seconds=3\n");
  const View v = Show({"--json"});
  // The line without an outcome is no run: named, not listed.
  EXPECT_THAT(v.err, HasSubstr("a damaged line at byte")) << v.err;
  EXPECT_EQ(StrictJsonTypes(v.out),
            "time:str=2026-12-22T10:01:00+01:00 node:int=1 user:int=7 name:str=B\uFFFD\uFFFD("
            "\uFFFD\uFFFD\uFFFD phone:str=612-555-0142 dial:str=0015550142 outcome:str=no-answer "
            "tries:int=0 seconds:int=71\n"
            "time:str=2026-12-22T10:02:00+01:00 node:int=1 user:int=2 name:str=A\\B\"\x7F "
            "phone:str=x dial:str= outcome:str=signal signal:int=15 step:str=callback code:int=2 "
            "count:int=3 max:int=4 passwords:int=3 rule:str=n11 number:str=0123456789 "
            "future:str=some thing seconds:str=x\n"
            "time:str=2026-12-22T10:03:00+01:00 node:int=1 user:int=2 name:str=A phone:str=x "
            "dial:str=1 outcome:str=signal seconds:str=\n"
            "exit=0");
}

TEST_F(LogViewTest, ATerminalGetsNoControlsOrBrokenCharacters) {
  // C2 9B is U+009B, a one-character form of ESC [, so with 31m after it a terminal could take it
  // for a colour change. It must come out as one replacement character, as must DEL and FF. The
  // literal is split because 3 and 1 are hex digits and would be read into the escape before them.
  Write("torniq.log",
        "time=2026-12-22T10:01:00+01:00 node=1 user=2 name=\"A\xC2\x9B"
        "31mB\x7F\xFF\" "
        "phone=x dial=1 outcome=quit seconds=1\n");
  const View v = Show({});
  EXPECT_THAT(v.out, HasSubstr("A\uFFFD31mB\uFFFD\uFFFD  ")) << v.out;
}

TEST_F(LogViewTest, TheRotatedFilesAreReadToo) {
  // Five runs each, on 1 to 5, 11 to 15 and 21 to 25 December, with one outcome per week.
  std::string week1, week2, week3;
  for (int i = 0; i < 5; ++i) {
    week1 +=
        RunLine("2026-12-0" + std::to_string(i + 1) + "T10:00:00+01:00", 1, "verified", "tries=1");
    week2 +=
        RunLine("2026-12-1" + std::to_string(i + 1) + "T10:00:00+01:00", 1, "no-answer", "tries=4");
    week3 += RunLine("2026-12-2" + std::to_string(i + 1) + "T10:00:00+01:00", 1, "quit");
  }
  Write("torniq.log", week3);
  Write("torniq.log.1", week2);  // delaycompress: the newest rotated file plain
  Write("torniq.log.2.gz", Gzip(week1));
  EXPECT_EQ(Outcomes({"--last", "0"}).size(), 15u);
  // The last 12: five, five and the newest two of the gzipped file.
  const View v = Show({"--last", "12"});
  EXPECT_EQ(v.code, 0) << v.err;
  // Twelve less the ten runs of the two plain files leaves two for the gzipped one. That is read
  // from its start, so RunRows holds its last two in a ring while older ones drop out: 4 and 5
  // December stay, 3 December does not.
  EXPECT_EQ(v.out.substr(v.out.find('\n') + 1, 26), "2026-12-04 10:00:00+01:00 ");
  EXPECT_THAT(v.out, HasSubstr("2026-12-05 10:00:00"));
  EXPECT_THAT(v.out, Not(HasSubstr("2026-12-03 10:00:00")));
  EXPECT_EQ(Show({"--summary"}).out.substr(0, 44), "DAY         no-answer  quit  verified  total");
  // compress: every rotated file gzipped; and with no torniq.log after a
  // rotation without create.
  std::filesystem::remove(Path("torniq.log.1"));
  std::filesystem::remove(Path("torniq.log"));
  Write("torniq.log.1.gz", Gzip(week2));
  // torniq.log.2.gz is still there from above, so these are its five runs and the five of week2. A
  // missing torniq.log is no failure while rotated files exist.
  EXPECT_EQ(Outcomes({"--last", "0"}).size(), 10u);
  EXPECT_EQ(Show({}).code, 0);
}

// By time: node 1's first dialling line is covered by its verified line; node 2's stays, as
// nothing follows it on its node; node 1's second, of 10:05, is covered by the no-answer of 10:06
// in the newer file; node 3's stays as the last line of all.
TEST_F(LogViewTest, ADiallingLineIsShownOnlyWhenItsRunLoggedNoEnd) {
  const std::string number = "number=6125550142";
  // Node 1 dials and ends; node 2 dials while node 1 runs and is never heard
  // of again (killed); node 1 dials again and its end is in the newer file.
  const std::string older =
      RunLine("2026-12-22T10:00:00+01:00", 1, "dialling", number) +
      RunLine("2026-12-22T10:00:30+01:00", 2, "dialling", number) +
      RunLine("2026-12-22T10:01:00+01:00", 1, "verified", number + " tries=1") +
      RunLine("2026-12-22T10:05:00+01:00", 1, "dialling", number);
  const std::string newer =
      RunLine("2026-12-22T10:06:00+01:00", 1, "no-answer", number + " tries=4") +
      RunLine("2026-12-22T10:07:00+01:00", 3, "dialling", number);
  // The two forms take different paths through RunRows. In a plain file, read backwards, the
  // following line is already in after_; in a gzipped one, read forwards, dialling lines wait in
  // waiting_, and EndFile checks those left over against after_, filled from the newer file. The
  // rows must be the same.
  for (const bool gz : {false, true}) {
    SCOPED_TRACE(gz ? "the older half gzipped" : "both plain");
    std::filesystem::remove(Path("torniq.log.1"));
    std::filesystem::remove(Path("torniq.log.1.gz"));
    Write(gz ? "torniq.log.1.gz" : "torniq.log.1", gz ? Gzip(older) : older);
    Write("torniq.log", newer);
    EXPECT_EQ(Outcomes({}),
              (std::vector<std::string>{"dialling", "verified", "no-answer", "dialling"}));
    // Filters are applied after the pairing, in Decided, so leaving out the end lines with
    // --outcome does not bring back dialling lines whose runs did end.
    EXPECT_EQ(Outcomes({"--outcome", "dialling", "--node", "2"}),
              (std::vector<std::string>{"dialling"}));
  }
}

TEST_F(LogViewTest, TheLastRunsComeFromTheLogsEnd) {
  std::string big;
  while (big.size() < (8u << 20)) big += RunLine("2026-12-22T10:00:00+01:00", 1, "quit");
  Write("torniq.log.1", big);
  const std::string last = RunLine("2026-12-22T11:00:00+01:00", 1, "verified");
  Write("torniq.log", big + last);
  EXPECT_EQ(Outcomes({"--last", "3"}), (std::vector<std::string>{"quit", "quit", "verified"}));
  // Each file is at least 8 MiB and the three runs lie in the last few hundred bytes of
  // torniq.log, so reading either file from its start would break this limit.
  EXPECT_LE(opener_.read, 65536u);
  opener_.read = 0;
  Show({"--summary"});
  EXPECT_EQ(opener_.read, 2 * big.size() + last.size());  // every byte, once
}

TEST_F(LogViewTest, ALogThatIsNoFileIsNamedForWhatItIs) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* said;
  };
  const std::string log = Path("torniq.log");
  const Case cases[] = {
      {"a FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, "a FIFO (named pipe)"},
      {"a directory", [](const std::string& p) { std::filesystem::create_directory(p); },
       "a directory"},
      {"a device", [](const std::string& p) { std::filesystem::create_symlink("/dev/null", p); },
       "a character device"},
      {"a dangling link",
       [](const std::string& p) { std::filesystem::create_symlink("/nonexistent/torniq.log", p); },
       "a dangling symbolic link (to /nonexistent/torniq.log)"},
      {"a loop",
       [](const std::string& p) {
         // Two links that point at each other; the second stands beside the log and has to be
         // removed separately before the next case.
         std::filesystem::create_symlink(p + ".x", p);
         std::filesystem::create_symlink(p, p + ".x");
       },
       "a symbolic link loop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removal takes a link itself and not what it points to, so /dev/null stays. A name that is
    // not there is no error.
    std::filesystem::remove(log + ".x");
    std::filesystem::remove_all(log);
    c.make(log);
    const View v = Show({});
    // The empty table is still printed; the failure shows in the exit code and on the error
    // stream.
    EXPECT_EQ(v.code, 1);
    EXPECT_EQ(v.err, "nodetool: " + log + ": " + c.said + "; not read\n");
    EXPECT_EQ(v.out, "TIME  NODE  USER  NAME  DIAL  SECS  OUTCOME  DETAIL\n(no runs)\n");
  }
  std::filesystem::remove(log + ".x");
  std::filesystem::remove_all(log);
  const View none = Show({});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.err, "nodetool: no log at " + log + " yet (the door makes it at its first run)\n");
  // A damaged rotated file is named; the rest is shown.
  Write("torniq.log", RunLine("2026-12-22T10:00:00+01:00", 1, "quit"));
  // Forty bytes do not reach the end of the gzip data. The damage costs only this file's runs: the
  // one in the plain log is still shown, though the code is 1.
  Write("torniq.log.1.gz", Gzip(kLog).substr(0, 40));
  const View cut = Show({});
  EXPECT_EQ(cut.code, 1);
  EXPECT_THAT(cut.err, HasSubstr(log + ".1.gz: its gzip data ends early")) << cut.err;
  EXPECT_THAT(cut.out, HasSubstr("quit"));
}

TEST(LogViewOptionsTest, OptionsThatAreRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* said;  // a part of the message
  };
  // 22.12.2026 has the ten characters of a date, so its shape and not its length gives it away; 30
  // February is a day mktime would turn into 2 March; +1 is not a six-character offset. Of two
  // plain arguments the first is accepted and the message names the second.
  const Case cases[] = {
      {{"--since", "22.12.2026"}, "--since takes a date as YYYY-MM-DD"},
      {{"--since", "2026-02-30"}, "--since takes"},
      {{"--since", "2026-12-22 25:00"}, "--since takes"},
      {{"--since", "2026-12-22 10:00+1"}, "--since takes"},
      {{"--hours", "0"}, "--hours takes a count of hours"},
      {{"--hours", "x"}, "--hours takes"},
      {{"--user", "x"}, "--user takes a user number"},
      {{"--node", "-1"}, "--node takes a node number"},
      {{"--user"}, "--user needs a value"},
      {{"--dial", ""}, "--dial takes"},
      {{"--outcome", "limits"},
       "--outcome takes one of verified, excluded, service, limit, no-answer, wrong-password, "
       "quit, carrier-lost, not-written, unknown, signal, host-error, link-lost, dialling; not "
       "\"limits\""},
      {{"--colour"}, "log does not take \"--colour\""},
      {{"a", "b"}, "log does not take \"b\""},
      {{"--last", "-1"}, "--last takes a count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    LogViewOptions o;
    std::string error;
    EXPECT_FALSE(ParseLogViewOptions(c.args, &o, &error));
    EXPECT_THAT(error, HasSubstr(c.said)) << error;
  }
}

// The program: the words on a refused --outcome, JSON that jq types, and a
// FIFO as the log that hangs nothing.
TEST(LogViewProgramTest, RefusalsJsonAndAFifo) {
  const std::string nodetool = TORNIQ_BINARY_DIR "/nodetool/nodetool";
  const test_kit::TempDir temp("nodelog");
  const std::string dir = temp.str();
  std::string error;
  ASSERT_TRUE(WriteSampleNode(dir, NodeSettings{}, &error)) << error;
  // Gives the exit code, or -1 when the shell was ended by a signal. In a pipeline, timeout covers
  // the first command only, and the code is that of the last, which is jq in the JSON check.
  auto run = [&](const std::string& command, std::string* out) {
    out->clear();
    FILE* p = ::popen(("timeout 20 " + command + " 2>&1").c_str(), "r");
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out->append(buf, n);
    const int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string out;
  EXPECT_EQ(run(nodetool + " log " + dir + " --outcome bogus", &out), 2);
  EXPECT_THAT(out,
              HasSubstr("--outcome takes one of verified, excluded, service, limit, no-answer"))
      << out;

  std::ofstream(dir + "/torniq.log")
      << "time=2026-12-22T10:01:00+01:00 node=01 user=007 name=A phone=612-555-0142 "
         "dial=015550142 outcome=no-answer tries=04 seconds=180\n";
  if (std::system("jq --version >/dev/null 2>&1") == 0) {
    EXPECT_EQ(
        run(nodetool + " log " + dir +
                " --json | jq -r '.[] | [.node, .user, .tries, .dial] | map(type) | join(\" \")'",
            &out),
        0);
    // 015550142 must stay a string or its leading zero would be lost, while 01, 007 and 04 become
    // numbers.
    EXPECT_EQ(out, "number number number string\n");
  }

  // The plain log has to go first, as mkfifo fails on a name that exists. Nothing writes to this
  // FIFO, so an ordinary open for reading would wait for good.
  std::filesystem::remove(dir + "/torniq.log");
  ASSERT_EQ(::mkfifo((dir + "/torniq.log").c_str(), 0600), 0);
  EXPECT_EQ(run(nodetool + " log " + dir, &out), 1);  // 124: timeout ended a hang
  EXPECT_THAT(out, HasSubstr("torniq.log: a FIFO (named pipe); not read")) << out;
}

// The log is looked for where the door writes it: beside USER.SL2 in the
// DataPath of the node's CONFIG.SL2.
TEST(LogViewFindTest, TheLogIsFoundBesideTheNodesUserFile) {
  const test_kit::TempDir temp("nodelog");
  const std::string dir = temp.str();
  std::string error;
  // Without a CONFIG.SL2 the path comes back empty and the message names that file; the sample
  // node written next makes the same call succeed.
  EXPECT_EQ(FindRunLog(dir, {}, &error), "");
  EXPECT_THAT(error, HasSubstr("CONFIG.SL2"));
  ASSERT_TRUE(WriteSampleNode(dir, NodeSettings{}, &error)) << error;
  EXPECT_EQ(FindRunLog(dir, {}, &error), dir + "/torniq.log");
}

}  // namespace
}  // namespace torniq::nodetool
