// Whole runs that end without EndDoor: a USER.SL2 whose records are too
// short, a signal, a broken driver link, a fatal error with the port open.
// Each checks the end at register level and what the exit chain did.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/test_kit_test.h"
#include "callback/door_run_fixture_test.h"
#include "platform/dos_wrapper.h"
#include "platform/signal_end.h"

namespace torniq {
namespace {

using test_kit::HasSubstr;
using test_kit::Not;

// What the exit chain's order shows in: the port's close (driver function 1)
// and the close of each file, by name, in the order they happened.
class EventLogDos : public DosWrapper {
 public:
  using DosWrapper::DosWrapper;
  uint16_t Open(std::string_view path, uint8_t mode, uint16_t* handle) override {
    uint16_t code = DosWrapper::Open(path, mode, handle);
    if (code == 0) names_[*handle] = std::string(path);
    return code;
  }
  uint16_t Close(uint16_t handle) override {
    events.push_back("close " + names_[handle]);
    return DosWrapper::Close(handle);
  }
  bool CallInterrupt(uint8_t intno, Regs& regs, std::span<const uint8_t> block) override {
    if (regs.ax == 1) events.push_back("port close");
    return DosWrapper::CallInterrupt(intno, regs, block);
  }
  // Index of the first event `e`, or -1.
  int At(const std::string& e) const {
    auto it = std::find(events.begin(), events.end(), e);
    return it == events.end() ? -1 : static_cast<int>(it - events.begin());
  }
  std::vector<std::string> events;

 private:
  std::map<uint16_t, std::string> names_;
};

struct SetRequest : EndRequest {
  int signal = 0;
  int Signal() const override { return signal; }
};

class DoorEndTest : public DoorRunTest {
 protected:
  static constexpr std::size_t npos = std::string::npos;
  // The two places an end from outside is tried at: the key wait of the
  // confirmation (before the callback) and the first dial window.
  static bool Reached(const SimModem& line, bool in_dial_window) {
    return in_dial_window ? !line.dial_lines.empty() : line.to_person.find(kConfirmPrompt) != npos;
  }
};

// Every field the door reads or writes ends at byte 219: a shorter record is
// refused before any screen, like a record size of 0, and neither the
// caller's record nor its neighbour is touched.  220 bytes and more run as
// usual; above the door's 256-byte buffer the record is refused as before.
TEST_F(DoorEndTest, RecordSizeTooSmallForTheDoorsFieldsEndsBeforeAnyScreen) {
  struct Case {
    uint16_t size;
    const char* line;  // the console's last line; nullptr: the run goes through
  };
  const Case cases[] = {
      {0, "No record of user 1 could be read from USER.SL2: the caller cannot be verified."},
      {1,
       "USER.SL2 has records of 1 bytes, fewer than the 220 that hold the caller's fields: the "
       "caller cannot be verified."},
      {71,
       "USER.SL2 has records of 71 bytes, fewer than the 220 that hold the caller's fields: the "
       "caller cannot be verified."},
      {150,
       "USER.SL2 has records of 150 bytes, fewer than the 220 that hold the caller's fields: the "
       "caller cannot be verified."},
      {219,
       "USER.SL2 has records of 219 bytes, fewer than the 220 that hold the caller's fields: the "
       "caller cannot be verified."},
      {220, nullptr},
      {256, nullptr},
      {300, "Record size 300 too large on file USER.SL2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    fixture::Node n = node;
    n.users.record_size = c.size;
    fixture::UserFields neighbour;
    neighbour.phone_number = "555-999-0000";
    neighbour.password_hash = {0x11, 0x22, 0x33};
    n.users.records.push_back(neighbour);
    OwnRun own(n);
    FakePlatform& run = own.p;
    SimModem& line = own.modem;
    // An entry the caller's hash does not match first: a record read short
    // would leave the hash empty and accept it.
    UpToTheCallback(line);
    line.WhenSent(kPasswordPrompt, "NOT-THE-PASSWORD\r");
    line.WhenSent(kPasswordPrompt, "secret\r");
    const std::string before = fixture::ReadBytes(run.Path("USER.SL2"));
    const int code = own.Run();
    const std::string after = fixture::ReadBytes(run.Path("USER.SL2"));
    if (c.line == nullptr) {
      EXPECT_EQ(code, 0);
      // The wrong entry was refused: the prompt came twice.
      const std::string prompt = kPasswordPrompt;
      const std::size_t second =
          line.after_callback.find(prompt, line.after_callback.find(prompt) + 1);
      EXPECT_NE(second, npos);
      EXPECT_EQ(line.after_callback.find(prompt, second + 1), npos);
      fixture::UserFields want = UpgradedFields(n.users.records[0]);
      EXPECT_EQ(fixture::UserRecordAt(after, 1), fixture::UserRecordBytes(want, 1, c.size));
      EXPECT_EQ(run.ReadFile("exclude.cfg"), "999\r\n12345678\r\n");
    } else {
      EXPECT_EQ(code, 2);
      const std::string last = std::string(c.line) + "\r\n";
      ASSERT_GE(run.console.log.size(), last.size());
      EXPECT_EQ(run.console.log.substr(run.console.log.size() - last.size()), last);
      EXPECT_TRUE(run.driver.calls.size() <= 1u);  // the driver information only
      EXPECT_EQ(run.driver.Count(0), 0);
      EXPECT_EQ(line.to_person, "");
      EXPECT_EQ(run.ReadFile("exclude.cfg"), "999\r\n");
    }
    // The neighbour, record 2, is exactly as it was in every case.
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(fixture::UserRecordAt(after, 2), fixture::UserRecordAt(before, 2));
    if (c.line != nullptr) {
      EXPECT_EQ(after, before);
    }
  }
}

// A signal ends the run through the exit chain.  Once the callback was
// placed the modem may be off hook: the exit handler hangs up (byte 9 of the
// driver's data area cleared, function 3) before it closes the port; before
// the callback it only closes the port.  No version line, no modem strings.
TEST_F(DoorEndTest, SignalEndHangsUpOnceTheCallbackWasPlaced) {
  struct Case {
    const char* name;
    bool in_dial_window;
    std::vector<uint16_t> exit_calls;
  };
  const Case cases[] = {
      {"at the confirmation's key wait", false, {1}},
      {"in the first dial window", true, {3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnRun own(node);
    FakePlatform& run = own.p;
    SimModem& line = own.modem;
    UpToTheCallback(line);
    SetRequest request;
    SignalEndDos dos(run.dos, request);
    Platform platform{dos, run.bios, run.console, run.probes};
    std::size_t at_call = 0;
    std::size_t writes = 0;
    AfterEachCall(run.driver, [&](FakeDriver& d, DriverCall&) {
      if (request.signal != 0 || !Reached(line, c.in_dial_window)) return;
      request.signal = SIGTERM;
      at_call = d.calls.size() + 1;  // this call is recorded after the hook
      writes = d.byte_writes.size();
    });
    EXPECT_EQ(own.RunOn(platform), 143);
    std::vector<uint16_t> f = run.driver.Functions();
    EXPECT_EQ(std::vector<uint16_t>(f.begin() + static_cast<long>(at_call), f.end()), c.exit_calls);
    EXPECT_EQ(run.driver.byte_writes.size() - writes, c.in_dial_window ? 1u : 0u);
    EXPECT_THAT(line.to_person, Not(HasSubstr(kVersionLine)));
    EXPECT_THAT(line.to_modem, Not(HasSubstr(kClosing)));
  }
}

// The driver goes away: at a key wait and in a dial window the door writes
// its one line and ends at once (exit 2) instead of waiting out the key
// wait or four dial windows.  The exit chain still runs in its order: the
// port handler, which makes no call on the dead link, then the user file's,
// which closes USER.SL2.
TEST_F(DoorEndTest, ABrokenLinkEndsTheRunAtOnce) {
  struct Case {
    const char* name;
    bool in_dial_window;
  };
  for (const Case& c :
       {Case{"at the confirmation's key wait", false}, Case{"in the first dial window", true}}) {
    SCOPED_TRACE(c.name);
    OwnRun own(node);
    FakePlatform& run = own.p;
    SimModem& line = own.modem;
    line.options().answer_dial = 0;  // nobody would ever answer
    if (c.in_dial_window) {
      UpToTheCallback(line);
    } else {
      torniq::PastTheTitle(line);
    }
    EventLogDos dos(run.dos);
    Platform platform{dos, run.bios, run.console, run.probes};
    std::size_t at_call = 0;
    int64_t at_micros = -1;
    AfterEachCall(run.driver, [&](FakeDriver& d, DriverCall&) {
      if (d.broken || !Reached(line, c.in_dial_window)) return;
      d.broken = true;
      at_call = d.calls.size() + 1;  // this call is recorded after the hook
      at_micros = run.clock.now_micros();
    });
    const std::string user_before = fixture::ReadBytes(run.Path("USER.SL2"));
    EXPECT_EQ(own.RunOn(platform), 2);
    ASSERT_GE(at_micros, 0);
    EXPECT_LT(run.clock.now_micros() - at_micros, 100'000);  // well under a second
    EXPECT_EQ(run.driver.calls.size(), at_call);             // nothing reached the driver
    const std::string lost = "\r\nLost the link to the door driver: ending the door.\r\n";
    const std::size_t first = run.console.log.find(lost);
    ASSERT_NE(first, npos);
    EXPECT_EQ(run.console.log.find(lost, first + 1), npos);
    EXPECT_EQ(line.dial_lines.size(), c.in_dial_window ? 1u : 0u);
    EXPECT_EQ(dos.At("port close"), -1);
    EXPECT_NE(dos.At("close USER.SL2"), -1);
    EXPECT_EQ(fixture::ReadBytes(run.Path("USER.SL2")), user_before);
  }
}

// A fatal end with the port and USER.SL2 open (exclude.cfg missing at the
// check): the exit chain closes the port first, then the user file.
TEST_F(DoorEndTest, ExitChainClosesThePortBeforeTheUserFile) {
  std::filesystem::remove(p.Path("exclude.cfg"));
  ThroughTheDialForm(modem);
  EventLogDos dos(p.dos);
  Platform platform{dos, p.bios, p.console, p.probes};
  EXPECT_EQ(RunOn(platform), 2);
  const int port = dos.At("port close");
  const int users = dos.At("close USER.SL2");
  ASSERT_NE(port, -1);
  ASSERT_NE(users, -1);
  EXPECT_LT(port, users);
}

// A write of the upgraded record that fails ends the program (WRITE line,
// exit 2), but the caller is told first that the access could not be raised;
// nothing is listed, the record is as it was, and the exit chain hangs up
// before it closes the port.
TEST_F(DoorEndTest, FailedRecordWriteTellsTheCallerAndListsNothing) {
  WholeWay(modem);
  // The next write once the password prompt is out: the record's.
  bool armed = false;
  AfterEachCall(p.driver, [&](FakeDriver&, DriverCall&) {
    if (armed || modem.after_callback.find(kPasswordPrompt) == npos) return;
    armed = true;
    using Op = FaultSwitch::Op;
    p.dos.faults.Fail(Op::kWrite, p.dos.faults.calls(Op::kWrite) + 1, 31);
  });
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(UserNow(), user_before);
  EXPECT_EQ(p.ReadFile("exclude.cfg"), "999\r\n");
  EXPECT_EQ(modem.after_callback,
            kPasswordIntro + "\r\n" + kPasswordPrompt + "......" + kNotUpgraded);
  const std::string why =
      "WRITE Error 31 on file USER.SL2\r\nThe caller's record was not written to USER.SL2: his "
      "access was not raised and nothing was added to exclude.cfg.\r\n";
  EXPECT_THAT(p.console.log, HasSubstr(why));
  EXPECT_EQ(LastFunctions(2), (std::vector<uint16_t>{3, 1}));
}

}  // namespace
}  // namespace torniq
