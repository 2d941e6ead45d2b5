/*
 * Draws every screen as a sequence of strings sent through Show, which notes each one in the
 * optional log and hands it to the colour output. Where a screen has two forms, Rip() picks one:
 * the RIP form starts with one of the two header layouts, while the text form goes straight to its
 * strings or clears the screen first. Waits for a key are left to the line input, and
 * DialChoiceScreen has the file display put calldat.txt among its own strings. Splitting or
 * joining strings changes the log even when the caller sees the same bytes.
 */
#include "terminal/screens.h"

namespace torniq {

namespace st = screen_text;

namespace {
constexpr std::string_view kCallData = "calldat.txt";

// A copy of at most 12 characters of `text` from its `from`th character
// (counted from 1) on; empty when the text is shorter.
std::string_view From(std::string_view text, std::size_t from) {
  // Keeps the start within the text, since substr throws when it lies past the end. From
  // "012-345-6789", 4 gives "-345-6789" and 5 gives "345-6789"; "12" gives an empty view for both.
  // `from` must be at least 1.
  if (text.size() < from) return {};
  return text.substr(from - 1, 12);
}
}  // namespace

void Screens::Show(std::string_view text) {
  // Logged before the output call, so a string cut short by a lost carrier is still in the log.
  if (log_ != nullptr) log_->emplace_back(text);
  out_.ShowText(text);
}

void Screens::HeaderA(std::string_view lead_in, std::string_view ending) {
  Show(lead_in);
  ShowAll(st::kLayoutA);
  Show(st::LayoutALine6(ending));
}

void Screens::HeaderB(std::string_view lead_in, std::string_view ending) {
  Show(lead_in);
  ShowAll(st::kLayoutB);
  Show(st::LayoutBLine6(ending));
}

void Screens::TitleScreen() {
  if (Rip()) {
    HeaderB(st::kLeadInFormFeed, st::kEndScene);
    return;
  }
  for (const Bytes& row : st::TextTitleRows()) Show(row);
  input_.PressReturn();
}

void Screens::HeaderScene() {
  if (!Rip()) return;
  HeaderA(st::kLeadInLineFormFeed, st::kEndLine);
  Show(st::kHeaderSceneClose);
}

void Screens::NumberConfirmScreen(std::string_view phone_number) {
  if (Rip()) {
    HeaderA(st::kLeadInFormFeed, st::kEndColour3);
    ShowAll(st::kConfirmRipBefore);
    Show(phone_number);
    ShowAll(st::kConfirmRipAfter);
    return;
  }
  out_.ClearScreen();
  Show(st::kConfirmTextBefore);
  Show(phone_number);
  ShowAll(st::kConfirmTextAfter);
}

void Screens::DialChoiceScreen(std::string_view phone_number) {
  // The second and third forms are views into `phone_number`, so nothing is copied; the first is
  // passed whole, without From's limit of 12.
  const std::string_view forms[3] = {phone_number, From(phone_number, 4), From(phone_number, 5)};
  if (Rip()) {
    HeaderB(st::kLeadInLineFormFeed, st::kEndLine);
    Show(st::kDialRipSetup);
    Show(st::kDialRipButtons);
    for (std::size_t i = 0; i < 3; ++i) {
      Show(st::kDialRipForms[i]);
      Show(forms[i]);
    }
    Show(st::kDialRipColour3);
    Show(st::kDialRipQuestion);
    files_.ShowFile(kCallData);
    return;
  }
  Show(st::kDialTextLeadIn);
  files_.ShowFile(kCallData);
  for (std::size_t i = 0; i < 3; ++i) {
    Show(st::kDialTextForms[i]);
    Show(forms[i]);
  }
  Show(st::kDialTextQuestion);
}

void Screens::ExcludedScreen() {
  HeaderScene();
  out_.ClearScreen();
  ShowAll(st::kExcluded);
  input_.PressReturn();
  out_.end().EndDoor();
}

void Screens::HangupNoticeScreen() {
  if (Rip()) {
    HeaderA(st::kLeadInLineFormFeed, st::kEndLine);
    ShowAll(st::kHangupRip);
  } else {
    ShowAll(st::kHangupText);
  }
  // Quit does not come back from this call, so phase 2 is drawn only after Continue.
  input_.AskContinueQuit();
  if (Rip()) {
    HeaderA(st::kLeadInLineFormFeed, st::kEndLine);
    Show(st::kHangupRipPhase2);
  } else {
    out_.ClearScreen();
  }
  Show(st::kHangupReminder);
}

void Screens::PasswordScreen() { ShowAll(st::kPasswordIntro); }

void Screens::PasswordPrompt() { Show(st::kPasswordPrompt); }

void Screens::ThankYouScreen() {
  if (Rip()) {
    HeaderA(st::kLeadInLineFormFeed, st::kEndColour3);
    ShowAll(st::kThankYouRip);
    return;
  }
  out_.ClearScreen();
  ShowAll(st::kThankYouText);
}

void Screens::NotUpgradedScreen() {
  if (Rip()) {
    HeaderA(st::kLeadInLineFormFeed, st::kEndColour3);
    ShowAll(st::kNotUpgradedRip);
    return;
  }
  out_.ClearScreen();
  ShowAll(st::kNotUpgradedText);
}

void Screens::LimitScreen() {
  if (Rip()) {
    HeaderA(st::kLeadInLineFormFeed, st::kEndColour3);
    ShowAll(st::kLimitRip);
    return;
  }
  out_.ClearScreen();
  ShowAll(st::kLimitText);
}

void Screens::ConfigErrorMessage() { Show(st::kConfigErrorMessage); }

void Screens::ShortNumberNote() { Show(st::kShortNumberNote); }

void Screens::EditNumberPrompt() { Show(st::kEditNumberPrompt); }

}  // namespace torniq
