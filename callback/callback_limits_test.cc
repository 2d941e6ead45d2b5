// The callback limits: limits.cfg as the door takes it, the quiet range and
// the 24-hour window at their edges, the counting over every node's lines,
// and whole runs that a limit stops before anything is dialled.
#include "callback/callback_limits.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/test_kit_test.h"
#include "callback/door_run_fixture_test.h"
#include "platform/dos_wrapper.h"

namespace torniq {
namespace {

using test_kit::HasSubstr;
using test_kit::Not;

// Checks the callback limits at three levels: parsing limits.cfg lines and testing minutes against
// a quiet range, counting callbacks in a log text, and running the whole door against a simulated
// modem. The run tests write limits.cfg and torniq.log before the door starts, script the caller's
// answers, then read back the screen, the driver calls and the appended log line. A refused run
// and a permitted one are told apart by the prompt they reach, since most of the scripts quit
// before any dialling.
constexpr auto npos = std::string::npos;

TEST(LimitsFileTest, EachLineAsTheDoorTakesIt) {
  struct Case {
    std::vector<Bytes> lines;
    int per_user, per_dial;
    int quiet_from, quiet_to;  // -1: none
    int per_bbs;
    std::size_t notes;
  };
  const Case cases[] = {
      {{"1"}, 1, 0, -1, -1, 0, 0},
      {{"", "2", ""}, 0, 2, -1, -1, 0, 0},
      {{" 3 ", "0", "22:00-06:30"}, 3, 0, 1320, 390, 0, 0},
      {{"0", "", "7:05-8:00"}, 0, 0, 425, 480, 0, 0},
      {{"two", "-1", "24:00-01:00"}, 0, 0, -1, -1, 0, 3},
      {{"1", "1", "10:00"}, 1, 1, -1, -1, 0, 1},
      {{"1", "1", "10:60-11:00"}, 1, 1, -1, -1, 0, 1},
      {{}, 0, 0, -1, -1, 0, 0},
      {{"0000002", "99999999999"}, 2, 100000, -1, -1, 0, 0},
      {{"", "", "", "12"}, 0, 0, -1, -1, 12, 0},
      {{"1", "2", "", "ten"}, 1, 2, -1, -1, 0, 1},
      // What a sysop may write that the door cannot take.
      {{"1 per day"}, 0, 0, -1, -1, 0, 1},
      {{"\xEF\xBB\xBF"
        "1"},
       0,
       0,
       -1,
       -1,
       0,
       1},
      {{"", "", "22:00 - 07:30"}, 0, 0, -1, -1, 0, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> notes;
    CallbackLimits limits = ParseLimits(c.lines, &notes);
    SCOPED_TRACE(c.lines.empty() ? "none" : c.lines[0]);
    EXPECT_TRUE(limits.present);
    EXPECT_EQ(limits.per_user, c.per_user);
    EXPECT_EQ(limits.per_dial, c.per_dial);
    EXPECT_EQ(limits.quiet.has_value(), c.quiet_from >= 0);
    if (limits.quiet) {
      EXPECT_EQ(limits.quiet->from, c.quiet_from);
      EXPECT_EQ(limits.quiet->to, c.quiet_to);
    }
    EXPECT_EQ(limits.per_bbs, c.per_bbs);
    EXPECT_EQ(notes.size(), c.notes);
    EXPECT_EQ(limits.ignored, c.notes > 0);
  }
}

// The start minute is quiet and the end minute is not. A range whose start is later than its end
// wraps over midnight, so 22:00-06:00 covers 23:59, 0 and 5:59 but neither 6:00 nor noon.
TEST(LimitsFileTest, QuietRangeEndsAndMidnight) {
  const QuietHours day{9 * 60, 17 * 60};
  const QuietHours night{22 * 60, 6 * 60};
  struct Case {
    const QuietHours& range;
    int minute;
    bool quiet;
  };
  const Case cases[] = {
      {day, 8 * 60 + 59, false},    {day, 9 * 60, true},
      {day, 16 * 60 + 59, true},    {day, 17 * 60, false},
      {night, 21 * 60 + 59, false}, {night, 22 * 60, true},
      {night, 23 * 60 + 59, true},  {night, 0, true},
      {night, 5 * 60 + 59, true},   {night, 6 * 60, false},
      {night, 12 * 60, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InQuietHours(c.range, c.minute), c.quiet) << c.minute;
  }
  // Equal ends make an empty range, not a whole day: even minute 600 itself is not quiet.
  EXPECT_FALSE(InQuietHours(QuietHours{600, 600}, 600));
}

TEST(CountCallbacksTest, TheWindowsEdgeEveryNodeAndDamagedLines) {
  // Now: 22 December 2026, 10:00:00 at +01:00, that is 09:00:00 UTC.
  const int64_t now = *LogTimeUtc("2026-12-22T10:00:00+01:00");
  EXPECT_EQ(*LogTimeUtc("2026-12-22T09:00:00+00:00"), now);
  EXPECT_EQ(*LogTimeUtc("2026-12-22T03:30:00-05:30"), now);
  const std::string log =
      // 23 h 59 min 59 s before: counts, on node 1 and node 2.
      "time=2026-12-21T10:00:01+01:00 node=1 user=7 dial=15550142 outcome=verified tries=1\n"
      "time=2026-12-21T09:00:01+00:00 node=2 user=7 dial=15559999 outcome=no-answer tries=4\n"
      // exactly 24 hours before: no longer in the window.
      "time=2026-12-21T10:00:00+01:00 node=3 user=7 dial=15550142 outcome=verified tries=1\n"
      // nothing dialled: no callback.
      "time=2026-12-22T09:59:00+01:00 node=1 user=7 dial=15550142 outcome=quit step=hangup-notice\n"
      "time=2026-12-22T09:59:00+01:00 node=1 user=7 dial=15550142 outcome=excluded entry=1 "
      "tries=0\n"
      // damaged: skipped and counted.
      "time=2026-12-22T09:59:00+01:00 node=1 user=7 dial=\"15550142 outcome=verified tries=1\n"
      "garbage\n"
      "time=yesterday node=1 user=7 dial=15550142 outcome=verified tries=1\n"
      "\n"
      // another user to the same number, from node 4, with CR LF.
      "time=2026-12-22T09:00:00+01:00 node=4 user=8 dial=15550142 outcome=wrong-password "
      "passwords=3 tries=2\r\n"
      // a torn last line without its LF.
      "time=2026-12-22T09:30:00+01:00 node=5 user=7 dial=1555";
  CallbackCounts counts = CountCallbacks(log, "7", "6125550142", "15550142", now);
  EXPECT_EQ(counts.user, 2);
  EXPECT_EQ(counts.number, 2);
  EXPECT_EQ(counts.bbs, 3);
  EXPECT_EQ(counts.damaged, 3);
}

// Lines with the number field: the dialling line is the callback, the
// run's end line is not, and the number is what matches, whatever form was
// dialled; old lines beside them still count by their dial string.
TEST(CountCallbacksTest, DiallingLinesCountByTheNumber) {
  const int64_t now = *LogTimeUtc("2026-12-22T10:00:00+01:00");
  const std::string log =
      // One callback in the local form: its dialling line and its end.
      "time=2026-12-22T08:00:00+01:00 node=1 user=7 dial=5550142 number=6125550142 "
      "outcome=dialling\n"
      "time=2026-12-22T08:01:10+01:00 node=1 user=7 dial=5550142 number=6125550142 "
      "outcome=verified tries=1 seconds=70\n"
      // The same number in the long-distance form, by another user.
      "time=2026-12-22T09:00:00+01:00 node=2 user=8 dial=16125550142 number=6125550142 "
      "outcome=dialling\n"
      // A run that never dialled.
      "time=2026-12-22T09:10:00+01:00 node=2 user=7 dial=5550142 number=6125550142 "
      "outcome=quit step=hangup-notice seconds=20\n"
      // Another number.
      "time=2026-12-22T09:20:00+01:00 node=3 user=9 dial=15550199 number=6125550199 "
      "outcome=dialling\n"
      // An old line, to the dial string this run dials.
      "time=2026-12-22T07:00:00+01:00 node=4 user=9 dial=15550142 outcome=verified tries=1\n";
  CallbackCounts counts = CountCallbacks(log, "7", "6125550142", "15550142", now);
  EXPECT_EQ(counts.user, 1);
  EXPECT_EQ(counts.number, 3);
  EXPECT_EQ(counts.bbs, 4);
  EXPECT_EQ(counts.damaged, 0);
}

// ---- whole runs -------------------------------------------------------------

fixture::Node LimitedNode() {
  fixture::Node node;
  node.users.records[0].phone_number = "612-234-5678";
  node.users.records[0].password_hash = kSecretHash;
  node.config.node_count = 2;
  return node;
}

const std::string kLimitScreen =
    "\r\n  TORNIQ cannot call you back right now.\r\n\r\nPlease try again later.\r\n\r\n";

TEST(LimitRunTest, ALimitStopsTheRunBeforeAnyDial) {
  // The fixture's clock: 22 December 2026, 10:00 local, +01:00.
  const std::string mine_earlier =
      "time=2026-12-22T08:00:00+01:00 node=2 user=1 dial=15559999 outcome=verified tries=1\n";
  const std::string to_the_number =
      "time=2026-12-21T10:30:00+01:00 node=2 user=5 dial=12345678 outcome=no-answer tries=4\n";
  const std::string a_day_ago =
      "time=2026-12-21T09:59:00+01:00 node=2 user=1 dial=12345678 outcome=verified tries=1\n";
  struct Case {
    const char* name;
    std::string limits;  // "": no limits.cfg
    std::string log;
    const char* outcome;  // nullptr: dialled
  };
  const Case cases[] = {
      {"one callback a user, one had", "1\r\n", mine_earlier,
       "outcome=limit rule=user count=1 max=1"},
      {"two a user, one had", "2\r\n", mine_earlier, nullptr},
      {"one a number, another user's from another node", "0\r\n1\r\n", to_the_number,
       "outcome=limit rule=dial count=1 max=1"},
      {"the only callback more than 24 hours ago", "1\r\n1\r\n", a_day_ago, nullptr},
      {"quiet hours now", "\r\n\r\n09:30-10:30\r\n", "", "outcome=limit rule=quiet"},
      {"quiet hours across midnight", "\n\n22:00-10:30\n", "", "outcome=limit rule=quiet"},
      {"quiet hours ended at ten", "\r\n\r\n22:00-10:00\r\n", "", nullptr},
      {"no limits.cfg, a full log", "", mine_earlier + to_the_number, nullptr},
      {"1Ah ends the file",
       "\x1A"
       "1\r\n",
       mine_earlier, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnRun run(LimitedNode());
    if (!c.limits.empty()) run.p.WriteFile("limits.cfg", c.limits);
    if (!c.log.empty()) run.p.WriteFile("torniq.log", c.log);
    ThroughTheDialForm(run.modem);
    if (c.outcome != nullptr) {
      run.modem.WhenSent(kPressReturn, "\r");
    } else {
      run.modem.WhenSent(kContinueQuit, "q");
    }
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.modem.AllStepsDone());
    EXPECT_TRUE(run.modem.dial_lines.empty());
    EXPECT_EQ(run.p.driver.Count(3), 0);
    const std::string log = run.p.ReadFile("torniq.log");
    ASSERT_TRUE(log.starts_with(c.log));
    const std::string line = log.substr(c.log.size());
    if (c.outcome == nullptr) {
      EXPECT_THAT(run.modem.to_person, HasSubstr("about to hang up"));
      EXPECT_THAT(line, HasSubstr("outcome=quit step=hangup-notice")) << line;
      continue;
    }
    // The limit screen after the dial form, RETURN, the end; no word of
    // which rule.
    EXPECT_TRUE(run.modem.to_person.ends_with("Choose (1-3): " + kLimitScreen + kPressReturn +
                                              "\r\n" + kVersionLine))
        << run.modem.to_person;
    EXPECT_THAT(
        line, HasSubstr(" dial=12345678 number=6122345678 " + std::string(c.outcome) + " seconds="))
        << line;
    EXPECT_EQ(run.p.ReadFile("exclude.cfg"), "999\r\n");
  }
}

// The second callback of one user within 24 hours: the first verifies (its
// own line counts), the second is refused before any dial.
TEST(LimitRunTest, TheSecondCallbackOfAUserIsRefused) {
  OwnRun first(LimitedNode());
  first.p.WriteFile("torniq.cfg",
                    "100\r\n200\r\n30\r\n400\r\n500\r\n30\r\nATDT\r\n+++\r\nATH0\r\nFALSE\r\n");
  first.p.WriteFile("limits.cfg", "1\r\n");
  WholeWay(first.modem);
  EXPECT_EQ(first.Run(), 0);
  EXPECT_EQ(first.modem.dial_lines.size(), 1u);

  FakePlatform again;
  SimModem line{again.driver, again.clock};
  std::filesystem::copy(
      first.p.dir, again.dir,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  ThroughTheDialForm(line);
  line.WhenSent(kPressReturn, "\r");
  Door door(again.platform);
  EXPECT_EQ(door.Run(), 0);
  EXPECT_TRUE(line.AllStepsDone());
  EXPECT_TRUE(line.dial_lines.empty());
  const std::string log = again.ReadFile("torniq.log");
  EXPECT_THAT(log, HasSubstr(" outcome=verified tries=1 ")) << log;
  EXPECT_THAT(log, HasSubstr(" outcome=limit rule=user count=1 max=1 ")) << log;
}

// A second run on a copy of the first run's node directory: what the
// first left in the log counts for the second.
struct NextRun {
  explicit NextRun(const FakePlatform& before) {
    std::filesystem::copy(before.dir, p.dir,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
  }
  int Run() {
    Door door(p.platform);
    return door.Run();
  }
  FakePlatform p;
  SimModem modem{p.driver, p.clock};
};

// A number the caller confirms once; the three forms dial three strings.
fixture::Node ConfirmedNode() {
  fixture::Node node = LimitedNode();
  node.users.records[0].phone_number = "612-555-0142";
  return node;
}

void ThroughForm(SimModem& modem, const char* form) {
  PastTheTitle(modem);
  modem.WhenSent(kConfirmPrompt, "c");
  modem.WhenSent(kDialPrompt, form);
}

// One callback to a number, in any form: the next in every other form is
// refused by the limit of one a number.
TEST(LimitRunTest, TheThreeFormsOfOneNumberShareOneCount) {
  const char* forms[] = {"1", "2", "3"};
  for (const char* first : forms) {
    OwnRun run(ConfirmedNode());
    run.p.WriteFile("limits.cfg", "0\r\n1\r\n");
    ThroughForm(run.modem, first);
    run.modem.WhenSent(kContinueQuit, "c");
    run.modem.WhenSent(kPasswordPrompt, "secret\r");
    ASSERT_EQ(run.Run(), 0);
    ASSERT_EQ(run.modem.dial_lines.size(), 1u) << first;
    for (const char* second : forms) {
      if (second == first) continue;
      SCOPED_TRACE(std::string(first) + " then " + second);
      NextRun again(run.p);
      ThroughForm(again.modem, second);
      again.modem.WhenSent(kPressReturn, "\r");
      EXPECT_EQ(again.Run(), 0);
      EXPECT_TRUE(again.modem.dial_lines.empty());
      const std::string log = again.p.ReadFile("torniq.log");
      EXPECT_THAT(log, HasSubstr(" number=6125550142 outcome=limit rule=dial count=1 max=1 "))
          << log;
    }
  }
}

// gzip of a whole file, as logrotate's compress leaves a rotated log.
std::string Gzipped(const std::string& bytes) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The log rotated after a callback, as logrotate leaves it in create mode
// (a new empty torniq.log), plain or compressed: the callback still counts.
TEST(LimitRunTest, ARotationResetsNoCount) {
  struct Case {
    const char* name;
    std::function<void(FakePlatform&)> rotate;
  };
  const Case cases[] = {
      {"torniq.log.1",
       [](FakePlatform& p) {
         std::filesystem::rename(p.Path("torniq.log"), p.Path("torniq.log.1"));
         p.WriteFile("torniq.log", "");
       }},
      {"torniq.log.1 empty, torniq.log.2.gz",
       [](FakePlatform& p) {
         p.WriteFile("torniq.log.2.gz", Gzipped(p.ReadFile("torniq.log")));
         std::filesystem::remove(p.Path("torniq.log"));
         p.WriteFile("torniq.log.1", "");
         p.WriteFile("torniq.log", "");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnRun run(ConfirmedNode());
    run.p.WriteFile("torniq.cfg",
                    "100\r\n200\r\n30\r\n400\r\n500\r\n30\r\nATDT\r\n+++\r\nATH0\r\nFALSE\r\n");
    run.p.WriteFile("limits.cfg", "1\r\n");
    WholeWay(run.modem);
    ASSERT_EQ(run.Run(), 0);
    NextRun again(run.p);
    c.rotate(again.p);
    ThroughTheDialForm(again.modem);
    again.modem.WhenSent(kPressReturn, "\r");
    EXPECT_EQ(again.Run(), 0);
    EXPECT_TRUE(again.modem.dial_lines.empty());
    EXPECT_THAT(again.p.ReadFile("torniq.log"),
                HasSubstr(" outcome=limit rule=user count=1 max=1 "))
        << again.p.ReadFile("torniq.log");
  }
}

// Another node takes the last callback while this caller reads the hang-up
// notice: the count just before the dial stops him, after the notice and
// before anything is dialled; the first look had let him through.
TEST(LimitRunTest, ACallbackTakenMeanwhileStopsTheRunBeforeTheDial) {
  OwnRun run(ConfirmedNode());
  run.p.WriteFile("limits.cfg", "0\r\n1\r\n");
  UpToTheCallback(run.modem);
  run.modem.WhenSent(kPressReturn, "\r");
  auto written = std::make_shared<bool>(false);
  AfterEachCall(run.p.driver, [&run, written](FakeDriver&, DriverCall&) {
    if (*written || run.modem.to_person.find(kContinueQuit) == npos) return;
    *written = true;
    run.p.WriteFile("torniq.log",
                    "time=2026-12-22T10:00:00+01:00 node=2 user=9 dial=16125550142 "
                    "number=6125550142 outcome=dialling\n");
  });
  EXPECT_EQ(run.Run(), 0);
  EXPECT_TRUE(run.modem.AllStepsDone());
  EXPECT_TRUE(run.modem.dial_lines.empty());
  EXPECT_EQ(run.p.driver.Count(3), 0);
  EXPECT_TRUE(run.modem.to_person.ends_with(kLimitScreen + kPressReturn + "\r\n" + kVersionLine))
      << run.modem.to_person;
  const std::string log = run.p.ReadFile("torniq.log");
  EXPECT_THAT(log, HasSubstr(" outcome=limit rule=dial count=1 max=1 ")) << log;
  EXPECT_THAT(log, Not(HasSubstr("node=1 user=1 dial")));
  EXPECT_EQ(log.find(" outcome=dialling", log.find('\n')), npos) << log;
}

// A line far longer than any the door writes is skipped as damaged, never
// taken for a callback, however it begins and ends; the lines around it
// still count.
TEST(LimitRunTest, AnOverlongLineCountsNothing) {
  for (int limit : {1, 2}) {
    SCOPED_TRACE(limit);
    OwnRun run(ConfirmedNode());
    run.p.WriteFile("limits.cfg", std::to_string(limit) + "\r\n");
    const std::string dialling =
        "time=2026-12-22T08:00:00+01:00 node=2 user=1 dial=15550142 number=6125550142 "
        "outcome=dialling";
    std::string padding;
    for (int i = 0; i < 4000; ++i) padding += " k=v";
    run.p.WriteFile("torniq.log", "time=2026-12-22T07:00:00+01:00 node=3 user=1" + padding +
                                      " dial=15550142 tries=1\n" + dialling + "\n");
    run.modem.options().answer_dial = 0;
    if (limit == 1) {
      ThroughTheDialForm(run.modem);
      run.modem.WhenSent(kPressReturn, "\r");
    } else {
      UpToTheCallback(run.modem);
    }
    EXPECT_EQ(run.Run(), 0);
    // One callback counted (the dialling line), not two.
    EXPECT_EQ(run.modem.dial_lines.empty(), limit == 1);
    if (limit == 1) {
      EXPECT_THAT(run.p.ReadFile("torniq.log"),
                  HasSubstr(" outcome=limit rule=user count=1 max=1 "));
    }
  }
}

// Line 4: the whole BBS's callbacks, whoever and whatever number.
TEST(LimitRunTest, TheWholeBbsLimitCountsEveryCallback) {
  OwnRun run(ConfirmedNode());
  run.p.WriteFile("limits.cfg", "\r\n\r\n\r\n2\r\n");
  run.p.WriteFile("torniq.log",
                  "time=2026-12-22T08:00:00+01:00 node=2 user=5 dial=15550199 number=6125550199 "
                  "outcome=dialling\n"
                  "time=2026-12-22T09:00:00+01:00 node=3 user=6 dial=15550111 outcome=verified "
                  "tries=1\n");
  ThroughTheDialForm(run.modem);
  run.modem.WhenSent(kPressReturn, "\r");
  EXPECT_EQ(run.Run(), 0);
  EXPECT_TRUE(run.modem.dial_lines.empty());
  EXPECT_THAT(run.p.ReadFile("torniq.log"), HasSubstr(" outcome=limit rule=bbs count=2 max=2 "))
      << run.p.ReadFile("torniq.log");
}

// A limits.cfg the door cannot take, whole or in part: the callback goes
// ahead as without the limits, and the sysop is told on the console, on the
// run's line (limits=ignored) and in the system log at warning.
TEST(LimitRunTest, ADamagedLimitsFileFailsOpenAndSaysSo) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(FakePlatform&)> make;
    const char* console;
  };
  const Case cases[] = {
      {"a word", [](FakePlatform& p) { p.WriteFile("limits.cfg", "two\r\n"); },
       "limits.cfg line 1 \"two\" is not a whole number: no limit."},
      {"words after the number",
       [](FakePlatform& p) { p.WriteFile("limits.cfg", "1 per day\r\n"); },
       "limits.cfg line 1 \"1 per day\" is not a whole number: no limit."},
      {"blanks in the quiet hours",
       [](FakePlatform& p) { p.WriteFile("limits.cfg", "\r\n\r\n22:00 - 07:30\r\n"); },
       "limits.cfg line 3 \"22:00 - 07:30\" is not HH:MM-HH:MM: no quiet hours."},
      {"a UTF-8 byte order mark",
       [](FakePlatform& p) {
         p.WriteFile("limits.cfg",
                     "\xEF\xBB\xBF"
                     "1\r\n");
       },
       "limits.cfg line 1 \"<EF><BB><BF>1\" is not a whole number: no limit."},
      {"a directory", [](FakePlatform& p) { fs::create_directory(p.Path("limits.cfg")); },
       "limits.cfg cannot be read (DOS error 5): no callback limits this run."},
      {"a link to nothing",
       [](FakePlatform& p) { fs::create_symlink(p.Path("nowhere.cfg"), p.Path("limits.cfg")); },
       "limits.cfg cannot be read (DOS error 3): no callback limits this run."},
      {"a read that fails part-way",
       [](FakePlatform& p) {
         // The value, then more blanks than the first read takes; the
         // second read fails (below).
         p.WriteFile("limits.cfg", "1" + std::string(kLimitsBytes, ' ') + "\r\n");
       },
       "limits.cfg could not be read to its end: no callback limits this run."},
  };
  // The second read of limits.cfg fails.
  class SecondReadFails : public DosWrapper {
   public:
    explicit SecondReadFails(FakeDos& dos) : DosWrapper(dos), dos_(dos) {}
    uint16_t Open(std::string_view path, uint8_t mode, uint16_t* handle) override {
      if (path == "limits.cfg") {
        dos_.faults.Fail(FaultSwitch::Op::kRead, dos_.faults.calls(FaultSwitch::Op::kRead) + 2, 31);
      }
      return DosWrapper::Open(path, mode, handle);
    }

   private:
    FakeDos& dos_;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnRun run(ConfirmedNode());
    // A callback in the window that any limit of one would count.
    run.p.WriteFile("torniq.log",
                    "time=2026-12-22T08:00:00+01:00 node=2 user=1 dial=15550142 "
                    "number=6125550142 outcome=dialling\n");
    c.make(run.p);
    run.modem.options().answer_dial = 0;
    UpToTheCallback(run.modem);
    SecondReadFails dos(run.p.dos);
    Platform platform{dos, run.p.bios, run.p.console, run.p.probes, &run.p.system_log};
    const bool part_way = std::string_view(c.name) == "a read that fails part-way";
    EXPECT_EQ(part_way ? run.RunOn(platform) : run.Run(), 0);
    EXPECT_EQ(run.modem.dial_lines.size(), 4u);
    EXPECT_THAT(run.p.console.log, HasSubstr(std::string(c.console) + "\r\n")) << run.p.console.log;
    const std::string log = run.p.ReadFile("torniq.log");
    EXPECT_THAT(log, HasSubstr(" outcome=no-answer tries=4 limits=ignored seconds=")) << log;
    ASSERT_EQ(run.p.system_log.severities.size(), 1u);
    EXPECT_EQ(run.p.system_log.severities[0], LogSeverity::kWarning);
    EXPECT_THAT(run.p.system_log.lines[0], HasSubstr(" limits=ignored "));
  }
}

// An empty dial command would dial nothing and wait four windows for
// nobody: a host error at once, nothing dialled, nothing counted.
TEST(LimitRunTest, AnEmptyDialCommandIsAHostErrorAndCountsNothing) {
  for (const char* command : {"", "   "}) {
    SCOPED_TRACE(std::string("\"") + command + "\"");
    OwnRun run(ConfirmedNode());
    run.p.WriteFile("torniq.cfg", std::string("100\r\n200\r\n30\r\n400\r\n500\r\n30\r\n") +
                                      command + "\r\n+++\r\nATH0\r\nTRUE\r\n");
    run.p.WriteFile("limits.cfg", "1\r\n");
    UpToTheCallback(run.modem);
    EXPECT_EQ(run.Run(), 2);
    EXPECT_TRUE(run.modem.dial_lines.empty());
    EXPECT_THAT(
        run.p.console.log,
        HasSubstr("torniq.cfg line 7, the dial command, is empty: no callback is placed.\r\n"))
        << run.p.console.log;
    const std::string log = run.p.ReadFile("torniq.log");
    EXPECT_THAT(log, Not(HasSubstr("outcome=dialling"))) << log;
    EXPECT_THAT(log, HasSubstr(" outcome=host-error code=2 step=callback seconds=")) << log;
    EXPECT_THAT(log, Not(HasSubstr("tries="))) << log;
  }
}

// Opens of torniq.log for reading fail with `code`.
class UnreadableLogDos : public DosWrapper {
 public:
  using DosWrapper::DosWrapper;
  uint16_t Open(std::string_view path, uint8_t mode, uint16_t* handle) override {
    // Only opening the log for reading fails; other modes and files pass through to the wrapped
    // Dos.
    if (path.ends_with("torniq.log") && mode == open_mode::kRead) return 5;
    return DosWrapper::Open(path, mode, handle);
  }
};

// A log that cannot be read lets the callback go ahead, with a line on the
// local console; a damaged line in a readable log is skipped.
TEST(LimitRunTest, AnUnreadableLogFailsOpen) {
  for (bool readable : {false, true}) {
    SCOPED_TRACE(readable);
    OwnRun run(LimitedNode());
    run.p.WriteFile("limits.cfg", "1\r\n");
    run.p.WriteFile("torniq.log", "time=2026-12-22T08:00:00+01:00 user=1 tries=1 dial=\"\n");
    run.modem.options().answer_dial = 0;
    UpToTheCallback(run.modem);
    UnreadableLogDos dos(run.p.dos);
    Platform platform{dos, run.p.bios, run.p.console, run.p.probes, &run.p.system_log};
    EXPECT_EQ(readable ? run.Run() : run.RunOn(platform), 0);
    EXPECT_FALSE(run.modem.dial_lines.empty());
    EXPECT_EQ(run.p.console.log.find(
                  "torniq.log: not opened (DOS error 5): its callbacks are not counted.") != npos,
              !readable);
  }
}

}  // namespace
}  // namespace torniq
