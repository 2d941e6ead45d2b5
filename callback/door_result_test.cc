// What the host is told of each end of a whole run: the exit code by
// default and with --outcome-exit, and the result file's lines.
#include "callback/door_result.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/test_kit_test.h"
#include "callback/door_run_fixture_test.h"
#include "platform/signal_end.h"

namespace torniq {
namespace {

using test_kit::HasSubstr;

constexpr auto npos = std::string::npos;

struct SignalAt : EndRequest {
  int signal = 0;
  int Signal() const override { return signal; }
};

fixture::Node CallerNode() {
  fixture::Node node;
  node.users.records[0].phone_number = "612-234-5678";
  node.users.records[0].password_hash = kSecretHash;
  node.config.node_count = 2;
  return node;
}

// The end of one whole run: the default exit code, the code with
// --outcome-exit, and the result file after the first line and the exit
// line (TORNIQ_NODE on).
struct EndCase {
  const char* name;
  std::function<void(OwnRun&)> setup;
  int code;
  int outcome_code;
  const char* file;
  const char* in_log = nullptr;  // a part the run's log line must hold
};

// Runs the case's door, with a SIGTERM request when the setup sets one.
DoorResult RunCase(OwnRun& run, SignalAt& request, int* code) {
  SignalEndDos dos(run.p.platform.dos, request);
  Platform platform{dos, run.p.bios, run.p.console, run.p.probes, &run.p.system_log};
  Door door(platform);
  *code = door.Run();
  return door.Result();
}

TEST(DoorResultTest, EveryEndHasItsCodeAndItsFile) {
  // Set by a setup that ends its run with a signal.
  SignalAt* term = nullptr;
  const EndCase cases[] = {
      {"verified", [](OwnRun& r) { WholeWay(r.modem); }, 0, 0,
       "TORNIQ_USER=1\nTORNIQ_DIAL=12345678\nTORNIQ_STEP=closing\nTORNIQ_TRIES=1\n",
       " outcome=verified tries=1 "},
      {"verified on the second dial",
       [](OwnRun& r) {
         r.modem.options().answer_dial = 2;
         WholeWay(r.modem);
       },
       0, 0, "TORNIQ_USER=1\nTORNIQ_DIAL=12345678\nTORNIQ_STEP=closing\nTORNIQ_TRIES=2\n",
       " outcome=verified tries=2 "},
      {"quit at the confirmation",
       [](OwnRun& r) {
         PastTheTitle(r.modem);
         r.modem.WhenSent(kConfirmPrompt, "q");
       },
       0, 10, "TORNIQ_USER=1\nTORNIQ_DIAL=\nTORNIQ_STEP=number\n"},
      {"no answer after four windows",
       [](OwnRun& r) {
         r.modem.options().answer_dial = 0;
         UpToTheCallback(r.modem);
       },
       // The stage after the dial windows finds no carrier.
       0, 11, "TORNIQ_USER=1\nTORNIQ_DIAL=12345678\nTORNIQ_STEP=password\nTORNIQ_TRIES=4\n"},
      {"three wrong passwords",
       [](OwnRun& r) {
         UpToTheCallback(r.modem);
         r.modem.WhenSent(kPasswordPrompt, "one\r");
         r.modem.WhenSent(kPasswordPrompt, "two\r");
         r.modem.WhenSent(kPasswordPrompt, "three\r");
       },
       0, 12,
       "TORNIQ_USER=1\nTORNIQ_DIAL=12345678\nTORNIQ_STEP=password\nTORNIQ_PASSWORDS=3\n"
       "TORNIQ_TRIES=1\n"},
      {"carrier lost at the title", [](OwnRun& r) { r.modem.DropWhenSent(kPressReturn); }, 0, 13,
       "TORNIQ_USER=1\nTORNIQ_DIAL=\nTORNIQ_STEP=title\n"},
      {"excluded, with the entry that matched",
       [](OwnRun& r) {
         r.p.WriteFile("exclude.cfg", "999\r\n1234\r\n");
         ThroughTheDialForm(r.modem);
         r.modem.WhenSent(kPressReturn, "\r");
       },
       0, 20, "TORNIQ_USER=1\nTORNIQ_DIAL=12345678\nTORNIQ_STEP=exclusion\nTORNIQ_ENTRY=1234\n"},
      {"a service number",
       [](OwnRun& r) {
         PastTheTitle(r.modem);
         r.modem.WhenSent(kConfirmPrompt, "c");
         r.modem.WhenSent(kDialPrompt, "3");
         r.modem.WhenSent(kPressReturn, "\r");
       },
       0, 21, nullptr},  // the number of its own record, below
      {"quiet hours in limits.cfg",
       [](OwnRun& r) {
         r.p.WriteFile("limits.cfg", "\r\n\r\n09:30-10:30\r\n");
         ThroughTheDialForm(r.modem);
         r.modem.WhenSent(kPressReturn, "\r");
       },
       0, 22, "TORNIQ_USER=1\nTORNIQ_DIAL=12345678\nTORNIQ_STEP=limits\nTORNIQ_RULE=quiet\n"},
      {"record not written: its write fails",
       [](OwnRun& r) {
         WholeWay(r.modem);
         auto armed = std::make_shared<bool>(false);
         AfterEachCall(r.p.driver, [&r, armed](FakeDriver&, DriverCall&) {
           if (*armed || r.modem.after_callback.find(kPasswordPrompt) == npos) return;
           *armed = true;
           using Op = FaultSwitch::Op;
           r.p.dos.faults.Fail(Op::kWrite, r.p.dos.faults.calls(Op::kWrite) + 1, 31);
         });
       },
       2, 30,
       "TORNIQ_USER=1\nTORNIQ_DIAL=12345678\nTORNIQ_STEP=upgrade\nTORNIQ_CODE=2\nTORNIQ_TRIES=1\n"},
      {"the driver link lost in a dial window",
       [](OwnRun& r) {
         r.modem.options().answer_dial = 0;
         UpToTheCallback(r.modem);
         AfterEachCall(r.p.driver, [&r](FakeDriver& d, DriverCall&) {
           if (!r.modem.dial_lines.empty()) d.broken = true;
         });
       },
       2, 31, "TORNIQ_USER=1\nTORNIQ_DIAL=12345678\nTORNIQ_STEP=callback\nTORNIQ_TRIES=1\n"},
      {"a host file error: exclude.cfg missing at the check",
       [](OwnRun& r) {
         std::filesystem::remove(r.p.Path("exclude.cfg"));
         ThroughTheDialForm(r.modem);
       },
       2, 2, "TORNIQ_USER=1\nTORNIQ_DIAL=12345678\nTORNIQ_STEP=exclusion\nTORNIQ_CODE=2\n"},
      {"SIGTERM at the confirmation",
       [&term](OwnRun& r) {
         PastTheTitle(r.modem);
         SignalAt* request = term;
         AfterEachCall(r.p.driver, [&r, request](FakeDriver&, DriverCall&) {
           if (r.modem.to_person.find(kConfirmPrompt) != npos) request->signal = SIGTERM;
         });
       },
       143, 143, "TORNIQ_USER=1\nTORNIQ_DIAL=\nTORNIQ_STEP=number\nTORNIQ_SIGNAL=15\n"},
  };
  const char* words[] = {"verified",     "verified",   "quit",    "no-answer", "wrong-password",
                         "carrier-lost", "excluded",   "service", "limit",     "not-written",
                         "link-lost",    "host-error", "signal"};
  static_assert(std::size(words) == std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const EndCase& c = cases[i];
    SCOPED_TRACE(c.name);
    fixture::Node node = CallerNode();
    std::string file = c.file == nullptr ? "" : c.file;
    if (c.file == nullptr) {
      node.users.records[0].phone_number = "612-911-5551";
      file = "TORNIQ_USER=1\nTORNIQ_DIAL=9115551\nTORNIQ_STEP=exclusion\nTORNIQ_RULE=n11\n";
    }
    OwnRun run(node);
    SignalAt request;
    term = &request;
    c.setup(run);
    int code = -1;
    const DoorResult result = RunCase(run, request, &code);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(result.outcome.word, words[i]);
    const int outcome_code = OutcomeExitCode(result);
    EXPECT_EQ(outcome_code, c.outcome_code);
    EXPECT_EQ(ResultFileText(result, outcome_code),
              "TORNIQ_OUTCOME=" + std::string(words[i]) +
                  "\nTORNIQ_EXIT=" + std::to_string(c.outcome_code) + "\nTORNIQ_NODE=1\n" + file);
    if (c.in_log != nullptr) {
      EXPECT_THAT(run.p.ReadFile("torniq.log"), HasSubstr(c.in_log))
          << run.p.ReadFile("torniq.log");
    }
  }
}

// A run that ends before it knows its caller still tells the host how:
// node and user stay empty rather than 0, which is a user number.
TEST(DoorResultTest, ARunEndedBeforeTheRecordLeavesNodeAndUserEmpty) {
  OwnRun run(CallerNode());
  std::filesystem::remove(run.p.Path("USER.SL2"));
  SignalAt none;
  int code = -1;
  const DoorResult result = RunCase(run, none, &code);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(OutcomeExitCode(result), 2);
  EXPECT_EQ(ResultFileText(result, 2),
            "TORNIQ_OUTCOME=host-error\nTORNIQ_EXIT=2\nTORNIQ_NODE=\nTORNIQ_USER=\n"
            "TORNIQ_DIAL=\nTORNIQ_STEP=start\nTORNIQ_CODE=2\n");
}

// Words the table does not know, from a door newer than its host, and the
// running file; keys and values keep to what a shell and FIND take as they
// stand.
TEST(DoorResultTest, OtherWordsAndTheRunningFile) {
  DoorResult result;
  result.outcome = {"some-new-end", {{"why-not", "a b=c\nTORNIQ_USER=9"}}};
  result.known = true;
  result.node = 3;
  result.user = 7;
  result.dial = "123";
  result.step = "upgrade";
  EXPECT_EQ(OutcomeExitCode(result), 39);
  EXPECT_EQ(ResultFileText(result, 39),
            "TORNIQ_OUTCOME=some-new-end\nTORNIQ_EXIT=39\nTORNIQ_NODE=3\nTORNIQ_USER=7\n"
            "TORNIQ_DIAL=123\nTORNIQ_STEP=upgrade\nTORNIQ_WHY_NOT=a_b_c_TORNIQ_USER_9\n");
  result.outcome.detail = {{"entry", std::string(100, '7')}};
  EXPECT_THAT(ResultFileText(result, 39), HasSubstr("TORNIQ_ENTRY=" + std::string(64, '7') + "\n"));
  EXPECT_EQ(RunningResultText(),
            "TORNIQ_OUTCOME=running\nTORNIQ_EXIT=\nTORNIQ_NODE=\nTORNIQ_USER=\nTORNIQ_DIAL=\n"
            "TORNIQ_STEP=\n");
}

}  // namespace
}  // namespace torniq
