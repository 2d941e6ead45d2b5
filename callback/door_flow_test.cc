// Whole runs that pin down details of the flow a normal run does not show:
// the clears an ANSI caller receives, the carrier-watch switch after the
// callback, the purge at every new confirmation, the field lengths, where
// CONFIG.SL2 and USER.SL2 are looked for, the midnight flag, the timing of
// the DOS-clock waits, and the order of the two screens.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "callback/door_run_fixture_test.h"

namespace torniq {
namespace {

const std::string kAnsiClear = "\x1b[2J";

class DoorFlowTest : public DoorRunTest {
 protected:
  static constexpr std::size_t npos = std::string::npos;

  // The caller goes the whole way: Continue, form 2, Continue, SECRET.
  void WholeWay() {
    PastTheTitle();
    modem.WhenSent(kConfirmPrompt, "c");
    modem.WhenSent(kDialPrompt, "2");
    modem.WhenSent(kContinueQuit, "c");
    modem.WhenSent(kPasswordPrompt, "secret\r");
  }
  // The functions of the driver calls from index `from` on.
  std::vector<uint16_t> FunctionsFrom(std::size_t from, std::size_t n) const {
    std::vector<uint16_t> f = p.driver.Functions();
    std::size_t end = std::min(f.size(), from + n);
    return std::vector<uint16_t>(f.begin() + static_cast<long>(from),
                                 f.begin() + static_cast<long>(end));
  }
  // Index of the last call of `function`.
  std::size_t LastCall(uint16_t function) const {
    for (std::size_t i = p.driver.calls.size(); i-- > 0;)
      if (p.driver.calls[i].in.ax == function) return i;
    return npos;
  }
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
  EXPECT_EQ(screens[3], ConfirmScreen("555-123-4567") + "Continue" + DialScreen("555-123-4567"));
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
      EXPECT_EQ(calls[i].block.find(kAnsiClear), npos);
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
    FakePlatform run;
    SimModem line{run.driver, run.clock};
    fixture::WriteNode(run.dir, node);
    run.WriteFile("torniq.cfg",
                  "100\r\n200\r\n30\r\n400\r\n500\r\n30\r\nATDT\r\n+++\r\nATH0\r\nTRUE\r\n");
    run.WriteFile("exclude.cfg", "999\r\n");
    run.driver.switch_state = c.switch_at_start;
    line.WhenSent(kPressReturn, "\r");
    line.WhenSent(kPressReturn, "\r");
    line.WhenSent(kConfirmPrompt, "c");
    line.WhenSent(kDialPrompt, "2");
    line.WhenSent(kContinueQuit, "c");
    line.WhenSent(kPasswordPrompt, "secret\r");
    Door door(run.platform);
    EXPECT_EQ(door.Run(), 0);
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
  modem.WhenSent(kEditPrompt, "5559876543\rq");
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
                       kEditPrompt + "5559876543" + ConfirmScreen("555-987-6543") + "Continue" +
                       DialScreen("555-987-6543") + kHangupNotice + "Continue" + kReminder);
  EXPECT_EQ(modem.after_callback, kPasswordIntro + "\r\n" + kPasswordPrompt + std::string(25, '.') +
                                      "\r\nYou are validated.\r\n" + kVersionLine + kClosing);
  EXPECT_EQ(fixture::UserRecordAt(UserNow(), 1), UpgradedRecord("555-987-6543"));
  EXPECT_EQ(p.ReadFile("exclude.cfg"), "999\r\n9876543\r\n");
}

}  // namespace
}  // namespace torniq
