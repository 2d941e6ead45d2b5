// nodetool log over a small log: the table, the filters, the summary per
// day, JSON, damaged lines skipped and named, and the log found beside the
// node's USER.SL2.
#include "tools/nodetool/run_log_view.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "tools/nodetool/node_files.h"

namespace torniq::nodetool {
namespace {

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

struct View {
  int code;
  std::string out, err;
};

// Runs the options through the real parser, then hands the log over as text, so no file is
// touched. A parse failure is recorded but does not stop the call.
View Show(const std::vector<std::string>& args) {
  LogViewOptions o;
  std::string error;
  EXPECT_TRUE(ParseLogViewOptions(args, &o, &error)) << error;
  std::ostringstream out, err;
  int code = ShowRunLog(o, ParseRunLog(kLog), out, err);
  return {code, out.str(), err.str()};
}

TEST(LogViewTest, TableOfTheLastRunsAlignedWithDamagedLinesNamed) {
  View v = Show({});
  EXPECT_EQ(v.code, 0);
  // Padding counts characters, not bytes: the second name is 2 characters in 3 bytes and gets 12
  // spaces, filling the same 14 columns as "ALICE CALLER" and its gap of two. The time loses its T
  // and its offset.
  EXPECT_EQ(v.out,
            "TIME                 NODE  USER  NAME          DIAL      SECS  OUTCOME   DETAIL\n"
            "2026-12-22 10:01:00  1     2     ALICE CALLER  15550142  71    verified  tries=1\n"
            "2026-12-22 11:00:00  2     3     B\xC3\x96            9115551   9     service   "
            "rule=n11\n"
            "2026-12-23 08:15:00  1     2     ALICE CALLER  15550142  12    limit     rule=user "
            "count=1 max=1\n");
  EXPECT_EQ(v.err,
            "nodetool: torniq.log line 3 is damaged; skipped\n"
            "nodetool: torniq.log line 6 is damaged; skipped\n");
}

TEST(LogViewTest, FiltersAndTheLastCount) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> outcomes;  // of the rows shown, in order
  };
  // Filters combine, so a row must pass both --user and --since. A --last of 0 means no limit
  // rather than no rows, and an outcome absent from the log is accepted and shows nothing.
  const Case cases[] = {
      {{"--since", "2026-12-23"}, {"limit"}},
      {{"--user", "3"}, {"service"}},
      {{"--outcome", "verified"}, {"verified"}},
      {{"--user", "2", "--since", "2026-12-22"}, {"verified", "limit"}},
      {{"--last", "1"}, {"limit"}},
      {{"--last", "0"}, {"verified", "service", "limit"}},
      {{"--outcome", "signal"}, {}},
  };
  for (const Case& c : cases) {
    // Reads two arguments, so every case must give at least an option and its value.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    View v = Show(c.args);
    std::vector<std::string> shown;
    std::istringstream lines(v.out);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
      // An empty result prints this placeholder below the header; it is not a run.
      if (line == "(no runs)") continue;
      for (const char* word : {"verified", "service", "limit"}) {
        // The two spaces on each side tie the word to a whole table cell, so the same word inside
        // a longer text does not count.
        if (line.find("  " + std::string(word) + "  ") != std::string::npos) shown.push_back(word);
      }
    }
    EXPECT_EQ(shown, c.outcomes);
  }
}

TEST(LogViewTest, SummaryPerDayAndJson) {
  // The outcome columns are in alphabetical order, not in order of appearance: verified comes
  // first in the log but last here.
  EXPECT_EQ(Show({"--summary"}).out,
            "DAY         limit  service  verified  total\n"
            "2026-12-22      0        1         1      2\n"
            "2026-12-23      1        0         0      1\n");
  // Unlike the table, the JSON leaves out an outcome with a count of zero, so the first day has no
  // "limit" key.
  EXPECT_EQ(Show({"--summary", "--json"}).out,
            "[\n  {\"day\": \"2026-12-22\", \"service\": 1, \"verified\": 1, \"total\": 2},\n"
            "  {\"day\": \"2026-12-23\", \"limit\": 1, \"total\": 1}\n]\n");
  // Node, user and seconds are numbers, while phone and dial stay strings. The time keeps its
  // offset here.
  EXPECT_EQ(Show({"--json", "--user", "3"}).out,
            "[\n  {\"time\": \"2026-12-22T11:00:00+01:00\", \"node\": 2, \"user\": 3, \"name\": "
            "\"B\xC3\x96\", \"phone\": \"612-911-5551\", \"dial\": \"9115551\", \"outcome\": "
            "\"service\", \"rule\": \"n11\", \"seconds\": 9}\n]\n");
  EXPECT_EQ(Show({"--json", "--outcome", "quit"}).out, "[]\n");
}

TEST(LogViewTest, OptionsThatAreRefused) {
  // Only the first element names its type; the loop deduces the list's type from it, and the bare
  // braces after it could not supply one.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--since", "22.12.2026"},
                                               {"--user", "x"},
                                               {"--user"},
                                               {"--colour"},
                                               {"a", "b"},
                                               {"--last", "-1"}}) {
    LogViewOptions o;
    std::string error;
    EXPECT_FALSE(ParseLogViewOptions(args, &o, &error)) << args[0];
    EXPECT_FALSE(error.empty());
  }
}

// The log is looked for where the door writes it: beside USER.SL2 in the
// DataPath of the node's CONFIG.SL2.
TEST(LogViewTest, TheLogIsFoundBesideTheNodesUserFile) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/nodelog.XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  std::string error;
  // The directory is still empty, so the lookup gives an empty path and an error naming the file
  // it needs.
  EXPECT_EQ(FindRunLog(dir, {}, &error), "");
  EXPECT_NE(error.find("CONFIG.SL2"), std::string::npos);
  ASSERT_TRUE(WriteSampleNode(dir, NodeSettings{}, &error)) << error;
  EXPECT_EQ(FindRunLog(dir, {}, &error), dir + "/torniq.log");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace torniq::nodetool
