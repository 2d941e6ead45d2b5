/*
 * Drives a SimLine from both ends and checks what the door reads and what the caller's screen
 * shows. SimLineTest holds the clock, the caller, the options and the line; a test sets the
 * options, builds the line with Make, then plays the door through Write, Purge, Read and Carrier
 * and the caller through the fake's fields. Time stands still until a test advances the clock or
 * the line waits for keys, so results can be checked to the millisecond. After the clock moves, a
 * call that runs the line's Advance must follow before its effect shows. CallerDialsTest repeats
 * the pattern for a line that starts idle.
 */
#include "doordrv/line/sim_line.h"

#include <gtest/gtest.h>

#include "base/test_kit_test.h"

namespace torniq::doordrv {
namespace {

using test_kit::HasSubstr;
using test_kit::Not;

class FakeCaller : public Caller {
 public:
  explicit FakeCaller(ManualClock& given) : clock(given) {}
  void Show(std::string_view bytes) override { screen.append(bytes); }
  // An empty wait moves the clock by timeout_ms, so Read and AwaitCall reach their deadlines
  // without real waiting. Advance polls with 0, which costs no time. Waiting keys are handed over
  // all at once and cleared, so each string a test sets is typed once.
  void Keys(std::string* out, int timeout_ms) override {
    if (keys.empty()) {
      clock.SleepMs(timeout_ms);
      return;
    }
    out->append(keys);
    keys.clear();
  }
  bool HungUp() override { return hung_up; }
  void LineDropped() override { ++drops; }
  int64_t WaitMs() override { return wait_ms; }

  ManualClock& clock;
  int64_t wait_ms = -1;
  std::string screen;
  std::string keys;
  bool hung_up = false;
  int drops = 0;
};

class SimLineTest : public ::testing::Test {
 protected:
  // The line copies options_ here: a later change to the fixture's options_ does not reach it.
  // Calling Make again replaces the line with a fresh one, while the clock and the caller's screen
  // carry on.
  SimLine& Make() {
    line_.emplace(clock_, caller_, options_);
    return *line_;
  }
  // What the door reads now, without waiting.
  std::string DoorReads() {
    std::string got;
    line_->Read(&got, 4096, 0);
    return got;
  }
  // Lets ms pass the way a door in its dial window does: purge, carrier.
  bool WindowFor(int64_t ms) {
    bool carrier = false;
    // Steps are 55 ms and the last one may overshoot: 40000 ms takes 728 steps, 40040 ms. Each
    // step purges before the clock moves, so bytes that arrive in the last step's Carrier call are
    // still there for the door to read afterwards.
    for (int64_t t = 0; t < ms; t += 55) {
      line_->Purge();
      clock_.Advance(55);
      carrier = line_->Carrier() || carrier;
    }
    return carrier;
  }
  // HangUp comes first because only command mode takes the ATDT line; on line it would go to the
  // caller as data. The final Purge removes the command's echo. The LF after the CR is skipped by
  // the dialling modem, so it does not abort the call.
  void Callback(const std::string& dial) {
    line_->HangUp();
    clock_.Advance(10000);
    line_->Write("ATDT " + dial + "\r\n");
    line_->Purge();
  }

  // The line keeps references to the clock and the caller, so both are declared before it and
  // outlive it.
  ManualClock clock_;
  FakeCaller caller_{clock_};
  SimOptions options_;
  std::optional<SimLine> line_;
};

TEST_F(SimLineTest, ConnectedAtStartDataFlowsBothWays) {
  SimLine& line = Make();
  EXPECT_TRUE(line.Carrier());
  line.Write("Hello\r\n");
  EXPECT_EQ(caller_.screen, "Hello\r\n");
  caller_.keys = "c";
  EXPECT_EQ(DoorReads(), "c");
}

TEST_F(SimLineTest, ReadWaitsForAKeyAndReturnsWhenItComes) {
  SimLine& line = Make();
  std::string got;
  // With no key the whole 5 ms is spent inside the fake's Keys, so the clock shows exactly the
  // timeout.
  EXPECT_EQ(line.Read(&got, 10, 5), 0u);
  EXPECT_EQ(clock_.NowMs(), 5);
}

TEST_F(SimLineTest, NetworkRoutesTheThreeDialFormsOfTheCallersNumber) {
  options_.extra_numbers = {"5551000"};
  options_.busy_numbers = {"5552000"};
  SimLine& line = Make();
  struct {
    const char* digits;
    const char* route;
  } cases[] = {
      {"16125550142", "caller"}, {"15550142", "caller"}, {"5550142", "caller"},
      {"6125550142", "none"},    {"1612555014", "none"}, {"5551000", "caller"},
      {"5552000", "busy"},       {"", "none"},
  };
  // The caller's number is 6125550142, and its ten digits without a leading 1 are not one of the
  // dial forms, hence "none".
  for (const auto& c : cases) EXPECT_EQ(line.Route(c.digits), c.route) << c.digits;
}

TEST_F(SimLineTest, CallbackRingsTheCallerAnswersAndHoldsTheReportForTheFirstKeyPoll) {
  Make();
  Callback("15550142");
  EXPECT_EQ(caller_.screen, "\r\nNO CARRIER\r\n");
  EXPECT_EQ(caller_.drops, 1);
  EXPECT_FALSE(line_->Carrier());
  // The window outlasts the default wait of 40000 ms. Its purges cannot touch the report, which is
  // kept outside the door's input until the first Read on a connected line.
  EXPECT_TRUE(WindowFor(45000));
  EXPECT_EQ(caller_.screen, "\r\nNO CARRIER\r\n\r\nRING\r\n\r\nRING\r\n\r\nCONNECT 14400\r\n");
  EXPECT_EQ(DoorReads(), "\r\nCONNECT 14400\r\n");
  EXPECT_EQ(DoorReads(), "");
  line_->Write("pw?");
  EXPECT_TRUE(caller_.screen.ends_with("pw?"));
}

TEST_F(SimLineTest, LostReportIsPurgedLikeARealModemsWouldBe) {
  options_.report = ConnectReport::kLost;
  Make();
  Callback("5550142");
  // Here the report goes straight into the door's input when the handshake ends, and the next
  // step's Purge clears it.
  EXPECT_TRUE(WindowFor(45000));
  EXPECT_EQ(DoorReads(), "");
}

TEST_F(SimLineTest, CallerAnswersWithAtaWhenAutoAnswerIsOff) {
  options_.answer_after_rings = 0;
  Make();
  Callback("16125550142");
  // 5005 ms pass: the rings fall in the steps at 1540 and 3575 ms, and with S0 at 0 neither is
  // answered. The call is still ringing, which ATA needs to be accepted.
  EXPECT_FALSE(WindowFor(5000));
  caller_.keys = "ata\r";
  EXPECT_TRUE(WindowFor(3000));
  EXPECT_TRUE(caller_.screen.ends_with("RING\r\nata\r\r\nCONNECT 14400\r\n")) << caller_.screen;
}

TEST_F(SimLineTest, ModemCommandsOnHook) {
  struct Case {
    const char* name;
    const char* command;
    const char* door_reads;
  } cases[] = {
      {"plain AT", "AT\r", "AT\r\r\nOK\r\n"},
      {"settings", "at&f1 e1 v1 x4 m0 s0=0\r", "at&f1 e1 v1 x4 m0 s0=0\r\r\nOK\r\n"},
      {"hang up on hook", "ATH0\r", "ATH0\r\r\nOK\r\n"},
      {"unknown letter", "ATK\r", "ATK\r\r\nERROR\r\n"},
      {"bad S register", "ATS7\r", "ATS7\r\r\nERROR\r\n"},
      {"S register query", "ATS7=30S7?\r", "ATS7=30S7?\r\r\n030\r\n\r\nOK\r\n"},
      {"no AT: no answer", "TORNIQ v10C\r\n", "TORNIQ v10C\r\n"},
      {"back on line without carrier", "ATO\r", "ATO\r\r\nNO CARRIER\r\n"},
      {"empty dial", "ATDT\r", "ATDT\r\r\nNO CARRIER\r\n"},
      {"numeric results", "ATV0\r", "ATV0\r0\r"},
  };
  // Each case gets a new line, since settings such as ATV0 would otherwise carry over. The
  // expected text starts with the echo of the command; HangUp itself leaves nothing for the door
  // to read.
  for (const Case& c : cases) {
    line_.reset();
    Make();
    line_->HangUp();
    line_->Write(c.command);
    EXPECT_EQ(DoorReads(), c.door_reads) << c.name;
  }
}

TEST_F(SimLineTest, EchoOffLeavesOnlyTheResult) {
  Make();
  line_->HangUp();
  line_->Write("ATE0\r");
  // Takes the echo of ATE0 and its OK: the bytes are echoed as they arrive, before the CR runs the
  // command that turns echo off.
  DoorReads();
  line_->Write("AT\r");
  EXPECT_EQ(DoorReads(), "\r\nOK\r\n");
}

TEST_F(SimLineTest, DialResults) {
  struct Case {
    const char* name;
    const char* dial;
    bool unrouted_busy;
    int64_t after_ms;
    const char* result;
  } cases[] = {
      {"busy number", "5552000", false, 1500, "\r\nBUSY\r\n"},
      {"unrouted rings out", "5559999", false, 40000, "\r\nNO ANSWER\r\n"},
      {"unrouted busy", "5559999", true, 1500, "\r\nBUSY\r\n"},
  };
  for (const Case& c : cases) {
    options_.busy_numbers = {"5552000"};
    options_.unrouted_busy = c.unrouted_busy;
    line_.reset();
    Make();
    line_->HangUp();
    line_->Write(std::string("ATD") + c.dial + "\r\n");
    line_->Purge();
    // Stops 10 ms short of the result. For the unrouted number this first look, at 39990 ms, moves
    // the call from dialling to ringing, and the next step is capped at the 40000 ms limit instead
    // of a full ring period later.
    clock_.Advance(c.after_ms - 10);
    EXPECT_EQ(DoorReads(), "") << c.name;
    clock_.Advance(10);
    EXPECT_EQ(DoorReads(), c.result) << c.name;
    EXPECT_EQ(line_->door_mode(), SimLine::DoorMode::kCommand) << c.name;
  }
}

TEST_F(SimLineTest, CallerThatNeverAnswersGivesNoAnswerAndTheNextDialWorks) {
  options_.answer_after_rings = 0;
  Make();
  Callback("5550142");
  // The last step ends at 40040 ms, just past the 40000 ms limit, so NO ANSWER arrives after the
  // final Purge and can be read.
  EXPECT_FALSE(WindowFor(40000));
  EXPECT_EQ(DoorReads(), "\r\nNO ANSWER\r\n");
  line_->Write("ATDT 5550142\r\n");
  EXPECT_FALSE(WindowFor(2000));
  caller_.keys = "ATA\r";
  EXPECT_TRUE(WindowFor(2000));
}

TEST_F(SimLineTest, AByteWhileDiallingAbortsTheCall) {
  Make();
  Callback("5550142");
  // The dial command's LF has already used up the one skip, so this byte ends the call. It is
  // neither echoed nor kept as the start of a command.
  line_->Write("A");
  EXPECT_EQ(DoorReads(), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(WindowFor(10000));
  EXPECT_THAT(caller_.screen, Not(HasSubstr("RING")));
}

TEST_F(SimLineTest, EscapeNeedsTheGuardTimeOnBothSides) {
  Make();
  clock_.Advance(2000);
  line_->Write("+++");
  clock_.Advance(999);
  EXPECT_EQ(DoorReads(), "");
  clock_.Advance(1);
  EXPECT_EQ(DoorReads(), "\r\nOK\r\n");
  line_->Write("ATH0\r\n");
  // The CR runs the command, so the echo of the LF comes after the OK.
  EXPECT_EQ(DoorReads(), "ATH0\r\r\nOK\r\n\n");
  EXPECT_FALSE(line_->Carrier());
  EXPECT_EQ(caller_.screen, "+++\r\nNO CARRIER\r\n");
}

// While the door is quiet the driver waits as long as the line says: the
// wait ends at the line's next timed event (the end of an escape's guard
// time, the first ring of a dial, the next ring, the handshake's end) or the
// caller's, and never when nothing is timed.
TEST_F(SimLineTest, IdleWaitEndsAtTheNextTimedEvent) {
  Make();
  // -1 means that neither the line nor the caller has a timed event.
  EXPECT_EQ(line_->IdleWaitMs(), -1);
  caller_.wait_ms = 30;
  EXPECT_EQ(line_->IdleWaitMs(), 30);
  caller_.wait_ms = -1;
  clock_.Advance(2000);
  line_->Write("+++");
  EXPECT_EQ(line_->IdleWaitMs(), 1000);  // the guard time after the pluses
  clock_.Advance(1000);
  // IdleWaitMs only computes the wait; Idle is what makes the line act on the time that has
  // passed.
  line_->Idle();
  EXPECT_EQ(DoorReads(), "\r\nOK\r\n");
  EXPECT_EQ(line_->IdleWaitMs(), -1);

  Callback("15550142");  // dialling 1500 ms until the first ring
  EXPECT_EQ(line_->IdleWaitMs(), 1500);
  caller_.wait_ms = 40;
  EXPECT_EQ(line_->IdleWaitMs(), 40);  // the caller's step comes first
  caller_.wait_ms = -1;
  clock_.Advance(1499);
  line_->Idle();
  EXPECT_EQ(line_->IdleWaitMs(), 1);
  clock_.Advance(1);
  line_->Idle();
  EXPECT_TRUE(caller_.screen.ends_with("RING\r\n"));
  EXPECT_EQ(line_->IdleWaitMs(), 2000);  // the next ring
  // The ring was due after 2000 ms and is taken 500 ms late. The handshake is counted from that
  // late moment, so the full 1500 ms remain.
  clock_.Advance(2500);
  line_->Idle();  // a late look still takes the ring that was due
  EXPECT_TRUE(caller_.screen.ends_with("RING\r\n\r\nRING\r\n"));
  EXPECT_EQ(line_->IdleWaitMs(), 1500);  // answered on the second ring: the handshake
  clock_.Advance(1500);
  line_->Idle();
  EXPECT_TRUE(line_->Carrier());
  EXPECT_EQ(line_->IdleWaitMs(), -1);
}

TEST_F(SimLineTest, PlusesRightAfterDataAreNoEscape) {
  Make();
  clock_.Advance(2000);
  // The pluses come in the same instant as the data before them, so the silence in front is
  // missing and the later ATH0 passes to the caller as plain data.
  line_->Write("TORNIQ v10C\r\n+++");
  clock_.Advance(550);
  line_->Write("ATH0\r\n");
  clock_.Advance(3000);
  EXPECT_EQ(DoorReads(), "");
  EXPECT_TRUE(line_->Carrier());
  EXPECT_EQ(caller_.screen, "TORNIQ v10C\r\n+++ATH0\r\n");
}

TEST_F(SimLineTest, OnlineCommandModeGoesBackOnLineWithAto) {
  Make();
  clock_.Advance(2000);
  line_->Write("+++");
  clock_.Advance(1000);
  DoorReads();
  line_->Write("ATO\r");
  EXPECT_EQ(DoorReads(), "ATO\r\r\nCONNECT 14400\r\n");
  line_->Write("back");
  // Nothing stands between the pluses and "back": the CONNECT for ATO goes to the door alone.
  EXPECT_TRUE(caller_.screen.ends_with("+++back"));
}

// In online command mode the door's modem takes the door's commands; what
// the caller types meanwhile is lost, not kept for the door.
TEST_F(SimLineTest, KeysDoNotReachTheDoorWhileItsModemTakesCommands) {
  Make();
  clock_.Advance(2000);
  line_->Write("+++");
  clock_.Advance(1000);
  EXPECT_EQ(DoorReads(), "\r\nOK\r\n");
  caller_.keys = "typed";
  // This read takes the typed keys from the caller and drops them, so they do not turn up after
  // ATO.
  EXPECT_EQ(DoorReads(), "");
  line_->Write("ATO\r");
  EXPECT_EQ(DoorReads(), "ATO\r\r\nCONNECT 14400\r\n");
  caller_.keys = "after";
  EXPECT_EQ(DoorReads(), "after");
}

// S7 is the wait for a connection in seconds: a number nobody answers
// gives NO ANSWER once it has passed.
TEST_F(SimLineTest, S7SetsTheWaitForAConnectionInSeconds) {
  for (int seconds : {5, 60}) {
    line_.reset();
    Make();
    line_->HangUp();
    line_->Write("ATS7=" + std::to_string(seconds) + "\r");
    EXPECT_EQ(DoorReads(), "ATS7=" + std::to_string(seconds) + "\r\r\nOK\r\n");
    line_->Write("ATD5559999\r\n");
    line_->Purge();
    // With S7 at 5 the limit is 5000 ms: nothing at 4999, NO ANSWER one millisecond later.
    clock_.Advance(seconds * 1000 - 1);
    EXPECT_EQ(DoorReads(), "") << seconds;
    clock_.Advance(1);
    EXPECT_EQ(DoorReads(), "\r\nNO ANSWER\r\n") << seconds;
  }
}

TEST_F(SimLineTest, CallerHangingUpDropsTheCarrier) {
  Make();
  caller_.hung_up = true;
  EXPECT_FALSE(line_->Carrier());
  // The line acts on the change to hung up, not on the state, so the result comes once although
  // this read looks at the caller again.
  EXPECT_EQ(DoorReads(), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(caller_.screen, "\r\nNO CARRIER\r\n");
}

// A key wait ends when the carrier changes, result or not, so the door's
// carrier test right after it sees the change (here a quiet modem's connect).
TEST_F(SimLineTest, KeyWaitEndsWhenTheCarrierChanges) {
  Make();
  line_->HangUp();
  // Q1 silences result codes, so the connection leaves no bytes to end the wait; only the changed
  // carrier can.
  line_->Write("ATQ1\r");
  line_->Purge();
  line_->Write("ATDT 5550142\r\n");
  line_->Purge();  // the command's echo
  const int64_t dialled = clock_.NowMs();
  std::string got;
  EXPECT_EQ(line_->Read(&got, 10, 100000), 0u);
  // Dialling, two rings, the handshake: 1500 + 2000 + 1500 ms.
  EXPECT_EQ(clock_.NowMs() - dialled, 5000);
  EXPECT_TRUE(line_->Carrier());
}

TEST_F(SimLineTest, KeysTheDoorHasNotReadLeaveWithTheCaller) {
  Make();
  caller_.keys = "12345";
  std::string got;
  // The line takes all five keys but gives the door one; the other four are dropped on the
  // hang-up, before NO CARRIER is queued.
  ASSERT_EQ(line_->Read(&got, 1, 0), 1u);
  EXPECT_EQ(got, "1");
  caller_.hung_up = true;
  EXPECT_FALSE(line_->Carrier());
  EXPECT_EQ(DoorReads(), "\r\nNO CARRIER\r\n");
}

TEST_F(SimLineTest, SwitchTogglesAndStartsOn) {
  SimLine& line = Make();
  EXPECT_TRUE(line.SwitchState());
  line.SwitchToggle();
  EXPECT_FALSE(line.SwitchState());
}

// The caller's modem places the first call: the line is idle until the
// caller dials the BBS, and the door starts on the connection.
class CallerDialsTest : public SimLineTest {
 protected:
  CallerDialsTest() {
    // These must be set before Make, because the line's constructor decides from them whether it
    // starts connected or idle.
    options_.caller_dials = true;
    options_.bbs_number = "5550100";
    Make();
  }
  // Dials in and lets the call connect.
  void DialIn() {
    // The digits 15550100 end with the BBS number, which is enough to reach it. Dialling and
    // handshake take 3000 ms, within the 5000 allowed.
    caller_.keys = "ATDT 1-555-0100\r";
    EXPECT_TRUE(line_->AwaitCall(5000));
  }
};

TEST_F(CallerDialsTest, DialingTheBbsConnectsWithoutAReportToTheDoor) {
  EXPECT_FALSE(line_->Carrier());
  EXPECT_FALSE(line_->AwaitCall(100));
  DialIn();
  // 100 ms from the timed-out wait, then 1500 of dialling and 1500 of handshake: 3100.
  EXPECT_EQ(clock_.NowMs(), 100 + options_.dial_ms + options_.handshake_ms);
  EXPECT_EQ(caller_.screen, "ATDT 1-555-0100\r\r\nCONNECT 14400\r\n");
  EXPECT_TRUE(line_->Carrier());
  EXPECT_EQ(DoorReads(), "");
  line_->Write("Welcome");
  caller_.keys = "c";
  EXPECT_EQ(DoorReads(), "c");
  EXPECT_TRUE(caller_.screen.ends_with("Welcome"));
}

TEST_F(CallerDialsTest, CallsThatReachNoBbs) {
  struct Case {
    const char* keys;
    const char* result;
  };
  const Case cases[] = {
      {"ATDT 5559999\r", "\r\nNO ANSWER\r\n"},
      {"ATD\r", "\r\nNO CARRIER\r\n"},
      {"ATA\r", "\r\nNO CARRIER\r\n"},  // nothing rings
  };
  for (const Case& c : cases) {
    // The cases share one line, which stays idle since none of them starts a call; only the screen
    // needs clearing.
    caller_.screen.clear();
    caller_.keys = c.keys;
    EXPECT_FALSE(line_->AwaitCall(5000)) << c.keys;
    EXPECT_EQ(caller_.screen, std::string(c.keys) + c.result);
  }
}

TEST_F(CallerDialsTest, TheDoorsHangUpThenTheCallbackRingsUntilAta) {
  caller_.keys = "ATS0=0\r";
  // A timeout of 0 still takes the waiting keys once, so S0 is set before the call.
  line_->AwaitCall(0);
  DialIn();
  Callback("15550142");
  EXPECT_TRUE(caller_.screen.ends_with("CONNECT 14400\r\n\r\nNO CARRIER\r\n"));
  EXPECT_FALSE(WindowFor(10000));
  EXPECT_THAT(caller_.screen, HasSubstr("RING"));
  // The BBS's line is in use by the door now.
  caller_.keys = "ATDT5550100\r";
  // The refused dial leaves the ringing call alone, so the ATA below can still answer it.
  EXPECT_FALSE(WindowFor(100));
  EXPECT_TRUE(caller_.screen.ends_with("ATDT5550100\r\r\nBUSY\r\n"));
  caller_.keys = "ATA\r";
  EXPECT_TRUE(WindowFor(3000));
}

TEST_F(CallerDialsTest, CallerAnswersByItselfWithS0) {
  caller_.keys = "ATS0=1\r";
  line_->AwaitCall(0);
  DialIn();
  Callback("15550142");
  // The extra 200 ms covers the rounding to 55 ms steps: ring at 1540, handshake over at 3040,
  // seen at 3080. Waiting for a second ring would not fit.
  EXPECT_TRUE(WindowFor(options_.dial_ms + options_.handshake_ms + 200));
  EXPECT_THAT(caller_.screen, Not(HasSubstr("RING\r\n\r\nRING")));
}

TEST_F(CallerDialsTest, CallerHangsUpWithTheEscapeAndAth) {
  DialIn();
  clock_.Advance(2000);
  caller_.keys = "+++";
  EXPECT_EQ(DoorReads(), "+++");
  clock_.Advance(1000);
  EXPECT_TRUE(line_->Carrier());
  EXPECT_TRUE(caller_.screen.ends_with("\r\nOK\r\n"));
  caller_.keys = "ATH\r";
  EXPECT_FALSE(line_->Carrier());
  EXPECT_EQ(DoorReads(), "\r\nNO CARRIER\r\n");
  // A caller who hangs up by command sees OK and no NO CARRIER; the door alone is told that the
  // carrier went.
  EXPECT_TRUE(caller_.screen.ends_with("ATH\r\r\nOK\r\n"));
}

TEST_F(CallerDialsTest, ClosingTheDeviceHangsUp) {
  DialIn();
  caller_.hung_up = true;
  EXPECT_FALSE(line_->Carrier());
  EXPECT_EQ(DoorReads(), "\r\nNO CARRIER\r\n");
}

}  // namespace
}  // namespace torniq::doordrv
