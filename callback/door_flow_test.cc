// Whole runs that pin down details of the flow a normal run does not show:
// the clears an ANSI caller receives, the carrier-watch switch after the
// callback, the purge at every new confirmation, the field lengths, where
// CONFIG.SL2 and USER.SL2 are looked for, the midnight flag, the timing of
// the DOS-clock waits, and the order of the two screens.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "base/test_kit_test.h"
#include "callback/door_run_fixture_test.h"
#include "platform/bios.h"

namespace torniq {
namespace {

using test_kit::HasSubstr;
using test_kit::Not;

const std::string kAnsiClear = "\x1b[2J";

class DoorFlowTest : public DoorRunTest {
 protected:
  static constexpr std::size_t npos = std::string::npos;

  // The caller goes the whole way: Continue, form 2, Continue, SECRET.
  void WholeWay() { torniq::WholeWay(modem); }
};

// Strips the SGR sequences an ANSI caller gets, keeping the clears.
std::string WithoutColours(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes.compare(i, 2, "\x1b[") == 0 && bytes.compare(i, 4, kAnsiClear) != 0) {
      i = bytes.find('m', i);
      continue;
    }
    out += bytes[i];
  }
  return out;
}

// An ANSI caller gets ESC [ 2 J for each clear: the five of the flow
// (before the title, after intro.txt, before the hang-up notice, before the
// password, before validate.txt) and the two the screens make themselves
// (the confirmation's, the notice's second phase).  Each clear is four
// single characters, and the screens between them are exactly the plain
// caller's bytes once the colour sequences are taken out.
TEST_F(DoorFlowTest, AnsiCallerGetsEveryClear) {
  node.config.caller_ansi = 1;
  // The prompts' words; their colour sequences lie between the words.
  modem.WhenSent("RETURN", "\r");
  modem.WhenSent("RETURN", "\r");
  modem.WhenSent("to change the phone number", "c");
  modem.WhenSent("Choose (", "2");
  modem.WhenSent("to return to the BBS.", "c");
  modem.WhenSent(kPasswordPrompt, "secret\r");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(modem.AllStepsDone());

  std::vector<std::string> screens;  // what came between the clears
  const std::string plain = WithoutColours(modem.to_person);
  for (std::size_t from = 0;;) {
    std::size_t at = plain.find(kAnsiClear, from);
    screens.push_back(plain.substr(from, at == npos ? npos : at - from));
    if (at == npos) break;
    from = at + kAnsiClear.size();
  }
  ASSERT_EQ(screens.size(), 8u);
  EXPECT_EQ(screens[0], "");  // the flow's first clear comes before anything
  const std::string intro =
      "Press [RETURN]\r\n\r\nWelcome to the callback check.\r\nPress [RETURN]\r\n";
  ASSERT_GE(screens[1].size(), intro.size());
  EXPECT_EQ(screens[1].substr(screens[1].size() - intro.size()), intro);
  EXPECT_EQ(screens[2], "");  // the flow's clear, then the confirmation's own
  EXPECT_EQ(screens[3], ConfirmScreen("612-234-5678") + "Continue" + DialScreen("612-234-5678"));
  EXPECT_EQ(screens[4], kHangupNotice + "Continue");
  EXPECT_EQ(screens[5], kReminder);
  EXPECT_EQ(screens[6], kPasswordIntro + "\r\n" + kPasswordPrompt + "......");
  EXPECT_EQ(screens[7], "\r\nYou are validated.\r\n" + kVersionLine + kClosing);

  // Each clear went out as four single characters, never inside a block.
  int clears = 0;
  const auto& calls = p.driver.calls;
  for (std::size_t i = 0; i + 3 < calls.size(); ++i) {
    bool clear = true;
    for (std::size_t k = 0; k < 4; ++k)
      clear = clear && calls[i + k].in.ax == 6 &&
              calls[i + k].in.bx == static_cast<uint8_t>(kAnsiClear[k]);
    clears += clear ? 1 : 0;
    if (calls[i].in.ax == 15) {
      EXPECT_THAT(calls[i].block, Not(HasSubstr(kAnsiClear)));
    }
  }
  EXPECT_EQ(clears, 7);
}

// After the callback (and its 5-tick pause) the carrier-watch switch is
// read, and changed only when it reads false.  The dialer changed it once
// before the line dropped, so a switch that started on reads off here.
TEST_F(DoorFlowTest, SwitchAfterTheCallbackIsChangedOnlyWhenOff) {
  struct Case {
    const char* name;
    bool switch_at_start;
    std::vector<uint16_t> after_reopen;  // from the last port open on
  };
  const Case cases[] = {
      {"on at the start: off after the dialer, changed back", true, {0, 11, 12, 2}},
      {"off at the start: on after the dialer, left alone", false, {0, 11, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnRun own(node);
    FakePlatform& run = own.p;
    SimModem& line = own.modem;
    run.driver.switch_state = c.switch_at_start;
    torniq::WholeWay(line);
    EXPECT_EQ(own.Run(), 0);
    std::vector<uint16_t> f = run.driver.Functions();
    auto last_open = std::find(f.rbegin(), f.rend(), uint16_t{0});
    ASSERT_NE(last_open, f.rend());
    std::size_t at = static_cast<std::size_t>(f.rend() - last_open) - 1;
    EXPECT_EQ(std::vector<uint16_t>(f.begin() + static_cast<long>(at),
                                    f.begin() + static_cast<long>(at + c.after_reopen.size())),
              c.after_reopen);
  }
}

// Keys typed ahead after the number's RETURN are lost at every new start of
// the confirmation: a "q" behind each edited number does not quit.  The
// edit takes at most 12 characters and echoes only those; the password
// takes at most 25 (the 26th, an X, would spoil the match).
TEST_F(DoorFlowTest, EveryConfirmationPurgesAndTheFieldsKeepTheirLengths) {
  node.users.records[0].phone_number = "555-1234";
  PastTheTitle();
  modem.WhenSent(kConfirmPrompt, "e");
  modem.WhenSent(kEditPrompt, "0123456789012345\rq");
  modem.WhenSent(kConfirmPrompt, "E");
  modem.WhenSent(kEditPrompt, "6129876543\rq");
  modem.WhenSent(kConfirmPrompt, "c");
  modem.WhenSent(kDialPrompt, "3");
  modem.WhenSent(kContinueQuit, "c");
  modem.WhenSent(kPasswordPrompt, "secret" + std::string(19, ' ') + "X\r");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(modem.AllStepsDone());
  std::string first = FromConfirmation();
  first = first.substr(0, first.size() - modem.after_callback.size());
  EXPECT_EQ(first, ConfirmScreen("555-123-4") + "Edit #" + "\r\n\r\n" + kEditPrompt +
                       "012345678901" + ConfirmScreen("012-345-6789") + "Edit #" + "\r\n\r\n" +
                       kEditPrompt + "6129876543" + ConfirmScreen("612-987-6543") + "Continue" +
                       DialScreen("612-987-6543") + kHangupNotice + "Continue" + kReminder);
  EXPECT_EQ(modem.after_callback, kPasswordIntro + "\r\n" + kPasswordPrompt + std::string(25, '.') +
                                      "\r\nYou are validated.\r\n" + kVersionLine + kClosing);
  EXPECT_EQ(fixture::UserRecordAt(UserNow(), 1), UpgradedRecord("612-987-6543"));
  EXPECT_EQ(p.ReadFile("exclude.cfg"), "999\r\n9876543\r\n");
}

// With the DOS-clock timer method a wait of n ticks counts 5n + n/2
// hundredths (n/2 cut toward zero) after the first change of the
// hundredths.  The virtual clock shows it: each 1-tick wait of the dial
// window lasts 6 hundredths (one to the first change, then 5), so a
// 45-second window holds about 750 turns; the closing waits of 10 and 65
// ticks last 55 and 357 hundredths after the first change.
TEST_F(DoorFlowTest, DosClockWaitsCountFiveAndAHalfHundredthsATick) {
  node.config.timer_method = 1;
  WholeWay();
  EXPECT_EQ(Run(), 0);
  const auto& calls = p.driver.calls;
  const auto& at = modem.call_micros;
  ASSERT_EQ(at.size(), calls.size());
  // The turns of the window: its purges, from the dial command to the
  // reading of the connect report.
  std::size_t dial_end = 0, report = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].in.ax == 6 && calls[i].in.bx == '\n' && at[i] == modem.dial_micros.at(0))
      dial_end = i;
  }
  int purges = 0;
  for (std::size_t i = dial_end; i < calls.size(); ++i) {
    if (calls[i].in.ax == 4) {
      report = i;
      break;
    }
    purges += calls[i].in.ax == 9 ? 1 : 0;
  }
  // The closing dialogue: "+++", 10 ticks, "ATH0" CR LF, 65 ticks, hang-up.
  std::size_t plus = 0, ath = 0, lf = 0, hangup = 0;
  for (std::size_t i = report; i < calls.size(); ++i) {
    if (calls[i].in.ax == 6 && calls[i].in.bx == '+') plus = i;
    if (calls[i].in.ax == 6 && calls[i].in.bx == 'A' && plus != 0 && ath == 0) ath = i;
    if (calls[i].in.ax == 6 && calls[i].in.bx == '\n' && ath != 0 && lf == 0) lf = i;
    if (calls[i].in.ax == 3 && lf != 0 && hangup == 0) hangup = i;
  }
  EXPECT_GE(purges, 740);  // 5 hundredths a turn would give about 900,
  EXPECT_LE(purges, 790);  // 6 (a tick rounded up to 6) about 650
  EXPECT_GE(at[ath] - at[plus], 550'000);
  EXPECT_LE(at[ath] - at[plus], 560'000);
  EXPECT_GE(at[hangup] - at[lf], 3'570'000);  // 325 hundredths without the n/2,
  EXPECT_LE(at[hangup] - at[lf], 3'580'000);  // 358 with the half rounded up
}

// A BIOS clock service whose midnight flag reads `as` when midnight passed
// (a BIOS may count midnights instead of flagging them).
class MidnightBios : public Bios {
 public:
  MidnightBios(Bios& inner, uint8_t as) : inner_(inner), as_(as) {}
  ClockServiceReading ReadClockService() override {
    ClockServiceReading r = inner_.ReadClockService();
    if (r.midnight != 0) r.midnight = as_;
    return r;
  }
  uint32_t TickCount() override { return inner_.TickCount(); }

 private:
  Bios& inner_;
  uint8_t as_;
};

// Midnight passes during the 5-tick pause after the callback, seen first by
// the BIOS clock service (timer method 0).  A flag of exactly 1 moves the
// DOS date on, so the expiry counts from 23 December; any other value leaves
// the date alone, and the expiry counts from 22 December.
TEST_F(DoorFlowTest, OnlyAMidnightFlagOfOneMovesTheDateOn) {
  struct Case {
    uint8_t flag;
    std::array<uint8_t, 3> expiry;
  };
  for (const Case& c : {Case{1, {27, 1, 24}}, Case{2, {27, 1, 23}}}) {
    SCOPED_TRACE(c.flag);
    OwnRun own(node);
    FakePlatform& run = own.p;
    SimModem& line = own.modem;
    torniq::WholeWay(line);
    // The port is opened again after the window: the clock then stands a
    // tenth of a second before midnight.
    bool moved = false;
    AfterEachCall(run.driver, [&](FakeDriver&, DriverCall& call) {
      if (moved || call.in.ax != 0 || line.connected_micros < 0) return;
      moved = true;
      run.clock.Set(DosDate{2026, 12, 22}, DosTime{23, 59, 59, 90});
    });
    MidnightBios bios(run.bios, c.flag);
    Platform platform{run.dos, bios, run.console, run.probes};
    EXPECT_EQ(own.RunOn(platform), 0);
    EXPECT_EQ(fixture::ReadUserFields(fixture::ReadBytes(run.Path("USER.SL2")), 1).expiry_date,
              c.expiry);
  }
}

// CONFIG.SL2 is looked for in the first 60 characters of SLBBS, and
// USER.SL2 in the first 45 characters of DataPath, whatever follows.
TEST_F(DoorFlowTest, SlbbsAndDataPathAreCutToTheirLengths) {
  const std::string config_dir(60, 'C');
  const std::string data_dir(44, 'D');
  struct Case {
    const char* name;
    std::string slbbs;        // "" : CONFIG.SL2 in the node directory
    std::string config_in;    // the directory CONFIG.SL2 is in
    bool data_path;           // USER.SL2 and NODES.SL2 under data_dir
    uint8_t data_length = 0;  // the DataPath length byte as stored
    int code;
  };
  const Case cases[] = {
      {"SLBBS of 63 characters: its first 60 name the directory", config_dir + "XYZ", config_dir,
       false, 0, 0},
      {"SLBBS naming a 61-character directory: not found", config_dir + "C", config_dir + "C",
       false, 0, 2},
      {"DataPath length byte 60: its first 45 characters count", "", "", true, 60, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::Node n = node;
    if (c.data_path) {
      n.config.data_path = data_dir + "\\";
      n.config.poke[155] = c.data_length;
    }
    OwnRun own(n);
    FakePlatform& run = own.p;
    SimModem& line = own.modem;
    namespace fs = std::filesystem;
    if (!c.slbbs.empty()) {
      fs::create_directory(run.Path(c.config_in));
      fs::rename(run.Path("CONFIG.SL2"), run.Path(c.config_in) / "CONFIG.SL2");
      run.dos.env["SLBBS"] = c.slbbs;
    }
    if (c.data_path) {
      fs::create_directory(run.Path(data_dir));
      fs::rename(run.Path("USER.SL2"), run.Path(data_dir) / "USER.SL2");
      fs::rename(run.Path("NODES.SL2"), run.Path(data_dir) / "NODES.SL2");
    }
    torniq::PastTheTitle(line);
    line.WhenSent(kConfirmPrompt, "q");
    EXPECT_EQ(own.Run(), c.code);
    // Found: the run reached the caller's number; not found: the config
    // error, and no screen.
    EXPECT_EQ(line.to_person.find("612-234-5678") != npos, c.code == 0);
  }
}

// A plain character reaches the local console before it goes to the
// caller: at each character sent, the console already shows it.
TEST_F(DoorFlowTest, LocalConsoleGetsEachCharacterBeforeTheCaller) {
  WholeWay();
  const std::string marks[] = {"TORNIQ will try to call you back", "Choose (1-3)",
                               "about to hang up", "Please enter your Password"};
  int checked = 0;
  AfterEachCall(p.driver, [&](FakeDriver&, DriverCall& call) {
    if (call.in.ax != 6) return;
    for (const std::string& mark : marks) {
      if (!modem.to_person.ends_with(mark)) continue;
      ++checked;
      EXPECT_TRUE(p.console.log.ends_with(mark)) << mark;
    }
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(checked, 4);
}

}  // namespace
}  // namespace torniq
