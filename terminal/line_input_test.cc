/*
 * Runs LineInput against a fake door driver and a logged local console, and compares the exact
 * bytes each side received. Keys are queued either before a call, where a purge drops them, or
 * through TypeAfterPurge, so that they arrive once the purge is done. Most tests loop over a table
 * of cases on one fixture, so logs and key queues are cleared between cases. Hooks on driver calls
 * check the order of events, and EndsTheDoor wraps the calls that must not come back normally.
 */
#include "terminal/line_input.h"

#include <gtest/gtest.h>

#include "terminal/terminal_fixture_test.h"

namespace torniq {
namespace {

using LineInputTest = TerminalTest;

TEST_F(LineInputTest, EditFieldCases) {
  struct Case {
    const char* name;
    int echo_mode;
    int16_t max_length;
    std::string keys;  // typed after the purge
    std::string returned;
    std::string sent;   // to the caller
    std::string local;  // written to the local console
  };
  // In the case where a backspace makes room again, twelve digits fill the field and the 3 is
  // dropped. The backspace then removes the 2, the 4 takes its place and the 5 is dropped, which
  // gives 123456789014. The masked case returns "ac" although both screens saw full stops, so the
  // stored bytes are the real keys.
  const Case cases[] = {
      {"backspace removes the last", 0, 12, "123\b4\r", "124", "123\b \b4", "123\b \b4"},
      {"backspace on empty is ignored", 0, 12, "\b\ba\r", "a", "a", "a"},
      {"thirteenth key is ignored", 0, 12, "1234567890123\r", "123456789012", "123456789012",
       "123456789012"},
      {"a backspace makes room again", 0, 12, "1234567890123\b45\r", "123456789014",
       "123456789012\b \b4", "123456789012\b \b4"},
      {"masked shows full stops", 1, 25, "ab\bc\r", "ac", "..\b \b.", "..\b \b."},
      {"enter on empty", 0, 12, "\r", "", "", ""},
      {"delete is a character", 0, 12, "\x7f\r", "\x7f", "\x7f", "\x7f"},
      {"control bytes are characters", 0, 12, "\x07\n\x1b\r", "\x07\n\x1b", "\x07\n\x1b",
       "\x07\n\x1b"},
      {"top-bit bytes are characters", 0, 12, "\xe1\xff\r", "\xe1\xff", "\xe1\xff", "\xe1\xff"},
      {"maximum 0 takes nothing", 0, 0, "ab\r", "", "", ""},
      {"negative maximum takes nothing", 0, -1, "ab\r", "", "", ""},
      {"any mode but 1 is plain", 2, 12, "x\r", "x", "x", "x"},
      {"keys after enter stay waiting", 0, 12, "a\rb", "a", "a", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The driver and console objects last through the whole loop, so without these resets the
    // output of earlier cases would be compared again.
    p.driver.sent.clear();
    p.console.log.clear();
    p.driver.keys.clear();
    p.driver.Type("zz");  // typed before the field opened: purged
    TypeAfterPurge(c.keys);
    EXPECT_EQ(input.EditField(c.echo_mode, c.max_length), c.returned);
    EXPECT_EQ(p.driver.sent, c.sent);
    EXPECT_EQ(p.console.log, c.local);
  }
  // None of the cases may end the door, not even those with a maximum of 0 or below.
  EXPECT_EQ(end.calls, 0);
}

TEST_F(LineInputTest, EditFieldPurgesBeforeReadingAndEchoesLocallyFirst) {
  std::vector<std::string> local_at_send;
  // Function 6 sends a character to the caller. Copying the local log at each such call shows what
  // the console held at that moment: "a" at the first send and "ab" at the second. Sending before
  // the local echo would give "" and "a".
  also_on_call = [&](FakeDriver&, DriverCall& call) {
    if (call.in.ax == 6) local_at_send.push_back(p.console.log);
  };
  TypeAfterPurge("ab\r");
  EXPECT_EQ(input.EditField(0, 12), "ab");
  std::vector<uint16_t> functions = p.driver.Functions();
  ASSERT_FALSE(functions.empty());
  // Function 9 is the purge. It can be the very first call because CheckKeysCanArrive makes no
  // driver call when a driver is present.
  EXPECT_EQ(functions[0], 9);
  // The local console already shows each key when it goes to the caller.
  EXPECT_EQ(local_at_send, (std::vector<std::string>{"a", "ab"}));
  // The blank after "ab" shows that RETURN ended the field without being echoed.
  EXPECT_EQ(p.console.screen.RowText(0).substr(0, 3), "ab ");
}

TEST_F(LineInputTest, PressReturnTextPromptDoesNotPurgeAndEndsWithCrLfToTheCallerOnly) {
  p.driver.Type("ab\rX");  // typed ahead: the RETURN ends the wait at once
  input.PressReturn();
  EXPECT_EQ(p.driver.sent, "Press [RETURN]\r\n");
  // A purge here would throw away the RETURN typed ahead, and the wait would go on.
  EXPECT_EQ(p.driver.Count(9), 0);
  ASSERT_EQ(p.driver.keys.size(), 1u);  // the key after RETURN is left for later
  EXPECT_EQ(p.driver.keys.front(), 'X');
  // The local cursor stays behind the prompt.
  EXPECT_EQ(p.console.log, "Press [RETURN]");
  // The prompt is 14 characters long and starts in column 0. The closing CR LF is not written
  // locally, so the cursor stays in column 14 of row 0.
  EXPECT_EQ(p.console.screen.cursor_x(), 14);
  EXPECT_EQ(p.console.screen.cursor_y(), 0);
}

TEST_F(LineInputTest, PressReturnPromptForAnsiAndRipCallers) {
  struct Case {
    const char* name;
    bool rip, ansi;
    std::string sent;
  };
  // The RIP prompt ends in its own line end and PressReturn adds another, hence the two CR LF
  // pairs; the text prompt has just the second. RIP takes precedence, so turning ANSI on as well
  // changes nothing.
  const Case cases[] = {
      {"ansi text caller", false, true, "\x1b[0;36mPress [\x1b[0;35mRETURN\x1b[0;36m]\r\n"},
      {"rip caller", true, false,
       "!|w0000000000|Y00000100|1B2I0K0202ZO03010E0F080700000F0700002I|1U788P00001V00<>"
       "Continue<>^M|#|#|#\r\n\r\n"},
      {"rip caller with ansi", true, true,
       "!|w0000000000|Y00000100|1B2I0K0202ZO03010E0F080700000F0700002I|1U788P00001V00<>"
       "Continue<>^M|#|#|#\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rip(c.rip);
    Ansi(c.ansi);
    p.driver.sent.clear();
    // The q is dropped without echo, so it appears in none of the expected strings.
    p.driver.Type("q\r");
    input.PressReturn();
    EXPECT_EQ(p.driver.sent, c.sent);
  }
}

TEST_F(LineInputTest, AskContinueQuitTakesEitherCase) {
  struct Case {
    const char* name;
    std::string keys;  // typed after the purge
    bool quits;
    std::string echo;
  };
  // In "x\r1c" the x, the RETURN and the 1 are passed over before the c answers, so RETURN does
  // not count as a default choice.
  const Case cases[] = {
      {"lower c", "c", false, "Continue"},
      {"upper C", "C", false, "Continue"},
      {"other keys wait", "x\r1c", false, "Continue"},
      {"lower q", "q", true, "Quit"},
      {"upper Q", "Q", true, "Quit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.driver.sent.clear();
    p.driver.keys.clear();
    p.driver.Type("q");  // typed ahead: purged, so it does not quit
    TypeAfterPurge(c.keys);
    // Q goes through EndDoor and C returns to the caller, so the two answers need different ways
    // of calling.
    if (c.quits) {
      EXPECT_TRUE(EndsTheDoor([&] { input.AskContinueQuit(); }));
    } else {
      input.AskContinueQuit();
    }
    EXPECT_EQ(p.driver.sent, "\r\n(C)ontinue or (Q)uit: " + c.echo);
    // The echo stays in the light red the prompt left.
    EXPECT_EQ(p.console.Attribute() & 0x0F, 0x0C);
  }
}

TEST_F(LineInputTest, AskContinueQuitPromptForAnAnsiCaller) {
  Ansi(true);
  Rip(true);  // the same text for every caller
  TypeAfterPurge("c");
  input.AskContinueQuit();
  EXPECT_EQ(p.driver.sent,
            "\r\n\x1b[0;31m(\x1b[1;31mC\x1b[0;31m)\x1b[1;35montinue\x1b[0;36m or "
            "\x1b[0;31m(\x1b[1;31mQ\x1b[0;31m)\x1b[1;35muit\x1b[0;36m: \x1b[1;31mContinue");
}

TEST_F(LineInputTest, CarrierLostDuringAWaitEndsTheDoorWithinOnePass) {
  struct Case {
    const char* name;
    std::function<void()> wait;
  };
  const Case cases[] = {
      {"EditField", [&] { input.EditField(0, 12); }},
      {"PressReturn", [&] { input.PressReturn(); }},
      {"AskContinueQuit", [&] { input.AskContinueQuit(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.driver.calls.clear();
    p.driver.keys.clear();
    // The case before left the carrier down. Without this the next wait would end at its first
    // carrier test, with no key poll at all.
    p.driver.carrier = true;
    TypeAfterPurge("1");  // a key that is no answer to any of the prompts
    int polls = 0;
    also_on_call = [&](FakeDriver& d, DriverCall& call) {
      // Function 4 is the key poll. Dropping the carrier at the fifth one lets the loop handle the
      // "1" and go on waiting first, so the loss is noticed in mid-wait and not on entry.
      if (call.in.ax == 4 && ++polls == 5) d.carrier = false;
    };
    EXPECT_TRUE(EndsTheDoor(c.wait));
    // After the fifth key poll the next call is the carrier test that ends it.
    ASSERT_FALSE(p.driver.calls.empty());
    // Function 2 is the carrier test. As the last call recorded, with the poll count still at
    // five, it shows that no further key was asked for.
    EXPECT_EQ(p.driver.calls.back().in.ax, 2);
    EXPECT_EQ(p.driver.Count(4), 5);
  }
}

class NoDriverTest : public TerminalTest {
 protected:
  void SetUp() override {
    // The driver's vector must be emptied before Start, so that the objects under test are set up
    // with no driver to find.
    p.driver.vector79 = FarPtr{};
    Start();
  }
};

TEST_F(NoDriverTest, EveryKeyWaitEndsTheDoorWithALineOnTheLocalConsole) {
  struct Case {
    const char* name;
    std::function<void()> wait;
  };
  // CheckKeysCanArrive is also called directly, to show that the line and the ending come from it
  // and that the three waits add no output of their own.
  const Case cases[] = {
      {"EditField", [&] { input.EditField(0, 12); }},
      {"PressReturn", [&] { input.PressReturn(); }},
      {"AskContinueQuit", [&] { input.AskContinueQuit(); }},
      {"CheckKeysCanArrive", [&] { input.CheckKeysCanArrive(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.console.log.clear();
    console.Text("x");  // the line starts on a line of its own
    EXPECT_TRUE(EndsTheDoor(c.wait));
    EXPECT_EQ(p.console.log,
              "x\r\nNo door driver: no key can arrive from the caller; ending the door.\r\n");
    // The check comes before the purge and the carrier test, so a missing driver is never called.
    EXPECT_TRUE(p.driver.calls.empty());
  }
}

// The check runs at the start of each wait, so with a driver present it must leave no trace: no
// output, no driver call and no ending.
TEST_F(LineInputTest, WithADriverCheckKeysCanArriveDoesNothing) {
  input.CheckKeysCanArrive();
  EXPECT_EQ(end.calls, 0);
  EXPECT_TRUE(p.console.log.empty());
  EXPECT_TRUE(p.driver.calls.empty());
}

}  // namespace
}  // namespace torniq
