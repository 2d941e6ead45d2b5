// Every fixed text of the door's screens, prompts and messages, in one place.
//
// Each constant is one ShowText call: a short string of at most 255 bytes in
// code page 437, with colour codes ("\cy", "\cr", ...).  RIP command lines
// begin with "!|" and hold no colour code but their closing "\cr".  A screen
// is a series of these calls in a fixed order (screens.h); where the caller's
// phone number appears, it goes in a call of its own between two of them.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/types.h"

namespace torniq {
namespace screen_text {

// --- the header scene ---------------------------------------------------------

// The two lead-ins that come before the header: a form feed and a line end,
// or a line end, a form feed and a line end.
inline constexpr std::string_view kLeadInFormFeed = "\f\\cr";
inline constexpr std::string_view kLeadInLineFormFeed = "\\cr\f\\cr";

// The credit line under the title, in the text title and in the RIP header.
// It holds no "|" (a RIP command separator) and no backslash (a colour code).
// 43 characters: centred in the 71 columns of the text box with 14 blanks on
// each side, and in 8-pixel cells from x = 246 it ends at x = 590, inside the
// header's groove (x = 628).
inline constexpr std::string_view kCredit = "Callback verifier door for multi-node BBSes";

// The nine flood fills of the header put their seeds inside the bodies of the
// letters of "TORNIQ v10" as the terminal draws it (bold stroked font, size 4,
// from (161, 0)): T (174, 55), O (207, 57), R (230, 57), N (260, 50),
// I (293, 56), Q (324, 54), v (369, 55), 1 (401, 45), 0 (433, 57).  A seed on
// an outline fills nothing, and one in the background floods the whole panel
// with the checkerboard.

// Layout A: lines 1-5; line 6 is LayoutALine6.
inline constexpr std::array<std::string_view, 5> kLayoutA = {
    "!|1K|*|W00|=00000001|S0107|B0000HS2C|c0F|S010F|p0405040000HS00HN04\\cr",
    "!|p040000002C05280504|c08|S0108|p040528002CHS2CHN28|p04HN28HN04HS00HS2C|c07\\cr",
    "!|L05040000|L0528002C|LHN04HS00|LHN28HS2C|c08|L0D0AHG0A|L0D0A0D22|c0F|L0D22HG22\\cr",
    "!|LHG22HG0A|c07|X0D0A|X0D22|XHG0A|XHG22|c0E|Y0A000400|@4H00TORNIQ v10\\cr",
    "!|s4Q2D4Q2D4Q2D4Q2D09|F4U1J0E|F5R1L0E|F6E1L0E|F781E0E|F851K0E|F901I0E|FA91J0E\\cr",
};
// Line 6 of layout A: the last fills, the credit, the one-cell text window,
// then `ending`.
Bytes LayoutALine6(std::string_view ending);

// Layout B: lines 1-5; line 6 is LayoutBLine6.  Line 1 sets the text window
// (columns 0-79, rows 11-42) twice.
inline constexpr std::array<std::string_view, 5> kLayoutB = {
    "!|1K|*|w000B271610|w000B271610|W00|=00000001|S0107|B0000HS2C|c0F|S010F\\cr",
    "!|p0405040000HS00HN04|p040000002C05280504|c08|S0108|p040528002CHS2CHN28\\cr",
    "!|p04HN28HN04HS00HS2C|c07|L05040000|L0528002C|LHN04HS00|LHN28HS2C|c08|L0D0AHG0A\\cr",
    "!|L0D0A0D22|c0F|L0D22HG22|LHG22HG0A|c07|X0D0A|X0D22|XHG0A|XHG22|c0E|Y0A000400\\cr",
    "!|@4H00TORNIQ v10|s4Q2D4Q2D4Q2D4Q2D09|F4U1J0E|F5R1L0E|F6E1L0E|F781E0E|F851K0E\\cr",
};
// Line 6 of layout B: the last fills and the credit, then `ending`.
Bytes LayoutBLine6(std::string_view ending);

// Endings of line 6.
inline constexpr std::string_view kEndLine = "\\cr";
inline constexpr std::string_view kEndColour3 = "|c03\\cr";
inline constexpr std::string_view kEndScene = "|#|#|#\\cr";

// HeaderScene's closing string: text window columns 0-79, rows 11-41, end of
// scene, and no line end.
inline constexpr std::string_view kHeaderSceneClose = "!|w000B271510|#|#|#";

// --- the text title -------------------------------------------------------------

inline constexpr std::string_view kVersionWords = "version 10C";

// The six banner rows: 71 characters each, only blanks, DBh, DCh and DFh.
std::array<Bytes, 6> BannerRows();
// The fourteen strings of the text title, in order.
std::array<Bytes, 14> TextTitleRows();

// --- NumberConfirmScreen ----------------------------------------------------------

inline constexpr std::array<std::string_view, 2> kConfirmRipBefore = {
    "!|Y01000100|@002O  TORNIQ will try to call you at this number:  |c0E\\cr",
    "!|@BY2O",
};
inline constexpr std::array<std::string_view, 4> kConfirmRipAfter = {
    "|c03|@003C  If this number is incorrect, please choose |c0D\\cr",
    "!|@BE3C EDIT #|c03|@DC3C to change|@0040  the phone number.|w000L270V10\\cr",
    "!|1B2X0U0202ZK030E010F080700000F0700002X|1U0U7K00001V00<>Continue<>c\\cr",
    "!|1UDW7K00002900<>Quit<>q|1U6Y7K00001X00<>Edit #<>e|#|#|#\\cr",
};
inline constexpr std::string_view kConfirmTextBefore =
    "\\cyTORNIQ will try to call you back at this number: \\ye";
inline constexpr std::array<std::string_view, 2> kConfirmTextAfter = {
    "\\cy  If this \\crnumber is incorrect, please choose \\rd(\\lrE\\rd)\\lmdit #\\cy to change "
    "the phone number\\cr\\cr\\cr",
    "\\rd(\\lrC\\rd)\\lmontinue\\cy, \\rd(\\lrE\\rd)\\lmdit #\\cy, \\rd(\\lrQ\\rd)\\lmuit\\cy: "
    "\\lr",
};

// The echo words of the key loops.
inline constexpr std::string_view kEchoContinue = "Continue";
inline constexpr std::string_view kEchoEdit = "Edit #";
inline constexpr std::string_view kEchoQuit = "Quit";

inline constexpr std::string_view kEditNumberPrompt =
    "\\cr\\cr\\cyEnter Phone # (###-###-####): \\ye";

// --- DialChoiceScreen -----------------------------------------------------------

inline constexpr std::string_view kDialRipSetup =
    "!|w000B1A1610|1B140U0202ZK030E010F080700000F07000014|Y01000100\\cr";
inline constexpr std::string_view kDialRipButtons =
    "!|1UAU2O00001D00<>1<>1|1UAU4000001E00<>2<>2|1UAU5C00001F00<>3<>3|c0B\\cr";
// Each comes before one of the three shown forms of the number.
inline constexpr std::array<std::string_view, 3> kDialRipForms = {
    "!|@C82O 1-",
    "|@C840 1",
    "|@C85C ",
};
inline constexpr std::string_view kDialRipColour3 = "|c03\\cr";
inline constexpr std::string_view kDialRipQuestion =
    "!|@AU6OWhich phone number |@AU7Cshould TORNIQ use to |@AU80call you?|#|#|#\\cr";

inline constexpr std::string_view kDialTextLeadIn = "\\cr\\cy";
inline constexpr std::array<std::string_view, 3> kDialTextForms = {
    "\\cr\\cy                    (\\ye1\\cy)  \\lc1-",
    "\\cr\\cy                    (\\ye2\\cy)  \\lc1",
    "\\cr\\cy                    (\\ye3\\cy)  \\lc",
};
inline constexpr std::string_view kDialTextQuestion = "\\cr\\cr\\cyChoose (\\lm1\\cy-\\lm3\\cy): ";

// --- ExcludedScreen -------------------------------------------------------------

inline constexpr std::array<std::string_view, 7> kExcluded = {
    "\\cy  Sorry, but the number that you have entered has been excluded from TORNIQ's",
    "\\crcalling list.  There are three ways a number can be excluded:\\cr\\cr",
    "     1.\\ye  The number has already been used to validate another user.",
    "\\cr\\cy     2.\\ye  The number is long distance and the Sysop has excluded all long",
    "\\cr         distance calls.",
    "\\cr\\cy     3.\\ye  The Sysop has added the number to the exclusion list.\\cr\\cr\\cy",
    "       \\lm-\\cy If you find this to be an error, please contact the Sysop \\lm-\\cy\\cr\\cr",
};

// --- HangupNoticeScreen -----------------------------------------------------------

inline constexpr std::array<std::string_view, 11> kHangupRip = {
    "!|1I002I00010SCROLL.ICN|c03|Y01000100\\cr",
    "!|@522ITORNIQ is about to hang up and call you back.\\cr",
    "!|@5232If your modem does not automatically answer\\cr",
    "!|@523Mthe phone on the first ring, type |c0D|@DX3M ATA|c03|@FA3Land\\cr",
    "!|@5145press the |c0D|@7J46RETURN |c03|@9P45key to force your modem into\\cr",
    "!|@504Panswer mode.  If TORNIQ does not call you back,\\cr",
    "!|@5059      please check your phone number format\\cr",
    "!|@505T     and try again.  If TORNIQ is still unable to\\cr",
    "!|@506Dcall you, please contact your Sysop for help.\\cr",
    "!|1B2X0U0202ZK030E010F080700000F0700002X|1U4J7D00001V00<>Continue<>c\\cr",
    "!|1UBY7E00002900<>Quit<>q|#|#|#\\cr",
};
inline constexpr std::array<std::string_view, 4> kHangupText = {
    "\\cy  TORNIQ is about to hang up and attempt to call you back.  If your phone rings",
    "\\crand your modem does not automatically answer, type \\yeATA\\cy [\\yepress return\\cy] to "
    "force",
    "\\cryour modem to manually answer the phone.  Select \\rd(\\lrC\\rd)\\lmONTINUE\\cy to have "
    "TORNIQ call",
    "\\cr\\cyyou back, or \\rd(\\lrQ\\rd)\\lmUIT\\cy to return to the BBS.\\cr\\cr",
};
// Phase 2 of a RIP caller: text window columns 0-79, rows 11-41; end of scene.
inline constexpr std::string_view kHangupRipPhase2 = "!|w000B271510|#|#|#\\cr";
inline constexpr std::string_view kHangupReminder =
    "\\cr\\cr\\rd  Remember to type \\lrATA \\rd[\\lrRETURN\\rd] to force your modem to answer "
    "the phone!";

// --- PasswordScreen -------------------------------------------------------------

inline constexpr std::array<std::string_view, 3> kPasswordIntro = {
    "\\cr\\cy  Welcome back!  Before your access can be updated, we need to know the",
    "\\crpassword that you use to log onto the BBS.  This will verify that we have",
    "\\crcalled the correct phone number.\\cr",
};
inline constexpr std::string_view kPasswordPrompt = "\\cr\\cyPlease enter your Password: \\mg";

// --- ThankYouScreen -------------------------------------------------------------

inline constexpr std::array<std::string_view, 3> kThankYouRip = {
    "!|Y01000100\\cr",
    "!|@002O  Thank-you, your access has been validated.  You may call back\\cr",
    "!|@003C  as soon as you like.|w000I271310|#|#|#\\cr",
};
inline constexpr std::array<std::string_view, 3> kThankYouText = {
    "\\cy  Thank you for using \\yeTORNIQ\\cy.  Your access has now been upgraded.",
    "\\cr\\crYou may call back whenever you wish.",
    "\\cr\\cr",
};

// --- NotUpgradedScreen ----------------------------------------------------------

// Shown in place of validate.txt and the thank-you screen when the upgraded
// record could not be written to USER.SL2: the caller is not told he was
// upgraded, and his number was not added to exclude.cfg, so he can try again.
// The text form starts on a line of its own: no sysop text came before it.
inline constexpr std::array<std::string_view, 3> kNotUpgradedRip = {
    "!|Y01000100\\cr",
    "!|@002O  Sorry, your access could not be raised this time.\\cr",
    "!|@003C  Please call back later and try again.|w000I271310|#|#|#\\cr",
};
inline constexpr std::array<std::string_view, 3> kNotUpgradedText = {
    "\\cr\\cy  Sorry, your access could not be raised this time.",
    "\\cr\\crPlease call back later and try again.",
    "\\cr\\cr",
};
// --- LimitScreen ---------------------------------------------------------------

// Shown before anything is dialled when the sysop's callback limits or quiet
// hours stop the callback.  It never says which rule stopped it.  Laid out as
// the thank-you screen.
inline constexpr std::array<std::string_view, 3> kLimitRip = {
    "!|Y01000100\\cr",
    "!|@002O  TORNIQ cannot call you back right now.\\cr",
    "!|@003C  Please try again later.|w000I271310|#|#|#\\cr",
};
inline constexpr std::array<std::string_view, 3> kLimitText = {
    "\\cr\\cy  TORNIQ cannot call you back right now.",
    "\\cr\\crPlease try again later.",
    "\\cr\\cr",
};

// The local console's line after a write-back that did not happen (the
// line of the shared-file layer before it gives the cause).
inline constexpr std::string_view kNotUpgradedLine =
    "The caller's record was not written to USER.SL2: his access was not raised and nothing "
    "was added to exclude.cfg.";
// The local console's line after the caller's number could not be added to
// exclude.cfg (the run-time error line before it gives the cause): his
// record went back as it was before the raise.
inline constexpr std::string_view kNotListedLine =
    "The caller's number could not be added to exclude.cfg: his record in USER.SL2 was put back "
    "as it was and his access was not raised.";
// The same when putting the record back failed too; the DOS error follows.
inline constexpr std::string_view kNotListedNotPutBackLine =
    "The caller's number could not be added to exclude.cfg, and his record in USER.SL2 could "
    "not be put back: it keeps the raised access. DOS error ";
// The local console's lines after a write-back whose result the file system
// did not confirm: the door looks at the file again through a handle of its
// own for up to a minute, then says what it found.
inline constexpr std::string_view kRecordFateWaitLine =
    "USER.SL2 did not confirm the caller's record: looking at it again, for up to a minute "
    "while the file system does not answer.";
inline constexpr std::string_view kListFateWaitLine =
    "exclude.cfg does not answer: looking at it again, for up to a minute, to learn whether it "
    "holds the caller's number.";
inline constexpr std::string_view kRaisedAfterAllLine =
    "USER.SL2 holds the caller's raised record after all: his access was raised.";
inline constexpr std::string_view kListedAfterAllLine =
    "exclude.cfg holds the caller's number after all: the append stands.";
// The line of a run whose outcome is "unknown": what is known of the record
// ("raised", "old" or "unknown") and of the number's entry ("yes", "no",
// "unknown"; "off" when torniq.cfg does not ask for it), and what to check.
inline std::string UnknownFateLine(std::string_view record, std::string_view listed,
                                   const std::string& user, const std::string& number) {
  std::string line;
  if (record == "unknown") {
    line = "What USER.SL2 holds of the caller's record (user " + user +
           ") is unknown: the file system did not answer within a minute. ";
    if (listed == "yes")
      line += "His number " + number + " was added to exclude.cfg all the same. ";
    if (listed == "unknown")
      line += "Whether exclude.cfg lists his number " + number + " is unknown too. ";
    line += "Check his access in USER.SL2";
    if (listed == "unknown") line += " and exclude.cfg";
    return line + "; the caller was told his access was not raised.";
  }
  if (record == "raised") {
    return "The caller's record in USER.SL2 (user " + user +
           ") keeps the raised access and his number could not be added to exclude.cfg: add " +
           number + " to exclude.cfg by hand; the caller was told his access was not raised.";
  }
  return "The caller's record in USER.SL2 (user " + user +
         ") was put back as it was; whether exclude.cfg took his number is unknown: check "
         "whether it lists " +
         number + ".";
}
// The local console's line, before anything is dialled, when torniq.cfg
// asks for every verified number to be added to exclude.cfg and the file
// cannot be opened for writing; the DOS error follows.
inline constexpr std::string_view kExcludeNotWritableLine =
    "exclude.cfg cannot be written, and torniq.cfg line 10 asks for every verified number to be "
    "added to it: ending the door before the callback. DOS error ";

// --- prompts of the line input ------------------------------------------------------

// A Continue button at (260, 313) whose click sends a carriage return.
inline constexpr std::string_view kPressReturnRip =
    "!|w0000000000|Y00000100|1B2I0K0202ZO03010E0F080700000F0700002I|1U788P00001V00<>Continue<>^"
    "M|#|#|#\\cr";
inline constexpr std::string_view kPressReturnText = "\\cyPress [\\mgRETURN\\cy]";
inline constexpr std::string_view kContinueQuitPrompt =
    "\\cr\\rd(\\lrC\\rd)\\lmontinue\\cy or \\rd(\\lrQ\\rd)\\lmuit\\cy: \\lr";

// --- messages -------------------------------------------------------------------

inline constexpr std::string_view kConfigErrorMessage =
    "\\cr\\cr\\rdERROR\\cy - Unable to open CONFIG.SL2 file...";
// The local console's line after kConfigErrorMessage: the files that could
// not be opened follow.
inline constexpr std::string_view kOpenFailedLine = "Could not open ";
inline constexpr std::string_view kShortNumberNote =
    "\\cr\\cr\\rdNOTE: \\cyYour phone # must contain atleast \\ye10 digits!\\cy "
    "(\\ye012\\cy-\\ye345\\cy-\\ye6789\\cy)\\cr\\cr";

// The local console's line when no door driver is present, so that no key
// can ever arrive from the caller.
inline constexpr std::string_view kNoDriverLine =
    "No door driver: no key can arrive from the caller; ending the door.";

}  // namespace screen_text
}  // namespace torniq
