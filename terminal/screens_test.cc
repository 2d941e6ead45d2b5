/*
 * Checks each screen in two ways at once: the list of strings passed to ShowText, call by call,
 * and the exact bytes that reach the caller. An expected screen is a vector of Steps made with S,
 * Clear and Other and joined with operator+; ForBothAnsiSettings runs the screen for a plain and
 * an ANSI caller, and ExpectScreen turns the steps into both expectations. The later tests look at
 * single properties: a carrier lost part-way, the seed points of the header's fills, and the shape
 * and colours of the text title. The fixture is reused between runs within a test, so the recorded
 * strings, sent bytes and typed keys are cleared before each.
 */
#include "terminal/screens.h"

#include <gtest/gtest.h>

#include "base/test_kit_test.h"
#include "terminal/terminal_fixture_test.h"

namespace torniq {
namespace {

using test_kit::HasSubstr;
using test_kit::Not;

// The header's strings as the caller's terminal gets them, before line 6's
// ending.  The fill commands seed inside the letters of "TORNIQ v10".
const std::vector<std::string> kLayoutA = {
    "!|1K|*|W00|=00000001|S0107|B0000HS2C|c0F|S010F|p0405040000HS00HN04\\cr",
    "!|p040000002C05280504|c08|S0108|p040528002CHS2CHN28|p04HN28HN04HS00HS2C|c07\\cr",
    "!|L05040000|L0528002C|LHN04HS00|LHN28HS2C|c08|L0D0AHG0A|L0D0A0D22|c0F|L0D22HG22\\cr",
    "!|LHG22HG0A|c07|X0D0A|X0D22|XHG0A|XHG22|c0E|Y0A000400|@4H00TORNIQ v10\\cr",
    "!|s4Q2D4Q2D4Q2D4Q2D09|F4U1J0E|F5R1L0E|F6E1L0E|F781E0E|F851K0E|F901I0E|FA91J0E\\cr",
};
// Held apart from the other five because each screen appends its own ending, and the two together
// must be one ShowText call. The closing w command with all zeros is the one-cell text window of
// this layout.
const std::string kLayoutALine6 =
    "!|FB5190E|FC11L0E|c01|Y00000100|@5Y1S    Callback verifier door for multi-node "
    "BBSes|w0000000000";
const std::vector<std::string> kLayoutB = {
    "!|1K|*|w000B271610|w000B271610|W00|=00000001|S0107|B0000HS2C|c0F|S010F\\cr",
    "!|p0405040000HS00HN04|p040000002C05280504|c08|S0108|p040528002CHS2CHN28\\cr",
    "!|p04HN28HN04HS00HS2C|c07|L05040000|L0528002C|LHN04HS00|LHN28HS2C|c08|L0D0AHG0A\\cr",
    "!|L0D0A0D22|c0F|L0D22HG22|LHG22HG0A|c07|X0D0A|X0D22|XHG0A|XHG22|c0E|Y0A000400\\cr",
    "!|@4H00TORNIQ v10|s4Q2D4Q2D4Q2D4Q2D09|F4U1J0E|F5R1L0E|F6E1L0E|F781E0E|F851K0E\\cr",
};
const std::string kLayoutBLine6 =
    "!|F901I0E|FA91J0E|FB5190E|FC11L0E|c01|Y00000100|@5Y1S    Callback verifier door for "
    "multi-node BBSes";

// In these literals "\\cr" is a backslash code that becomes CR LF on its way to the caller, while
// "\f" is a real form feed byte. The codes have two letters and no closing mark, so "\\lc1-" is
// the code lc followed by the text "1-".
const char kFormFeedLeadIn[] = "\f\\cr";
const char kLineFormFeedLeadIn[] = "\\cr\f\\cr";
// Sent by the line input, not by a screen, so it is expected among the bytes but never among the
// recorded strings. It opens by setting the text window to one cell, which replaces whatever
// window the screen had left.
const char kPressReturnRip[] =
    "!|w0000000000|Y00000100|1B2I0K0202ZO03010E0F080700000F0700002I|1U788P00001V00<>Continue<>^"
    "M|#|#|#\\cr";
const char kPressReturnText[] = "\\cyPress [\\mgRETURN\\cy]";
const char kContinueQuit[] =
    "\\cr\\rd(\\lrC\\rd)\\lmontinue\\cy or \\rd(\\lrQ\\rd)\\lmuit\\cy: \\lr";

// One step of what a screen sends: a string of its own (recorded as one
// ShowText call), a ClearScreen, or output of another part (a shown file, a
// prompt of the line input, the caller's CR LF after RETURN) that is not a
// screen string.
struct Step {
  enum Kind { kShown, kClear, kOther } kind;
  std::string text;
};
Step S(std::string text) { return {Step::kShown, std::move(text)}; }
Step Clear() { return {Step::kClear, ""}; }
Step Other(std::string text) { return {Step::kOther, std::move(text)}; }

std::vector<Step> HeaderA(const char* lead_in, const std::string& ending) {
  std::vector<Step> steps{S(lead_in)};
  for (const auto& line : kLayoutA) steps.push_back(S(line));
  steps.push_back(S(kLayoutALine6 + ending));
  return steps;
}
std::vector<Step> HeaderB(const char* lead_in, const std::string& ending) {
  std::vector<Step> steps{S(lead_in)};
  for (const auto& line : kLayoutB) steps.push_back(S(line));
  steps.push_back(S(kLayoutBLine6 + ending));
  return steps;
}
// Takes the left side by value and extends that copy, so shared constants such as kExcludedText
// and kHangupRipPhase1 can stand on either side of the + without being changed.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ScreensTest : public TerminalTest {
 protected:
  // The log is a member of this class and so already exists when the constructor body runs. Tests
  // empty it with clear() and never replace it, which keeps the pointer held by `screens` valid.
  ScreensTest() { screens.RecordShownTexts(&shown); }

  // The screen's strings, one per ShowText call, and the caller's bytes for
  // both a plain and an ANSI caller.
  void ExpectScreen(const std::vector<Step>& steps, bool ansi) {
    // Two expectations come from the same steps. The recorded list shows where one ShowText call
    // ends and the next begins, which the bytes cannot; the bytes show where clears, prompts and
    // file text fall between the strings, which the list cannot.
    std::vector<Bytes> texts;
    std::string bytes;
    for (const Step& step : steps) {
      switch (step.kind) {
        case Step::kShown:
          texts.push_back(step.text);
          bytes += CallerBytes(step.text, ansi);
          break;
        case Step::kClear:
          // Clearing sends bytes to an ANSI caller only. For a plain caller the step adds nothing
          // to either expectation, so a clear that is missing or out of place shows up only in the
          // ANSI run.
          if (ansi) bytes += "\x1b[2J";
          break;
        case Step::kOther:
          bytes += CallerBytes(step.text, ansi);
          break;
      }
    }
    EXPECT_EQ(shown, texts);
    EXPECT_EQ(p.driver.sent, bytes);
  }

  // Runs `screen` for every kind of caller of one form (RIP or text), plain
  // and ANSI, and compares with `steps`.
  template <typename F>
  void ForBothAnsiSettings(bool rip, const std::vector<Step>& steps, F screen) {
    // Goes from plain to ANSI, so the caller is left as ANSI when the helper returns. A test that
    // looks at plain bytes afterwards has to call Ansi(false) again.
    for (bool ansi : {false, true}) {
      SCOPED_TRACE(std::string(rip ? "RIP" : "text") + (ansi ? ", ANSI" : ", plain"));
      Rip(rip);
      Ansi(ansi);
      shown.clear();
      p.driver.sent.clear();
      // Keys queued before ForBothAnsiSettings is called would be dropped here, and the second run
      // would have none in any case. A screen that waits for input therefore needs its keys typed
      // inside the `screen` callable.
      p.driver.keys.clear();
      screen();
      ExpectScreen(steps, ansi);
    }
  }

  std::vector<Bytes> shown;
};

TEST_F(ScreensTest, TitleScreenRipReturnsAtOnce) {
  // No key is typed here. The lead-in is the form feed without a line break before it, unlike the
  // one HeaderScene uses.
  ForBothAnsiSettings(true, HeaderB(kFormFeedLeadIn, "|#|#|#\\cr"), [&] { screens.TitleScreen(); });
  EXPECT_EQ(p.driver.Count(4), 0);  // no key was awaited
}

TEST_F(ScreensTest, HeaderSceneEndsWithoutALineEnd) {
  // The last string sets the window and ends in "|#|#|#" with no "\\cr"; a line end added there
  // would fail both the list and the bytes. The second run expects no steps at all, so a text
  // caller must get neither strings nor bytes.
  ForBothAnsiSettings(
      true, HeaderA(kLineFormFeedLeadIn, "\\cr") + std::vector<Step>{S("!|w000B271510|#|#|#")},
      [&] { screens.HeaderScene(); });
  ForBothAnsiSettings(false, {}, [&] { screens.HeaderScene(); });
}

TEST_F(ScreensTest, NumberConfirmScreen) {
  // The number stands as a step of its own in both forms, so joining it to a neighbouring string
  // would fail the list even though the caller would see the same thing.
  const std::string number = "012-345-6789";
  ForBothAnsiSettings(
      true,
      HeaderA(kFormFeedLeadIn, "|c03\\cr") +
          std::vector<Step>{
              S("!|Y01000100|@002O  TORNIQ will try to call you at this number:  |c0E\\cr"),
              S("!|@BY2O"),
              S(number),
              S("|c03|@003C  If this number is incorrect, please choose |c0D\\cr"),
              S("!|@BE3C EDIT #|c03|@DC3C to change|@0040  the phone number.|w000L270V10\\cr"),
              S("!|1B2X0U0202ZK030E010F080700000F0700002X|1U0U7K00001V00<>Continue<>c\\cr"),
              S("!|1UDW7K00002900<>Quit<>q|1U6Y7K00001X00<>Edit #<>e|#|#|#\\cr"),
          },
      [&] { screens.NumberConfirmScreen(number); });
  // The text form has no header. It starts by clearing the screen, and it ends with the choices on
  // an open line, since the screen returns without reading a key.
  ForBothAnsiSettings(
      false,
      {
          Clear(),
          S("\\cyTORNIQ will try to call you back at this number: \\ye"),
          S(number),
          S("\\cy  If this \\crnumber is incorrect, please choose \\rd(\\lrE\\rd)\\lmdit #\\cy to "
            "change the phone number\\cr\\cr\\cr"),
          S("\\rd(\\lrC\\rd)\\lmontinue\\cy, \\rd(\\lrE\\rd)\\lmdit #\\cy, "
            "\\rd(\\lrQ\\rd)\\lmuit\\cy: \\lr"),
      },
      [&] { screens.NumberConfirmScreen(number); });
}

TEST_F(ScreensTest, NumberConfirmRipNumberIsFollowedDirectlyByTheNextCommand) {
  Rip(true);
  screens.NumberConfirmScreen("012-345-6789");
  // The string before the number is an unfinished RIP text command: "@BY2O" gives the position, x
  // = 11 * 36 + 34 = 430 and y = 2 * 36 + 24 = 96, and the text runs on to the next "|". The
  // number completes it and "|c03" ends it, so nothing may be sent between the three strings.
  EXPECT_THAT(p.driver.sent, HasSubstr("!|@BY2O012-345-6789|c03|@003C"));
}

std::vector<Step> DialRip(const std::string& f1, const std::string& f2, const std::string& f3,
                          const std::string& file) {
  // The window here is narrower than the header's: w000B1A1610 ends at column 1 * 36 + 10 = 46,
  // and the file text comes last, so it is written inside that window beside the buttons. The file
  // display puts a line break before the contents, and that break is expected even when `file` is
  // empty.
  return HeaderB(kLineFormFeedLeadIn, "\\cr") +
         std::vector<Step>{
             S("!|w000B1A1610|1B140U0202ZK030E010F080700000F07000014|Y01000100\\cr"),
             S("!|1UAU2O00001D00<>1<>1|1UAU4000001E00<>2<>2|1UAU5C00001F00<>3<>3|c0B\\cr"),
             S("!|@C82O 1-"),
             S(f1),
             S("|@C840 1"),
             S(f2),
             S("|@C85C "),
             S(f3),
             S("|c03\\cr"),
             S("!|@AU6OWhich phone number |@AU7Cshould TORNIQ use to |@AU80call you?|#|#|#\\cr"),
             Other("\\cr" + file),
         };
}

std::vector<Step> DialText(const std::string& f1, const std::string& f2, const std::string& f3,
                           const std::string& file) {
  // Here the file comes between the lead-in and the choices, where the RIP form has it last. The
  // fixed parts supply the leading "1-" and "1" of the first two forms; the third has no prefix.
  return {
      S("\\cr\\cy"),
      Other("\\cr" + file),
      S("\\cr\\cy                    (\\ye1\\cy)  \\lc1-"),
      S(f1),
      S("\\cr\\cy                    (\\ye2\\cy)  \\lc1"),
      S(f2),
      S("\\cr\\cy                    (\\ye3\\cy)  \\lc"),
      S(f3),
      S("\\cr\\cr\\cyChoose (\\lm1\\cy-\\lm3\\cy): "),
  };
}

TEST_F(ScreensTest, DialChoiceScreenShowsTheThreeFormsAndCallData) {
  // The file holds a colour code and ends in CR LF. The code must be translated just like those in
  // the screen's own strings, and the line end must reach the caller as a single CR LF, which is
  // what "\\cr" stands for in `file`.
  p.WriteFile("calldat.txt", "Long distance: \\lrform 1\r\n");
  const std::string file = "Long distance: \\lrform 1\\cr";
  ForBothAnsiSettings(true, DialRip("012-345-6789", "-345-6789", "345-6789", file),
                      [&] { screens.DialChoiceScreen("012-345-6789"); });
  ForBothAnsiSettings(false, DialText("012-345-6789", "-345-6789", "345-6789", file),
                      [&] { screens.DialChoiceScreen("012-345-6789"); });
  EXPECT_EQ(files.LastFileStatus(), 0);
}

TEST_F(ScreensTest, DialChoiceScreenReadsAsTheThreeDialForms) {
  screens.DialChoiceScreen("012-345-6789");
  // Spelled out as plain bytes, without the step helpers, so it also checks the result
  // independently of CallerBytes. The three line breaks at the start are the lead-in's, the one
  // the file display sends although no calldat.txt was written, and the one that opens the first
  // choice.
  EXPECT_EQ(p.driver.sent,
            "\r\n\r\n\r\n"
            "                    (1)  1-012-345-6789\r\n"
            "                    (2)  1-345-6789\r\n"
            "                    (3)  345-6789\r\n\r\n"
            "Choose (1-3): ");
}

TEST_F(ScreensTest, DialChoiceScreenWithAShortNumberAndNoCallData) {
  // Two characters are too few for a form starting at the 4th or 5th, so both are empty. They are
  // still shown, each as a call with an empty string, and the number of steps stays the same as
  // for a full number.
  ForBothAnsiSettings(true, DialRip("12", "", "", ""), [&] { screens.DialChoiceScreen("12"); });
  EXPECT_EQ(files.LastFileStatus(), 2);
  ForBothAnsiSettings(false, DialText("12", "", "", ""), [&] { screens.DialChoiceScreen("12"); });
  // What is left of the second and third choices: their fixed parts.
  Ansi(false);
  // The helper left the caller as ANSI, hence the return to plain just before. With colours on,
  // escape sequences would stand between "1" and the line break and the search below would not
  // match.
  p.driver.sent.clear();
  screens.DialChoiceScreen("12");
  EXPECT_THAT(p.driver.sent, HasSubstr("(2)  1\r\n                    (3)  \r\n"));
  Rip(true);
  p.driver.sent.clear();
  screens.DialChoiceScreen("12");
  // With both forms empty, the fixed parts meet directly: "|@C840 1" is followed at once by
  // "|@C85C ", and every command still begins with its own bar.
  EXPECT_THAT(p.driver.sent, HasSubstr("!|@C82O 1-12|@C840 1|@C85C |c03\r\n"));
}

// Shared by both forms of the screen: a RIP caller gets the same clear and the same coded text
// after the header. The clear is part of the steps because ExcludedScreen makes it for every
// caller.
const std::vector<Step> kExcludedText = {
    Clear(),
    S("\\cy  Sorry, but the number that you have entered has been excluded from TORNIQ's"),
    S("\\crcalling list.  There are three ways a number can be excluded:\\cr\\cr"),
    S("     1.\\ye  The number has already been used to validate another user."),
    S("\\cr\\cy     2.\\ye  The number is long distance and the Sysop has excluded all long"),
    S("\\cr         distance calls."),
    S("\\cr\\cy     3.\\ye  The Sysop has added the number to the exclusion list.\\cr\\cr\\cy"),
    S("       \\lm-\\cy If you find this to be an error, please contact the Sysop "
      "\\lm-\\cy\\cr\\cr"),
};

TEST_F(ScreensTest, ExcludedScreenWaitsForReturnAndEndsTheDoor) {
  ForBothAnsiSettings(true,
                      HeaderA(kLineFormFeedLeadIn, "\\cr") +
                          std::vector<Step>{S("!|w000B271510|#|#|#")} + kExcludedText +
                          std::vector<Step>{Other(kPressReturnRip), Other("\\cr")},
                      [&] {
                        // RETURN must be queued before the screen runs, since PressReturn waits
                        // for it and EndDoor follows. The final Other("\\cr") among the steps is
                        // the line break the caller gets once the key is taken.
                        p.driver.Type("\r");
                        EXPECT_TRUE(EndsTheDoor([&] { screens.ExcludedScreen(); }));
                      });
  ForBothAnsiSettings(
      false, kExcludedText + std::vector<Step>{Other(kPressReturnText), Other("\\cr")}, [&] {
        p.driver.Type("\r");
        EXPECT_TRUE(EndsTheDoor([&] { screens.ExcludedScreen(); }));
      });
}

TEST_F(ScreensTest, ExcludedScreenForAnAnsiRipCallerClearsOnTheHeaderLine) {
  Rip(true);
  Ansi(true);
  p.driver.Type("\r");
  EXPECT_TRUE(EndsTheDoor([&] { screens.ExcludedScreen(); }));
  // Fixes the literal bytes of the join. The header's last string has no line end, so the clear
  // sequence follows it on the same line, and the colour sequence for "\\cy" comes before the
  // first words.
  EXPECT_THAT(p.driver.sent, HasSubstr("!|w000B271510|#|#|#\x1b[2J\x1b[0;36m  Sorry"));
}

// The last two strings draw the buttons. In RIPscrip the part after the second "<>" is what the
// terminal sends when the button is pressed, so Continue sends c and Quit sends q, the same keys
// that a caller types in the tests below.
const std::vector<Step> kHangupRipPhase1 = {
    S("!|1I002I00010SCROLL.ICN|c03|Y01000100\\cr"),
    S("!|@522ITORNIQ is about to hang up and call you back.\\cr"),
    S("!|@5232If your modem does not automatically answer\\cr"),
    S("!|@523Mthe phone on the first ring, type |c0D|@DX3M ATA|c03|@FA3Land\\cr"),
    S("!|@5145press the |c0D|@7J46RETURN |c03|@9P45key to force your modem into\\cr"),
    S("!|@504Panswer mode.  If TORNIQ does not call you back,\\cr"),
    S("!|@5059      please check your phone number format\\cr"),
    S("!|@505T     and try again.  If TORNIQ is still unable to\\cr"),
    S("!|@506Dcall you, please contact your Sysop for help.\\cr"),
    S("!|1B2X0U0202ZK030E010F080700000F0700002X|1U4J7D00001V00<>Continue<>c\\cr"),
    S("!|1UBY7E00002900<>Quit<>q|#|#|#\\cr"),
};
// There is no Clear at the front, because HangupNoticeScreen does not clear before phase 1; its
// only clear, for a text caller, comes after the question.
const std::vector<Step> kHangupTextPhase1 = {
    S("\\cy  TORNIQ is about to hang up and attempt to call you back.  If your phone rings"),
    S("\\crand your modem does not automatically answer, type \\yeATA\\cy [\\yepress return\\cy] "
      "to force"),
    S("\\cryour modem to manually answer the phone.  Select \\rd(\\lrC\\rd)\\lmONTINUE\\cy to "
      "have TORNIQ call"),
    S("\\cr\\cyyou back, or \\rd(\\lrQ\\rd)\\lmUIT\\cy to return to the BBS.\\cr\\cr"),
};
const char kHangupReminder[] =
    "\\cr\\cr\\rd  Remember to type \\lrATA \\rd[\\lrRETURN\\rd] to force your modem to answer "
    "the phone!";

TEST_F(ScreensTest, HangupNoticeScreenContinue) {
  // Neither part is a recorded string: the line input sends the prompt and then echoes the whole
  // word for the single key pressed. The RIP run types "c" and the text run "C", so both cases of
  // the letter are covered.
  const std::vector<Step> question = {Other(kContinueQuit), Other("Continue")};
  ForBothAnsiSettings(true,
                      HeaderA(kLineFormFeedLeadIn, "\\cr") + kHangupRipPhase1 + question +
                          HeaderA(kLineFormFeedLeadIn, "\\cr") +
                          std::vector<Step>{S("!|w000B271510|#|#|#\\cr"), S(kHangupReminder)},
                      [&] {
                        TypeAfterPurge("c");
                        screens.HangupNoticeScreen();
                      });
  ForBothAnsiSettings(
      false, kHangupTextPhase1 + question + std::vector<Step>{Clear(), S(kHangupReminder)}, [&] {
        TypeAfterPurge("C");
        screens.HangupNoticeScreen();
      });
  EXPECT_EQ(end.calls, 0);
}

TEST_F(ScreensTest, HangupNoticeScreenQuitEndsTheDoorBeforePhaseTwo) {
  // The expected steps stop at the echoed word. A second header, a clear or the reminder sent
  // after Quit would show up as extra bytes or an extra recorded string.
  const std::vector<Step> question = {Other(kContinueQuit), Other("Quit")};
  ForBothAnsiSettings(true, HeaderA(kLineFormFeedLeadIn, "\\cr") + kHangupRipPhase1 + question,
                      [&] {
                        TypeAfterPurge("q");
                        EXPECT_TRUE(EndsTheDoor([&] { screens.HangupNoticeScreen(); }));
                      });
  ForBothAnsiSettings(false, kHangupTextPhase1 + question, [&] {
    TypeAfterPurge("Q");
    EXPECT_TRUE(EndsTheDoor([&] { screens.HangupNoticeScreen(); }));
  });
}

TEST_F(ScreensTest, PasswordScreenAndPromptAreTextForEveryCaller) {
  const std::vector<Step> steps = {
      S("\\cr\\cy  Welcome back!  Before your access can be updated, we need to know the"),
      S("\\crpassword that you use to log onto the BBS.  This will verify that we have"),
      S("\\crcalled the correct phone number.\\cr"),
      S("\\cr\\cyPlease enter your Password: \\mg"),
  };
  // Runs all four kinds of caller against one list. There is no header and no Clear in it, so a
  // RIP caller must get exactly the text strings.
  for (bool rip : {false, true}) {
    ForBothAnsiSettings(rip, steps, [&] {
      screens.PasswordScreen();
      screens.PasswordPrompt();
    });
  }
}

TEST_F(ScreensTest, ThankYouScreen) {
  // The last RIP string moves the text window below the message: w000I271310 covers columns 0 to
  // 79 and rows 18 to 39 (0I is 18, 13 is 36 + 3). Output that follows the screen then leaves the
  // header and the message standing.
  ForBothAnsiSettings(
      true,
      HeaderA(kLineFormFeedLeadIn, "|c03\\cr") +
          std::vector<Step>{
              S("!|Y01000100\\cr"),
              S("!|@002O  Thank-you, your access has been validated.  You may call back\\cr"),
              S("!|@003C  as soon as you like.|w000I271310|#|#|#\\cr"),
          },
      [&] { screens.ThankYouScreen(); });
  ForBothAnsiSettings(
      false,
      {
          Clear(),
          S("\\cy  Thank you for using \\yeTORNIQ\\cy.  Your access has now been upgraded."),
          S("\\cr\\crYou may call back whenever you wish."),
          S("\\cr\\cr"),
      },
      [&] { screens.ThankYouScreen(); });
}

// Laid out as the thank-you screen, with the words of a failed upgrade.
TEST_F(ScreensTest, NotUpgradedScreen) {
  ForBothAnsiSettings(
      true,
      HeaderA(kLineFormFeedLeadIn, "|c03\\cr") +
          std::vector<Step>{
              S("!|Y01000100\\cr"),
              S("!|@002O  Sorry, your access could not be raised this time.\\cr"),
              S("!|@003C  Please call back later and try again.|w000I271310|#|#|#\\cr"),
          },
      [&] { screens.NotUpgradedScreen(); });
  // Unlike the thank-you text, the first string opens with a line break, so the message begins one
  // line lower after the clear.
  ForBothAnsiSettings(false,
                      {
                          Clear(),
                          S("\\cr\\cy  Sorry, your access could not be raised this time."),
                          S("\\cr\\crPlease call back later and try again."),
                          S("\\cr\\cr"),
                      },
                      [&] { screens.NotUpgradedScreen(); });
}

// Laid out as the thank-you screen; no word of which limit stopped it.
TEST_F(ScreensTest, LimitScreen) {
  // Ends with the same window as the thank-you screen, which leaves rows 18 to 39 free for the
  // wait that the caller of this screen adds.
  ForBothAnsiSettings(true,
                      HeaderA(kLineFormFeedLeadIn, "|c03\\cr") +
                          std::vector<Step>{
                              S("!|Y01000100\\cr"),
                              S("!|@002O  TORNIQ cannot call you back right now.\\cr"),
                              S("!|@003C  Please try again later.|w000I271310|#|#|#\\cr"),
                          },
                      [&] { screens.LimitScreen(); });
  ForBothAnsiSettings(false,
                      {
                          Clear(),
                          S("\\cr\\cy  TORNIQ cannot call you back right now."),
                          S("\\cr\\crPlease try again later."),
                          S("\\cr\\cr"),
                      },
                      [&] { screens.LimitScreen(); });
}

TEST_F(ScreensTest, MessagesAreTheSameForEveryCaller) {
  const std::vector<Step> steps = {
      S("\\cr\\cr\\rdERROR\\cy - Unable to open CONFIG.SL2 file..."),
      S("\\cr\\cr\\rdNOTE: \\cyYour phone # must contain atleast \\ye10 digits!\\cy "
        "(\\ye012\\cy-\\ye345\\cy-\\ye6789\\cy)\\cr\\cr"),
      S("\\cr\\cr\\cyEnter Phone # (###-###-####): \\ye"),
  };
  // The three messages run one after another in a single pass, so their order in `steps` has to
  // match the order of the calls. None of them clears the screen or draws a header.
  for (bool rip : {false, true}) {
    ForBothAnsiSettings(rip, steps, [&] {
      screens.ConfigErrorMessage();
      screens.ShortNumberNote();
      screens.EditNumberPrompt();
    });
  }
}

TEST_F(ScreensTest, EchoWords) {
  EXPECT_EQ(screen_text::kEchoContinue, "Continue");
  // No screen in these tests echoes this word, because the key loop of the number screen is not
  // part of Screens; it is compared directly instead.
  EXPECT_EQ(screen_text::kEchoEdit, "Edit #");
  EXPECT_EQ(screen_text::kEchoQuit, "Quit");
}

TEST_F(ScreensTest, CarrierLostPartWayThroughAScreenEndsTheDoor) {
  Rip(true);
  // The phrase ends layout A's 4th line except for its "\\cr", so the carrier goes in the middle
  // of that string. The string is recorded all the same, because Show logs it before sending it.
  p.driver.DropWhen("TORNIQ v10");
  EXPECT_TRUE(EndsTheDoor([&] { screens.NumberConfirmScreen("012-345-6789"); }));
  EXPECT_EQ(shown.size(), 5u);  // the lead-in and layout A's lines 1-4
  // The phrase is 10 characters long, so these are the last bytes sent: not even the line end of
  // the 4th line may follow.
  EXPECT_EQ(p.driver.sent.substr(p.driver.sent.size() - 10), "TORNIQ v10");
}

// --- the header's flood fills -------------------------------------------------

int MegaNum(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// The seed points of every fill command "F" x y border in the bytes.
std::vector<std::pair<int, int>> FillSeeds(const std::string& bytes) {
  std::vector<std::pair<int, int>> seeds;
  for (std::size_t at = bytes.find("|F"); at != std::string::npos; at = bytes.find("|F", at + 1)) {
    // Two base-36 digits each for x, y and the border colour. "|F4U1J0E" gives x = 4 * 36 + 30 =
    // 174 and y = 1 * 36 + 19 = 55, the first point of the expected list.
    std::string_view c = std::string_view(bytes).substr(at + 2, 6);
    // A fill spreads until it meets its border colour. The title is drawn after "|c0E", so any
    // other border here would let the fill run past the outline of the letter.
    EXPECT_EQ(c.substr(4, 2), "0E") << "fills are bounded by yellow";
    seeds.emplace_back(MegaNum(c[0]) * 36 + MegaNum(c[1]), MegaNum(c[2]) * 36 + MegaNum(c[3]));
  }
  return seeds;
}

TEST_F(ScreensTest, HeaderFillsSeedInsideTheLetterBodiesInBothLayouts) {
  // T, O, R, N, I, Q, v, 1, 0 of "TORNIQ v10" in the bold font at size 4.
  const std::vector<std::pair<int, int>> inside = {
      {174, 55}, {207, 57}, {230, 57}, {260, 50}, {293, 56},
      {324, 54}, {369, 55}, {401, 45}, {433, 57},
  };
  Rip(true);
  screens.TitleScreen();  // layout B
  EXPECT_EQ(FillSeeds(p.driver.sent), inside);
  // Without this the second scan would find layout B's nine seeds again ahead of layout A's.
  p.driver.sent.clear();
  screens.HeaderScene();  // layout A
  EXPECT_EQ(FillSeeds(p.driver.sent), inside);
}

// --- the text title -----------------------------------------------------------

class TextTitleTest : public ScreensTest {
 protected:
  // The title is drawn for a text caller, so it ends in a wait; RETURN is queued first to let it
  // return. The size is asserted because the tests index shown[0] to shown[13], and a fatal
  // failure in SetUp keeps the test body from running.
  void SetUp() override {
    ScreensTest::SetUp();
    p.driver.Type("\r");
    screens.TitleScreen();
    ASSERT_EQ(shown.size(), 14u);
  }
  static std::string Shades(std::size_t n) { return std::string(n, '\xB2'); }
};

// Shows three characters: the right side of the box, one shadow cell in dark grey and one cell of
// the field, with the colour set back for what follows. In C++ a \x escape takes in every hex
// digit after it; here the backslash of the next code or the closing quote ends it.
const char kBoxRowEnd[] = "\\rd\xBA\\dg\xB2\\gy\xB2";

TEST_F(TextTitleTest, RowsAreTheFixedOnesAroundTheBanner) {
  // Every row adds up to 77 shown characters. A box row is 2 + 1 + 71 + 1 + 2, with the inside
  // made of 14 + 43 + 14 for the credit and 30 + 11 + 30 for the version; the shadow row is 4 + 72
  // + 1. A credit of another length needs new blanks on both sides, which the size check brings to
  // notice.
  const std::string credit = "Callback verifier door for multi-node BBSes";
  ASSERT_EQ(credit.size(), 43u);
  const std::string blanks14(14, ' ');
  EXPECT_EQ(shown[0], "\\gy" + Shades(77));
  EXPECT_EQ(shown[1],
            "\\cr" + Shades(2) + "\\rd\xC9" + std::string(71, '\xCD') + "\xBB\\gy" + Shades(2));
  EXPECT_EQ(shown[8],
            "\\cr" + Shades(2) + "\\rd\xBA" + std::string(71, ' ') + "\xBA\\dg\xB2\\gy\xB2");
  EXPECT_EQ(shown[9], "\\cr" + Shades(2) + "\\rd\xBA\\ye" + std::string(30, ' ') + "version 10C" +
                          std::string(30, ' ') + kBoxRowEnd);
  EXPECT_EQ(shown[10],
            "\\cr" + Shades(2) + "\\rd\xBA\\lc" + blanks14 + credit + blanks14 + kBoxRowEnd);
  EXPECT_EQ(shown[11],
            "\\cr" + Shades(2) + "\\rd\xC8" + std::string(71, '\xCD') + "\xBC\\dg\xB2\\gy\xB2");
  EXPECT_EQ(shown[12], "\\cr" + Shades(4) + "\\dg" + Shades(72) + "\\gy\xB2");
  EXPECT_EQ(shown[13], "\\cr" + Shades(77) + "\\cr\\cr\\cr");
}

TEST_F(TextTitleTest, BannerRowsAreBlockCharactersSpellingSixLetters) {
  const std::string start = "\\cr" + Shades(2) + "\\rd\xBA\\ye";
  // Gathers the ink of all six banner rows into one line of columns, so a letter counts as one
  // piece even where a single row of it has gaps.
  std::string columns_used(71, ' ');
  for (std::size_t r = 2; r <= 7; ++r) {
    SCOPED_TRACE(r);
    const std::string& row = shown[r];
    ASSERT_EQ(row.substr(0, start.size()), start);
    ASSERT_EQ(row.size(), start.size() + 71 + std::string(kBoxRowEnd).size());
    EXPECT_EQ(row.substr(start.size() + 71), kBoxRowEnd);
    const std::string banner = row.substr(start.size(), 71);
    for (std::size_t x = 0; x < 71; ++x) {
      // Plain char may be signed, in which case 0xDB would read as a negative number and match
      // none of the values below.
      const unsigned char c = static_cast<unsigned char>(banner[x]);
      EXPECT_TRUE(c == ' ' || c == 0xDB || c == 0xDC || c == 0xDF) << "column " << x;
      if (c != ' ') columns_used[x] = '#';
    }
  }
  // T, O, R, N, I and Q: six runs of columns with ink, blank columns between.
  int runs = 0;
  for (std::size_t x = 0; x < 71; ++x)
    runs += columns_used[x] == '#' && (x == 0 || columns_used[x - 1] == ' ');
  // A run is counted at each inked column whose left neighbour is blank or which is the first; "##
  // #" gives 2. Six runs need every letter to be unbroken across its width and at least one blank
  // column between letters.
  EXPECT_EQ(runs, 6) << columns_used;
}

TEST_F(TextTitleTest, EveryRowShows77CharactersWithTheBoxInside) {
  // The caller's lines: 14 title rows, two empty lines, then the prompt.
  std::vector<std::string> lines;
  std::string sent = p.driver.sent;
  // Each pass cuts off one line with its CR LF, and what is left at the end is the unfinished last
  // line. The 18 lines come from 17 breaks: 13 before rows 2 to 14, three after the last row and
  // one after RETURN.
  for (std::size_t at; (at = sent.find("\r\n")) != std::string::npos; sent.erase(0, at + 2))
    lines.push_back(sent.substr(0, at));
  lines.push_back(sent);
  ASSERT_EQ(lines.size(), 18u);
  for (std::size_t r = 0; r < 14; ++r) {
    SCOPED_TRACE(r + 1);
    ASSERT_EQ(lines[r].size(), 77u);
    if (r >= 1 && r <= 11) {
      // The box's sides stand in the 3rd and 75th columns: 71 inside.
      const std::string sides = std::string(1, lines[r][2]) + lines[r][74];
      // The top row has the upper corners, the bottom row the lower ones and the rows between have
      // plain sides. Index 74 is the right side because 2 field cells, the left side and 71 inside
      // cells come before it.
      const char* expected = r == 1 ? "\xC9\xBB" : r == 11 ? "\xC8\xBC" : "\xBA\xBA";
      EXPECT_EQ(sides, expected);
    }
  }
  EXPECT_EQ(lines[14], "");
  EXPECT_EQ(lines[15], "");
  EXPECT_EQ(lines[16], "Press [RETURN]");
  EXPECT_EQ(lines[17], "");
}

TEST_F(TextTitleTest, LocalColoursOfBoxShadowAndBanner) {
  // Reads the local console, which shows the colours even though the caller in this test is plain.
  // Cells are counted from 0, so the box's right side is at x = 74, the shadow at x = 75 and the
  // last field cell at x = 76.
  const ScreenModel& s = p.console.screen;
  // Local row y holds title row y + 1 (the first row has no line break).
  EXPECT_EQ(s.cell(0, 0).attr, 0x07);   // light grey field
  EXPECT_EQ(s.cell(2, 1).attr, 0x04);   // red box corner
  EXPECT_EQ(s.cell(75, 1).attr, 0x07);  // no shadow beside the top row
  EXPECT_EQ(s.cell(75, 2).attr, 0x08);  // shadow column from the 3rd row on
  EXPECT_EQ(s.cell(75, 11).attr, 0x08);
  EXPECT_EQ(s.cell(3, 12).attr, 0x07);  // shadow row: columns 5-76
  EXPECT_EQ(s.cell(4, 12).attr, 0x08);
  EXPECT_EQ(s.cell(75, 12).attr, 0x08);
  EXPECT_EQ(s.cell(76, 12).attr, 0x07);
  EXPECT_EQ(s.cell(3, 9).attr, 0x0E);   // version line in yellow
  EXPECT_EQ(s.cell(3, 10).attr, 0x0B);  // credit in light cyan
  bool yellow_block = false;
  // Looks for at least one full block in yellow on a banner row, between the sides of the box at x
  // = 2 and x = 74. The exact position is left open, so the letters can be redrawn without
  // touching this check.
  for (int x = 3; x < 74; ++x) yellow_block |= s.cell(x, 3).ch == 0xDB && s.cell(x, 3).attr == 0x0E;
  EXPECT_TRUE(yellow_block);
}

// With the present 43 characters the credit ends at 246 + 344 = 590. The limit leaves room for 47,
// which end at 622, while 48 would reach 630.
TEST(CreditTest, FitsTheRipHeaderGroove) {
  // From x = 214 + four 8-pixel blanks, the credit must end inside the
  // groove's right edge at x = 628.
  EXPECT_LE(246 + 8 * static_cast<int>(screen_text::kCredit.size()), 628);
  // The credit is placed unescaped in both titles. A bar would end the RIP text command and start
  // a new one, and a backslash could be read as the start of a colour or line code.
  EXPECT_THAT(std::string(screen_text::kCredit), Not(HasSubstr("|")));
  EXPECT_THAT(std::string(screen_text::kCredit), Not(HasSubstr("\\")));
}

}  // namespace
}  // namespace torniq
