/*
 * Drives a CallerModem with typed keys and checks what reached the screen, what was handed to the
 * line, and which mode or settings remain. ScreenCaller records the output and Kinds flattens the
 * command list into one string, so a whole exchange compares as text. Times are passed in as plain
 * numbers, so the guard time is tested without waiting.
 */
#include "doordrv/line/caller_modem.h"

#include <gtest/gtest.h>

namespace torniq::doordrv {
namespace {

// Keys and HungUp do nothing here because the tests hand keys straight to the modem, which calls
// only Show on its caller.
class ScreenCaller : public Caller {
 public:
  void Show(std::string_view bytes) override { screen.append(bytes); }
  void Keys(std::string*, int) override {}
  bool HungUp() override { return false; }
  std::string screen;
};

// Each command ends in a semicolon, so both order and count show: a hang up followed by dialling 5
// gives "hangup;dial 5;".
std::string Kinds(const std::vector<CallerCommand>& commands) {
  std::string out;
  for (const CallerCommand& c : commands) {
    switch (c.kind) {
      case CallerCommand::Kind::kAnswer:
        out += "answer;";
        break;
      case CallerCommand::Kind::kDial:
        out += "dial " + c.number + ";";
        break;
      case CallerCommand::Kind::kHangUp:
        out += "hangup;";
        break;
      case CallerCommand::Kind::kOnline:
        out += "online;";
        break;
    }
  }
  return out;
}

TEST(CallerModemTest, CommandsOnHook) {
  struct Case {
    const char* name;
    const char* keys;
    const char* screen;    // what the caller's screen got
    const char* commands;  // what was handed to the line
    int auto_answer;       // S0 afterwards (2 before)
  };
  const Case cases[] = {
      {"attention", "AT\r", "AT\r\r\nOK\r\n", "", 2},
      {"reset", "ATZ\r", "ATZ\r\r\nOK\r\n", "", 2},
      {"lower case", "at\r", "at\r\r\nOK\r\n", "", 2},
      {"echo off, then a command", "ATE0\rAT\r", "ATE0\r\r\nOK\r\n\r\nOK\r\n", "", 2},
      {"echo off and on", "ATE0\rATE1\rAT\r", "ATE0\r\r\nOK\r\n\r\nOK\r\nAT\r\r\nOK\r\n", "", 2},
      {"digits, then words", "ATV0\rATV1\r", "ATV0\r0\rATV1\r\r\nOK\r\n", "", 2},
      {"auto-answer off", "ATS0=0\r", "ATS0=0\r\r\nOK\r\n", "", 0},
      {"auto-answer after 3", "ATS0=3\r", "ATS0=3\r\r\nOK\r\n", "", 3},
      {"a terminal program's init string", "AT S7=45 S0=0 L1 V1 X4 &c1 E1 Q0\r",
       "AT S7=45 S0=0 L1 V1 X4 &c1 E1 Q0\r\r\nOK\r\n", "", 0},
      {"results off", "ATQ1\rAT\r", "ATQ1\rAT\r", "", 2},
      {"answer", "ATA\r", "ATA\r", "answer;", 2},
      {"dial: digits only", "ATDT 555-0100\r", "ATDT 555-0100\r", "dial 5550100;", 2},
      {"hang up", "ATH0\r", "ATH0\r\r\nOK\r\n", "hangup;", 2},
      {"back on line", "ATO\r", "ATO\r", "online;", 2},
      {"unknown command", "ATK\r", "ATK\r\r\nERROR\r\n", "", 2},
      {"ampersand without a letter", "AT&\r", "AT&\r\r\nERROR\r\n", "", 2},
      {"no AT: no answer", "hello\r", "hello\r", "", 2},
      {"backspace edits the line", "ATX\bA\r", "ATX\bA\r", "answer;", 2},
      {"LF ignored", "AT\r\nAT\r", "AT\r\r\nOK\r\n\nAT\r\r\nOK\r\n", "", 2},
  };
  for (const Case& c : cases) {
    ScreenCaller caller;
    // A new modem for each case, since a setting such as E0 would otherwise carry over into the
    // next. S0 starts at 2 so that a case that leaves it alone differs from one that sets it to 0.
    CallerModem modem(caller, 2, 1000);
    std::string to_line;
    std::vector<CallerCommand> commands;
    modem.Keys(c.keys, 0, &to_line, &commands);
    EXPECT_EQ(caller.screen, c.screen) << c.name;
    EXPECT_EQ(Kinds(commands), c.commands) << c.name;
    EXPECT_EQ(modem.auto_answer(), c.auto_answer) << c.name;
    EXPECT_EQ(to_line, "") << c.name;
  }
}

TEST(CallerModemTest, ResultsFollowWordsOrDigits) {
  ScreenCaller caller;
  CallerModem modem(caller, 0, 1000);
  modem.Result("RING");
  EXPECT_EQ(caller.screen, "\r\nRING\r\n");
  std::string to_line;
  std::vector<CallerCommand> commands;
  modem.Keys("ATE0V0\r", 0, &to_line, &commands);
  // Drops the echo of "ATE0V0\r" and its result, which is already "0\r" because the settings
  // change before the result is formed.
  caller.screen.clear();
  modem.Result("RING");
  modem.Result("CONNECT 14400");
  modem.Result("NO CARRIER");
  EXPECT_EQ(caller.screen, "2\r1\r3\r");
}

TEST(CallerModemTest, DataModePassesKeysAndTheEscapeNeedsTheGuardTime) {
  ScreenCaller caller;
  CallerModem modem(caller, 0, 1000);
  std::string to_line;
  std::vector<CallerCommand> commands;
  modem.Connected(0);
  modem.Keys("ATH\r", 10, &to_line, &commands);
  EXPECT_EQ(to_line, "ATH\r");  // data, not a command
  EXPECT_TRUE(commands.empty());

  // Pluses right after data are data.
  modem.Keys("+++", 500, &to_line, &commands);
  // The first plus came 490 ms after the CR at 10, short of the 1000 ms guard, so none of the
  // three counts, however long the silence after them.
  EXPECT_FALSE(modem.Escaped(2000));
  EXPECT_TRUE(modem.data_mode());

  // A key within the guard time after the pluses cancels the escape.
  modem.Keys("+++", 3000, &to_line, &commands);
  modem.Keys("x", 3500, &to_line, &commands);
  // The pluses at 3000 did count, 2500 ms after the last byte; the x at 3500 put the count back to
  // zero.
  EXPECT_FALSE(modem.Escaped(5000));

  // 2500 ms after the x, so the first plus counts, and the other two follow with no gap. The
  // escape is due at 6000 + 1000.
  modem.Keys("+++", 6000, &to_line, &commands);
  EXPECT_EQ(modem.NextEventMs(), 7000);
  EXPECT_FALSE(modem.Escaped(6999));
  EXPECT_TRUE(modem.Escaped(7000));
  EXPECT_FALSE(modem.data_mode());
  EXPECT_EQ(caller.screen, "\r\nOK\r\n");
  EXPECT_EQ(to_line, "ATH\r++++++x+++");

  // Command mode with the connection standing: ATH goes to the line.
  modem.Keys("ATH\r", 7100, &to_line, &commands);
  EXPECT_EQ(Kinds(commands), "hangup;");
}

}  // namespace
}  // namespace torniq::doordrv
