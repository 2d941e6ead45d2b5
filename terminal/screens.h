// The door's screens, in their RIP form (for a caller whose terminal draws
// RIP graphics) and their text form.  Each screen tests CallerRip every time
// it runs; non-zero selects the RIP form.  Every string of a screen is one
// ShowText call, in the order given by the screen's texts (screen_texts.h);
// the caller's phone number always goes in a call of its own.  Any screen can
// end the door part-way through when the carrier is lost.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "base/types.h"
#include "terminal/colour_output.h"
#include "terminal/line_input.h"
#include "terminal/screen_texts.h"
#include "terminal/text_file_display.h"

namespace torniq {

class Screens {
 public:
  Screens(ColourOutput& out, LineInput& input, TextFileDisplay& files)
      : out_(out), input_(input), files_(files) {}

  // RIP: the header with the title, returning at once.  Text: the shaded,
  // boxed block-letter title, then PressReturn and its wait.
  void TitleScreen();
  // RIP only (nothing for a text caller): the header alone, leaving the text
  // window on rows 11-41 and no line end after the last string.
  void HeaderScene();
  // The number the door will call, with Continue / Edit # / Quit; returns
  // (the key loop belongs to the caller).  `phone_number` is the formatted
  // number.
  void NumberConfirmScreen(std::string_view phone_number);
  // The three dial forms of the formatted number; shows calldat.txt (after
  // the scene in the RIP form, before the choices in the text form).
  void DialChoiceScreen(std::string_view phone_number);
  // The exclusion notice (after HeaderScene for a RIP caller), then
  // PressReturn, then EndDoor: never returns.
  void ExcludedScreen();
  // Phase 1, the Continue/Quit question (Quit ends the door), phase 2 and
  // the reminder to force the modem to answer.  The flow clears the screen
  // before it.
  void HangupNoticeScreen();
  // Text only, for every caller.
  void PasswordScreen();
  // Shown before each password attempt.
  void PasswordPrompt();
  void ThankYouScreen();
  // In place of the closing text when the upgraded record was not written:
  // the access could not be raised this time, call again later.  Laid out as
  // ThankYouScreen.
  void NotUpgradedScreen();
  // In place of the hang-up notice when a callback limit or the quiet hours
  // stop the callback: TORNIQ cannot call back now, try later.  Laid out as
  // ThankYouScreen; the caller's wait and the end follow it.
  void LimitScreen();

  // The messages, text only.
  void ConfigErrorMessage();
  void ShortNumberNote();
  void EditNumberPrompt();

  // Test hook: every string the screens pass to ShowText is also appended to
  // `log` (nullptr stops the recording).  The prompts of LineInput and the
  // codes of a shown file are not screen strings and are not recorded.
  void RecordShownTexts(std::vector<Bytes>* log) { log_ = log; }

 private:
  bool Rip() const { return out_.host().CallerRip() != 0; }
  void Show(std::string_view text);
  template <std::size_t N>
  void ShowAll(const std::array<std::string_view, N>& texts) {
    for (std::string_view text : texts) Show(text);
  }
  // Lead-in, layout A with the one-cell window and `ending` on line 6.
  void HeaderA(std::string_view lead_in, std::string_view ending);
  // Lead-in, layout B with `ending` on line 6.
  void HeaderB(std::string_view lead_in, std::string_view ending);

  ColourOutput& out_;
  LineInput& input_;
  TextFileDisplay& files_;
  std::vector<Bytes>* log_ = nullptr;
};

}  // namespace torniq
