/*
 * Feeds argument lists to ParseOptions as string vectors and checks the fields it fills, the exact
 * message it gives on a mistake, and how --help and --version cut the parse short. Cases of one
 * shape sit in tables, and a row gets a fresh Options and error string, so nothing carries over
 * from the row before. The last test compares the option names of the parser, the usage text and
 * the man page, and so reads the source tree under TORNIQ_SOURCE_DIR at run time.
 */
#include "doordrv/run/options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace torniq::doordrv {
namespace {

TEST(OptionsTest, SimulatedLineSettings) {
  Options o;
  std::string error;
  // --fast takes no value, so the parser must read --guard-ms after it as the next option. ASSERT
  // stops the test here, since the fields mean nothing after a failed parse.
  ASSERT_TRUE(ParseOptions({"-C",         "/node",         "--script", "s.txt",    "--number",
                            "5125550100", "--route",       "5551234",  "--busy",   "5552000",
                            "--unrouted", "busy",          "--rate",   "2400/ARQ", "--answer-after",
                            "0",          "--report",      "lost",     "--fast",   "--guard-ms",
                            "0",          "--key-wait-ms", "2",        "--",       "torniq",
                            "-x"},
                           &o, &error))
      << error;
  EXPECT_EQ(o.node_dir, "/node");
  EXPECT_EQ(o.caller, Options::CallerKind::kScript);
  EXPECT_EQ(o.sim.caller_number, "5125550100");
  // --route and --busy fill lists: one use gives one entry.
  EXPECT_EQ(o.sim.extra_numbers, std::vector<std::string>{"5551234"});
  EXPECT_EQ(o.sim.busy_numbers, std::vector<std::string>{"5552000"});
  EXPECT_TRUE(o.sim.unrouted_busy);
  EXPECT_EQ(o.sim.rate, "2400/ARQ");
  EXPECT_EQ(o.sim.answer_after_rings, 0);
  EXPECT_EQ(o.sim.report, ConnectReport::kLost);
  // Neither time is set by an option of its own here: 300 and 500 are what the parser leaves with
  // --fast on the line.
  EXPECT_EQ(o.sim.dial_ms, 300);
  EXPECT_EQ(o.sim.ring_ms, 500);
  // --guard-ms comes after --fast, and its own 0 must hold.
  EXPECT_EQ(o.sim.guard_ms, 0);
  EXPECT_EQ(o.driver.key_wait_ms, 2);
  // After -- nothing is read as an option, so -x reaches the door although it starts with a dash.
  EXPECT_EQ(o.door, (std::vector<std::string>{"torniq", "-x"}));
}

TEST(OptionsTest, CallersAndTheirCharset) {
  struct {
    std::vector<std::string> args;
    Options::CallerKind caller;
    // nullopt means --charset was not given, which must stay distinct from a charset that was
    // chosen.
    std::optional<Charset> charset;
    // The host as stored, not as typed: localhost:9000 must give 127.0.0.1.
    std::string web_host;
    int web_port;
  } cases[] = {
      {{"--", "d"}, Options::CallerKind::kTerminal, std::nullopt, "", 0},
      {{"--charset", "cp437", "--", "d"}, Options::CallerKind::kTerminal, Charset::kCp437, "", 0},
      {{"--telnet", "2323", "--charset", "utf8", "--", "d"},
       Options::CallerKind::kTelnet,
       Charset::kUtf8,
       "",
       0},
      {{"--web", "127.0.0.1:8025", "--", "d"},
       Options::CallerKind::kWeb,
       std::nullopt,
       "127.0.0.1",
       8025},
      {{"--web", "localhost:9000", "--", "d"},
       Options::CallerKind::kWeb,
       std::nullopt,
       "127.0.0.1",
       9000},
  };
  for (const auto& c : cases) {
    Options o;
    std::string error;
    ASSERT_TRUE(ParseOptions(c.args, &o, &error)) << error;
    // The label is the row's first argument, so a row here needs at least one. The two --web rows
    // share a label; their ports tell them apart.
    EXPECT_EQ(o.caller, c.caller) << c.args[0];
    EXPECT_EQ(o.charset, c.charset) << c.args[0];
    EXPECT_EQ(o.web_host, c.web_host) << c.args[0];
    EXPECT_EQ(o.web_port, c.web_port) << c.args[0];
  }
}

TEST(OptionsTest, CallerModemPlacesTheFirstCall) {
  Options o;
  std::string error;
  ASSERT_TRUE(ParseOptions({"--caller-modem", "modem", "--bbs-number", "5551000", "--", "torniq"},
                           &o, &error))
      << error;
  EXPECT_EQ(o.caller, Options::CallerKind::kModem);
  EXPECT_EQ(o.caller_modem, "modem");
  // --caller-modem sets this besides the kind of caller. The check on a default Options below
  // shows that it is false without the option.
  EXPECT_TRUE(o.sim.caller_dials);
  EXPECT_EQ(o.sim.bbs_number, "5551000");
  EXPECT_FALSE(Options{}.sim.caller_dials);
}

TEST(OptionsTest, MistakesAreNamed) {
  struct {
    std::vector<std::string> args;
    // The whole message, with the offending value in quotes: a change of wording in the parser
    // must be made here too. The --script and --telnet rows give both orders and expect the same
    // text.
    const char* error;
  } cases[] = {
      {{}, "no door program given (doordrv [options] -- PROGRAM [ARGS])"},
      {{"--"}, "no door program given (doordrv [options] -- PROGRAM [ARGS])"},
      {{"--frob", "--", "d"}, "unknown option \"--frob\""},
      {{"-C"}, "-C needs a value"},
      {{"--line", "isdn", "--", "d"}, "--line is sim or serial, not \"isdn\""},
      {{"--number", "555-0142", "--", "d"}, "--number needs digits, not \"555-0142\""},
      {{"--number", "5550142", "--", "d"},
       "--number needs ten digits (area code, exchange, line), not \"5550142\""},
      {{"--number", "16125550142", "--", "d"},
       "--number needs ten digits (area code, exchange, line), not \"16125550142\""},
      {{"--ring-ms", "-1", "--", "d"}, "--ring-ms needs a whole number of 0 or more, not \"-1\""},
      {{"--report", "kept", "--", "d"}, "--report is held or lost, not \"kept\""},
      {{"--unrouted", "ring", "--", "d"}, "--unrouted is busy or no-answer, not \"ring\""},
      {{"--line", "serial", "--", "d"}, "--line serial needs --device PATH"},
      {{"-C", "/node", "torniq"},
       "\"torniq\" is not an option; the door and its arguments follow --: doordrv [options] -- "
       "torniq"},
      {{"--fast", "/usr/bin/torniq", "-x"},
       "\"/usr/bin/torniq\" is not an option; the door and its arguments follow --: doordrv "
       "[options] -- /usr/bin/torniq"},
      {{"--script", "s.txt", "--telnet", "2323", "--", "d"},
       "--script and --telnet conflict: the caller is a script or a telnet client, not both"},
      {{"--telnet", "2323", "--script", "s.txt", "--", "d"},
       "--script and --telnet conflict: the caller is a script or a telnet client, not both"},
      {{"--web", "127.0.0.1:8025", "--telnet", "2323", "--", "d"},
       "--telnet and --web conflict: the line has one caller, not both"},
      {{"--caller-modem", "m", "--script", "s.txt", "--", "d"},
       "--script and --caller-modem conflict: the line has one caller, not both"},
      {{"--charset", "latin1", "--", "d"}, "--charset is cp437 or utf8, not \"latin1\""},
      {{"--web", "8025", "--", "d"},
       "--web needs HOST:PORT with a port from 1 to 65535, not \"8025\""},
      {{"--web", "127.0.0.1:0", "--", "d"},
       "--web needs HOST:PORT with a port from 1 to 65535, not \"127.0.0.1:0\""},
      {{"--web", "0.0.0.0:8025", "--", "d"},
       "--web serves a loopback address only (127.0.0.1), not \"0.0.0.0\": the page carries "
       "the caller's password unencrypted"},
      {{"--web", "192.168.1.2:8025", "--", "d"},
       "--web serves a loopback address only (127.0.0.1), not \"192.168.1.2\": the page "
       "carries the caller's password unencrypted"},
      {{"--web", "127.0.0.1:8025", "--answer-after", "0", "--", "d"},
       "--web: the browser's modem answers by itself (--answer-after 1 or more)"},
      {{"--bbs-number", "555-0100", "--", "d"}, "--bbs-number needs digits, not \"555-0100\""},
      {{"--caller-modem"}, "--caller-modem needs a value"},
  };
  for (const auto& c : cases) {
    Options o;
    std::string error;
    // Labelled with the message, because the first row has no arguments and args[0] would not
    // exist.
    EXPECT_FALSE(ParseOptions(c.args, &o, &error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

// --help and --version answer whatever else is on the line, even a mistake
// after them or no door at all; before them, a mistake is still reported.
TEST(OptionsTest, HelpAndVersionStopTheParse) {
  struct {
    // Rows need a name of their own, as two of them start with --version.
    const char* name;
    std::vector<std::string> args;
    // The last row expects ok with both flags false: a --version after -- is left to the door.
    bool ok, help, version;
  } cases[] = {
      {"help alone", {"--help"}, true, true, false},
      {"short help", {"-h"}, true, true, false},
      {"version alone", {"--version"}, true, false, true},
      {"version before a mistake", {"--version", "--frob"}, true, false, true},
      {"help after options", {"-C", "/node", "--help"}, true, true, false},
      {"mistake before help", {"--frob", "--help"}, false, false, false},
      {"after -- it is the door's", {"--", "torniq", "--version"}, true, false, false},
  };
  for (const auto& c : cases) {
    Options o;
    std::string error;
    // The flags below are checked after a failed parse too: with --frob before --help the parse
    // ends at --frob, and help must still be false.
    EXPECT_EQ(ParseOptions(c.args, &o, &error), c.ok) << c.name << ": " << error;
    EXPECT_EQ(o.help, c.help) << c.name;
    EXPECT_EQ(o.version, c.version) << c.name;
  }
}

// The options man/doordrv.1 describes: the names on the tag lines
// (.B, .BI, .BR after .TP) of its OPTIONS section.
std::set<std::string> ManPageOptions() {
  // The macro must be a string literal, as it is joined to the path at compile time. A page that
  // cannot be opened gives an empty set, which shows up as a mismatch in the test below.
  std::ifstream in(TORNIQ_SOURCE_DIR "/man/doordrv.1");
  std::set<std::string> names;
  std::string line;
  bool in_options = false, tag = false;
  // The page writes a dash as \-, so --key-wait-ms stands there as \-\-key\-wait\-ms. Group 1 is
  // what may precede a name: the start of the line, a blank, a quote, or the P that ends a font
  // escape \fP. Group 2 is the name itself, long or a single letter.
  static const std::regex kName(R"((^|[ "P])(\\-\\-[a-z0-9\\-]*[a-z0-9]|\\-[A-Za-z])\b)");
  while (std::getline(in, line)) {
    // The heading must read exactly .SH OPTIONS; a different .SH line ends the section.
    if (line.rfind(".SH", 0) == 0) in_options = line == ".SH OPTIONS";
    if (!in_options) continue;
    // The prefix .B covers .BI and .BR as well. Names in running text are passed over, because tag
    // is true just for the line after .TP.
    if (tag && line.rfind(".B", 0) == 0) {
      // A tag line may hold several names, so the search goes on to the end of the line. Group 2
      // leaves out the character before the name, and \- is turned back into a plain dash.
      for (std::sregex_iterator m(line.begin(), line.end(), kName), end; m != end; ++m)
        names.insert(std::regex_replace((*m)[2].str(), std::regex(R"(\\-)"), "-"));
    }
    tag = line == ".TP";
  }
  return names;
}

// The parser's table, the usage made from it and the man page list the
// same options, so none can be added to one and forgotten in another.
TEST(OptionsTest, TheManPageAndTheUsageListEveryOptionOfTheParser) {
  const std::vector<std::string> table = OptionNames();
  // Sets compare without regard to order, and a name missing on either side fails. The vector is
  // kept for the loop below.
  const std::set<std::string> parsed(table.begin(), table.end());
  EXPECT_EQ(ManPageOptions(), parsed);
  // The characters required around a name keep a longer one from standing in for it: --web-root
  // does not count as --web.
  for (const std::string& name : table)
    EXPECT_THAT(Usage(), testing::ContainsRegex("[ \n]" + name + "[ ,\n]")) << name;
}

}  // namespace
}  // namespace torniq::doordrv
