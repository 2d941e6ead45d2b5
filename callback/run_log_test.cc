// The verification log: the line's form, the line of every end of a run,
// and the log's own failures (read-only, a full disk), which never change
// the run.
#include "callback/run_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/test_kit_test.h"
#include "callback/door_run_fixture_test.h"
#include "callback/logfmt.h"
#include "platform/dos_wrapper.h"
#include "platform/signal_end.h"

namespace torniq {
namespace {

using test_kit::HasSubstr;
using test_kit::Not;

constexpr auto npos = std::string::npos;

TEST(RunLogLineTest, EveryFieldInOrderWithNamesInUtf8) {
  RunLogEntry entry;
  entry.date = {2026, 12, 22};
  entry.time = {9, 5, 7, 99};
  entry.utc_offset_minutes = -330;
  entry.node = 3;
  entry.user = 12;
  entry.name = "J\x9A\x52GEN \"JJ\" O=K";  // 9Ah is U with diaeresis
  entry.phone = "612-555-0142";
  entry.dial = "15550142";
  entry.number = "6125550142";
  entry.outcome = {"excluded", {{"entry", "1555"}}};
  entry.seconds = 42;
  EXPECT_EQ(RunLogLine(entry),
            "time=2026-12-22T09:05:07-05:30 node=3 user=12 name=\"J\xC3\x9CRGEN \\\"JJ\\\" O=K\" "
            "phone=612-555-0142 dial=15550142 number=6125550142 outcome=excluded entry=1555 "
            "seconds=42");
  entry.dial = "";
  entry.outcome = {"quit", {{"step", "number"}}};
  entry.utc_offset_minutes = 60;
  EXPECT_THAT(RunLogLine(entry), HasSubstr("T09:05:07+01:00 "));
  EXPECT_THAT(RunLogLine(entry), HasSubstr(" dial=\"\" number=6125550142 outcome=quit step=number "
                                           "seconds=42"));
  // The line a run writes as it is about to dial: no seconds.
  entry.dial = "15550142";
  entry.outcome = {"dialling", {}};
  entry.seconds.reset();
  EXPECT_TRUE(RunLogLine(entry).ends_with(" dial=15550142 number=6125550142 outcome=dialling"));
}

// Beside the outcomes of whole runs (below): limits.cfg ignored makes any
// line a warning, and so is an outcome word this door does not know.
TEST(RunLogLineTest, IgnoredLimitsAndUnknownOutcomesAreWarnings) {
  EXPECT_EQ(SeverityOf({"verified", {{"tries", "1"}, {"limits", "ignored"}}}),
            LogSeverity::kWarning);
  EXPECT_EQ(SeverityOf({"excluded", {{"entry", "1"}, {"limits", "ignored"}}}),
            LogSeverity::kWarning);
  EXPECT_EQ(SeverityOf({"verified", {{"limits", "applied"}}}), LogSeverity::kInfo);
  EXPECT_EQ(SeverityOf({"write-unknown", {}}), LogSeverity::kWarning);
  EXPECT_EQ(SeverityOf({"plan", {{"rule", "type"}}}), LogSeverity::kNotice);
}

TEST(RunLogLineTest, SecondsAcrossMidnightMonthAndYear) {
  EXPECT_EQ(SecondsBetween({2026, 12, 31}, {23, 59, 30}, {2027, 1, 1}, {0, 0, 45}), 75);
  // 2028 is a leap year, so 29 February lies between the dates and the distance is two days.
  EXPECT_EQ(SecondsBetween({2028, 2, 28}, {12, 0, 0}, {2028, 3, 1}, {12, 0, 0}), 2 * 86400);
  EXPECT_EQ(SecondsBetween({2026, 5, 1}, {0, 0, 10}, {2026, 5, 1}, {0, 0, 0}), -10);
}

TEST(RunLogLineTest, TheLogStandsBesideUserSl2) {
  EXPECT_EQ(RunLogPath("USER.SL2"), "torniq.log");
  EXPECT_EQ(RunLogPath("D:\\BBS\\DATA\\USER.SL2"), "D:\\BBS\\DATA\\torniq.log");
  // No backslash is put in after the colon: D:torniq.log stays in the drive's current directory,
  // as D:USER.SL2 does, while D:\torniq.log would name the root.
  EXPECT_EQ(RunLogPath("D:USER.SL2"), "D:torniq.log");
  EXPECT_EQ(RunLogPath("data/USER.SL2"), "data/torniq.log");
}

// The bytes of each kind of value as written: what a logfmt reader would
// split or misread stands in quotes, with its quotes and backslashes
// escaped; a plain value stands as it is.
TEST(LogfmtTest, ValuesThatWouldBeMisreadAreQuoted) {
  struct Case {
    const char* value;
    const char* written;
  } cases[] = {
      {"ALICE", "ALICE"},
      {"15550142", "15550142"},
      {"A=B", "\"A=B\""},
      {"=", "\"=\""},
      {"A B", "\"A B\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\BBS", "\"C:\\\\BBS\""},
      {"\xC3\x84", "\xC3\x84"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogfmtValue(c.value), c.written) << c.value;
  }
  EXPECT_EQ(LogfmtLine({{"name", "A=B"}, {"user", "2"}}), "name=\"A=B\" user=2");
}

TEST(LogfmtTest, ReadsBackWhatItWritesAndRefusesDamagedLines) {
  LogFields fields{{"a", "1"}, {"name", "A \"B\" \\C"}, {"empty", ""}, {"e", "x=y"}};
  std::optional<LogFields> back = ParseLogfmt(LogfmtLine(fields));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, fields);
  // In order: no field at all (twice), no =, no key, a quote left open, a second word without =, a
  // quote inside a bare value, text after the closing quote, a tab between fields, a key outside
  // ASCII. The whole line is refused even where its first field is sound.
  for (const char* damaged : {"", "   ", "novalue", "=1", "a=\"open", "a=1 b", "a=x\"y", "a=\"x\"y",
                              "a=1\tb=2", "k\xC3\xA9=1"}) {
    SCOPED_TRACE(damaged);
    EXPECT_FALSE(ParseLogfmt(damaged).has_value());
  }
}

// ---- whole runs -------------------------------------------------------------

struct SetRequest : EndRequest {
  int signal = 0;
  int Signal() const override { return signal; }
};

// A caller named in code page 437, whose number is an ordinary one.
fixture::Node LoggedNode() {
  fixture::Node node;
  node.users.records[0].phone_number = "612-234-5678";
  node.users.records[0].password_hash = kSecretHash;
  const std::string name = "ANN \x8E";  // 8Eh is A with diaeresis
  node.users.records[0].poke[0] = static_cast<uint8_t>(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    node.users.records[0].poke[1 + i] = static_cast<uint8_t>(name[i]);
  }
  return node;
}

// The run's line after its time (the run's end on the virtual clock).
const std::string kLineAfterTime =
    " node=1 user=1 name=\"ANN \xC3\x84\" phone=612-234-5678 dial=12345678 number=6122345678 "
    "outcome=verified ";

// The run's end line: the fields from the name on, without the time and
// the seconds, which follow the virtual clock.  A run that dialled wrote
// its dialling line before it, which is checked here and left out.
std::string LoggedMiddle(std::string log) {
  EXPECT_TRUE(log.ends_with("\n"));
  const std::size_t first_end = log.find('\n');
  if (first_end != log.size() - 1) {
    const std::string first = log.substr(0, first_end);
    EXPECT_TRUE(first.ends_with(" outcome=dialling")) << first;
    EXPECT_THAT(first, Not(HasSubstr(" seconds="))) << first;
    log.erase(0, first_end + 1);
  }
  EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
  EXPECT_TRUE(log.starts_with("time=2026-12-22T10:0")) << log;
  std::size_t from = log.find(" node=");
  std::size_t to = log.rfind(" seconds=");
  if (from == npos || to == npos) return log;
  return log.substr(from + 1, to - from - 1);
}

// The system log's severity of each outcome: what the sysop must look into
// is a warning, a refusal a notice, the rest information.
const std::map<std::string, LogSeverity> kSeverities{
    {"verified", LogSeverity::kInfo},       {"no-answer", LogSeverity::kInfo},
    {"wrong-password", LogSeverity::kInfo}, {"quit", LogSeverity::kInfo},
    {"carrier-lost", LogSeverity::kInfo},   {"excluded", LogSeverity::kNotice},
    {"service", LogSeverity::kNotice},      {"limit", LogSeverity::kNotice},
    {"not-written", LogSeverity::kWarning}, {"signal", LogSeverity::kWarning},
    {"host-error", LogSeverity::kWarning},  {"link-lost", LogSeverity::kWarning},
};

TEST(RunLogRunTest, EveryEndHasItsLine) {
  struct Case {
    const char* name;
    std::function<void(OwnRun&, std::function<void(Platform&)>&)> setup;
    int code;
    const char* middle;  // from "dial=" on
  };
  const Case cases[] = {
      {"verified", [](OwnRun& r, auto&) { WholeWay(r.modem); }, 0,
       "dial=12345678 number=6122345678 outcome=verified tries=1"},
      {"excluded, with the entry that matched",
       [](OwnRun& r, auto&) {
         r.p.WriteFile("exclude.cfg", "999\r\n1234\r\n");
         ThroughTheDialForm(r.modem);
         r.modem.WhenSent(kPressReturn, "\r");
       },
       0, "dial=12345678 number=6122345678 outcome=excluded entry=1234"},
      {"a service number",
       [](OwnRun& r, auto&) {
         PastTheTitle(r.modem);
         r.modem.WhenSent(kConfirmPrompt, "c");
         r.modem.WhenSent(kDialPrompt, "3");
         r.p.WriteFile("exclude.cfg", "999\r\n");
         r.modem.WhenSent(kPressReturn, "\r");
       },
       0, nullptr},  // filled in below: the number needs its own record
      {"no answer after four windows",
       [](OwnRun& r, auto&) {
         r.modem.options().answer_dial = 0;
         UpToTheCallback(r.modem);
       },
       0, "dial=12345678 number=6122345678 outcome=no-answer tries=4"},
      {"three wrong passwords",
       [](OwnRun& r, auto&) {
         UpToTheCallback(r.modem);
         r.modem.WhenSent(kPasswordPrompt, "one\r");
         r.modem.WhenSent(kPasswordPrompt, "two\r");
         r.modem.WhenSent(kPasswordPrompt, "three\r");
       },
       0, "dial=12345678 number=6122345678 outcome=wrong-password passwords=3 tries=1"},
      {"quit at the confirmation",
       [](OwnRun& r, auto&) {
         PastTheTitle(r.modem);
         r.modem.WhenSent(kConfirmPrompt, "q");
       },
       0, "dial=\"\" number=6122345678 outcome=quit step=number"},
      {"quit at the hang-up notice",
       [](OwnRun& r, auto&) {
         PastTheTitle(r.modem);
         r.modem.WhenSent(kConfirmPrompt, "c");
         r.modem.WhenSent(kDialPrompt, "1");
         r.modem.WhenSent(kContinueQuit, "q");
       },
       0, "dial=16122345678 number=6122345678 outcome=quit step=hangup-notice"},
      {"carrier lost at the title", [](OwnRun& r, auto&) { r.modem.DropWhenSent(kPressReturn); }, 0,
       "dial=\"\" number=6122345678 outcome=carrier-lost step=title"},
      {"carrier lost at the password",
       [](OwnRun& r, auto&) {
         UpToTheCallback(r.modem);
         r.modem.DropWhenSent(kPasswordPrompt);
       },
       0, "dial=12345678 number=6122345678 outcome=carrier-lost step=password tries=1"},
      {"record not written: the lock held by another node",
       [](OwnRun& r, auto&) {
         WholeWay(r.modem);
         auto held = std::make_shared<uint16_t>(0);
         AfterEachCall(r.p.driver, [&r, held](FakeDriver&, DriverCall&) {
           if (*held != 0 || r.modem.after_callback.find(kPasswordPrompt) == npos) return;
           ASSERT_EQ(r.p.files->Open("USER.SL2", 0x42, held.get()), 0);
           ASSERT_EQ(r.p.files->LockRegion(*held, 0, 0, 12), 0);
         });
       },
       0, "dial=12345678 number=6122345678 outcome=not-written tries=1"},
      {"record not written: its write fails",
       [](OwnRun& r, auto&) {
         WholeWay(r.modem);
         auto armed = std::make_shared<bool>(false);
         AfterEachCall(r.p.driver, [&r, armed](FakeDriver&, DriverCall&) {
           if (*armed || r.modem.after_callback.find(kPasswordPrompt) == npos) return;
           *armed = true;
           using Op = FaultSwitch::Op;
           r.p.dos.faults.Fail(Op::kWrite, r.p.dos.faults.calls(Op::kWrite) + 1, 31);
         });
       },
       2, "dial=12345678 number=6122345678 outcome=not-written code=2 tries=1"},
      {"a signal at the confirmation",
       [](OwnRun& r, auto& wrap) {
         PastTheTitle(r.modem);
         wrap = [&r](Platform& base) {
           auto request = std::make_shared<SetRequest>();
           auto dos = std::make_shared<SignalEndDos>(base.dos, *request);
           AfterEachCall(r.p.driver, [&r, request](FakeDriver&, DriverCall&) {
             if (r.modem.to_person.find(kConfirmPrompt) != npos) request->signal = SIGTERM;
           });
           Platform platform{*dos, base.bios, base.console, base.probes, base.system_log};
           Door door(platform);
           r.p.WriteFile("exit-code", std::to_string(door.Run()));
         };
       },
       143, "dial=\"\" number=6122345678 outcome=signal signal=15 step=number"},
      {"a host file error: exclude.cfg missing at the check",
       [](OwnRun& r, auto&) {
         std::filesystem::remove(r.p.Path("exclude.cfg"));
         ThroughTheDialForm(r.modem);
       },
       2, "dial=12345678 number=6122345678 outcome=host-error code=2 step=exclusion"},
      {"the driver link lost in a dial window",
       [](OwnRun& r, auto&) {
         r.modem.options().answer_dial = 0;
         UpToTheCallback(r.modem);
         AfterEachCall(r.p.driver, [&r](FakeDriver& d, DriverCall&) {
           if (!r.modem.dial_lines.empty()) d.broken = true;
         });
       },
       2, "dial=12345678 number=6122345678 outcome=link-lost step=callback tries=1"},
      {"no driver at all: the first key wait ends the door",
       [](OwnRun& r, auto&) {
         r.p.driver.vector79 = FarPtr{0, 0};
       },
       0, "dial=\"\" number=6122345678 outcome=link-lost step=title"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::Node node = LoggedNode();
    std::string middle = c.middle == nullptr ? "" : c.middle;
    if (c.middle == nullptr) {
      node.users.records[0].phone_number = "612-911-5551";
      middle = "dial=9115551 number=6129115551 outcome=service rule=n11";
    }
    node.config.node_count = 2;
    OwnRun run(node);
    std::function<void(Platform&)> wrap;
    c.setup(run, wrap);
    int code = 0;
    if (wrap) {
      wrap(run.p.platform);
      code = std::stoi(run.p.ReadFile("exit-code"));
    } else {
      code = run.Run();
    }
    EXPECT_EQ(code, c.code);
    const std::string log = run.p.ReadFile("torniq.log");
    const std::string phone = c.middle == nullptr ? "612-911-5551 " : "612-234-5678 ";
    EXPECT_EQ(LoggedMiddle(log), "node=1 user=1 name=\"ANN \xC3\x84\" phone=" + phone + middle);
    // The same end line went to the system log, at its outcome's severity.
    ASSERT_EQ(run.p.system_log.lines.size(), 1u);
    EXPECT_TRUE(log.ends_with(run.p.system_log.lines[0] + "\n")) << log;
    const std::size_t word = middle.find("outcome=") + 8;
    const std::string outcome = middle.substr(word, middle.find(' ', word) - word);
    ASSERT_EQ(kSeverities.count(outcome), 1u) << outcome;
    EXPECT_EQ(run.p.system_log.severities[0], kSeverities.at(outcome)) << outcome;
    // The password typed never appears.
    EXPECT_THAT(log, Not(HasSubstr("secret")));
    EXPECT_THAT(log, Not(HasSubstr("SECRET")));
  }
}

// A run that ends before its record is read leaves no line.
TEST(RunLogRunTest, NoLineWithoutTheCallersRecord) {
  fixture::Node node = LoggedNode();
  OwnRun run(node);
  std::filesystem::remove(run.p.Path("USER.SL2"));
  EXPECT_EQ(run.Run(), 2);
  EXPECT_FALSE(std::filesystem::exists(run.p.Path("torniq.log")));
  EXPECT_TRUE(run.p.system_log.lines.empty());
}

// A log that cannot be written: the run goes exactly as with a writable
// one, one console line says so, and the log keeps what it held.
TEST(RunLogRunTest, AReadOnlyLogChangesNothingButOneConsoleLine) {
  auto verify = [](bool read_only) {
    OwnRun run(LoggedNode());
    const std::string earlier = "time=2026-12-21T09:00:00+01:00 node=2 outcome=verified\n";
    run.p.WriteFile("torniq.log", earlier);
    if (read_only) {
      std::filesystem::permissions(run.p.Path("torniq.log"), std::filesystem::perms::owner_read);
    }
    WholeWay(run.modem);
    EXPECT_EQ(run.Run(), 0);
    if (read_only) {
      EXPECT_EQ(run.p.ReadFile("torniq.log"), earlier);
    }
    return std::make_tuple(run.modem.to_person, fixture::ReadBytes(run.p.Path("USER.SL2")),
                           run.p.ReadFile("exclude.cfg"), run.p.console.log,
                           run.p.system_log.lines.size());
  };
  auto [person, user, exclude, console, sent] = verify(false);
  auto [ro_person, ro_user, ro_exclude, ro_console, ro_sent] = verify(true);
  EXPECT_EQ(ro_person, person);
  EXPECT_EQ(ro_user, user);
  EXPECT_EQ(ro_exclude, exclude);
  // The dialling line's failure, as the run dials, and the end line's.
  const std::string dialling = "torniq.log: the dialling line was not opened (DOS error 5).\r\n";
  const std::size_t at = ro_console.find(dialling);
  ASSERT_NE(at, npos) << ro_console;
  ro_console.erase(at, dialling.size());
  EXPECT_EQ(ro_console, console + "torniq.log: this run's line was not opened (DOS error 5).\r\n");
  EXPECT_EQ(ro_sent, 1u);  // the system log still has it
}

// torniq.log's appends find no room, as on a full disk: the file layer's
// append then takes nothing (its cut-back is the file layer's own test).
class FullDiskDos : public DosWrapper {
 public:
  explicit FullDiskDos(Dos& inner) : DosWrapper(inner) {}
  uint16_t OpenAppend(std::string_view path, std::string_view like, uint16_t* handle,
                      int* last_byte) override {
    uint16_t code = DosWrapper::OpenAppend(path, like, handle, last_byte);
    if (code == 0) log_ = *handle;
    return code;
  }
  uint16_t Write(uint16_t handle, const void* buffer, uint16_t count, uint16_t* done) override {
    if (handle != log_) return DosWrapper::Write(handle, buffer, count, done);
    *done = 0;
    return 0;
  }

 private:
  // Handles are unsigned 16-bit values and cannot equal -1, so nothing is limited before the log
  // is open.
  int log_ = -1;
};

TEST(RunLogRunTest, AFullDiskLeavesNoPartOfTheLine) {
  {
    OwnRun run(LoggedNode());
    // The last line a crash left without its LF: a whole append would end
    // it first.
    const std::string earlier = "time=2026-12-21T09:00:00+01:00 node=2 outcome=verified";
    run.p.WriteFile("torniq.log", earlier);
    WholeWay(run.modem);
    FullDiskDos dos(run.p.dos);
    Platform platform{dos, run.p.bios, run.p.console, run.p.probes, &run.p.system_log};
    EXPECT_EQ(run.RunOn(platform), 0);
    EXPECT_EQ(run.p.ReadFile("torniq.log"), earlier);
    EXPECT_THAT(
        run.p.console.log,
        HasSubstr("torniq.log: this run's line was not written (the disk had no room for its "));
    EXPECT_EQ(fixture::UserRecordAt(fixture::ReadBytes(run.p.Path("USER.SL2")), 1).substr(206, 2),
              std::string("d\0", 2));  // the verification itself went through
  }
  // With room, the unfinished line gets its LF first.
  OwnRun run(LoggedNode());
  run.p.WriteFile("torniq.log", "time=2026-12-21T09:00:00+01:00 node=2 outcome=verified");
  WholeWay(run.modem);
  EXPECT_EQ(run.Run(), 0);
  const std::string log = run.p.ReadFile("torniq.log");
  EXPECT_TRUE(
      log.starts_with("time=2026-12-21T09:00:00+01:00 node=2 outcome=verified\n"
                      "time=2026-12-22T10:0"))
      << log;
  EXPECT_THAT(log, HasSubstr("\ntime=2026-12-22T10:01:00+01:00" + kLineAfterTime)) << log;
}

// Eight doors on eight nodes end at once and share one USER.SL2: the log
// holds eight whole lines, one for each node.
TEST(RunLogRunTest, EightDoorsAtOnceLeaveEightWholeLines) {
  constexpr int kNodes = 8;
  FakePlatform shared;  // only its directory: USER.SL2, NODES.SL2, torniq.log
  fixture::Node data = LoggedNode();
  data.config.node_count = kNodes;
  data.users.records.assign(kNodes, data.users.records[0]);
  fixture::WriteNode(shared.dir, data);
  std::filesystem::remove(shared.Path("CONFIG.SL2"));

  std::vector<std::unique_ptr<OwnRun>> runs;
  for (int n = 1; n <= kNodes; ++n) {
    fixture::Node node = data;
    node.config.node_number = static_cast<uint16_t>(n);
    node.config.user_number = n;
    node.config.data_path = "D:\\";
    auto run = std::make_unique<OwnRun>(node);
    std::filesystem::remove(run->p.Path("USER.SL2"));
    std::filesystem::remove(run->p.Path("NODES.SL2"));
    run->p.platform_env["DOSDRIVE_D"] = shared.dir.string();
    // The header lock is held over a flushed write and the list's append:
    // the others' retries must last a little real time.
    run->p.probes.real_sleep_micros = 50;
    WholeWay(run->modem);
    runs.push_back(std::move(run));
  }
  std::vector<std::thread> threads;
  std::vector<int> codes(kNodes, -1);
  for (int i = 0; i < kNodes; ++i) {
    threads.emplace_back([&, i] { codes[i] = runs[i]->Run(); });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(codes, std::vector<int>(kNodes, 0));

  const std::string log = shared.ReadFile("torniq.log");
  std::vector<bool> seen(kNodes + 1, false);
  std::size_t at = 0;
  int lines = 0;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    ASSERT_NE(end, npos) << log;
    std::optional<LogFields> fields = ParseLogfmt(log.substr(at, end - at));
    ASSERT_TRUE(fields.has_value()) << log.substr(at, end - at);
    if (FieldOf(*fields, "outcome") == "dialling") {
      at = end + 1;
      continue;
    }
    EXPECT_EQ(FieldOf(*fields, "outcome"), "verified");
    const int node = std::stoi(FieldOf(*fields, "node").value_or("0"));
    ASSERT_TRUE(node >= 1 && node <= kNodes);
    EXPECT_FALSE(seen[node]);
    seen[node] = true;
    EXPECT_EQ(FieldOf(*fields, "user"), std::to_string(node));
    ++lines;
    at = end + 1;
  }
  EXPECT_EQ(lines, kNodes);
}

}  // namespace
}  // namespace torniq
