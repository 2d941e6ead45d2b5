#include "callback/callback_flow.h"

#include "callback/callback_limits.h"
#include "callback/dial_plan_file.h"
#include "callback/dialer.h"
#include "callback/exclusion_list.h"
#include "callback/number_plan.h"
#include "callback/password_upgrade.h"
#include "callback/phone_number.h"
#include "doorlink/door_link.h"
#include "hostdata/text_helpers.h"
#include "hostdata/user_data.h"
#include "multitask/multitasker.h"
#include "platform/local_console.h"
#include "platform/program_end.h"
#include "terminal/colour_output.h"
#include "terminal/line_input.h"
#include "terminal/screens.h"
#include "terminal/text_file_display.h"

namespace torniq {

namespace {
constexpr std::size_t kDigitsNeeded = 10;
}

void CallbackFlow::Run() {
  ColourOutput& out = parts_.out;
  LineInput& input = parts_.input;
  Screens& screens = parts_.screens;
  TextFileDisplay& files = parts_.files;
  RunState& state = parts_.state;

  state.Step = "title";
  out.ClearScreen();
  screens.TitleScreen();
  files.ShowFile("intro.txt");
  input.PressReturn();
  out.ClearScreen();

  state.Step = "number";
  NumberEntry number(parts_);
  number.ConfirmNumber();
  while (DigitsOnly(parts_.user.record().PhoneNumber()).size() < kDigitsNeeded) {
    screens.ShortNumberNote();
    input.PressReturn();
    number.ConfirmNumber();
  }
  state.Step = "dial-form";
  number.ChooseDialForm();

  state.Step = "exclusion";
  CheckNumberPlan(parts_, ReadDialPlan(parts_.dos, parts_.console), number.EntryHadSymbol());
  CheckExcluded(parts_, state.DialString);
  state.Step = "limits";
  const CallbackLimits limits = ReadLimits(parts_.dos, parts_.console);
  state.LimitsIgnored = limits.ignored;
  CheckLimits(parts_, limits);

  state.Step = "hangup-notice";
  out.ClearScreen();
  screens.HangupNoticeScreen();

  state.Step = "callback";
  RequireDialCommand();
  ReserveCallback(parts_, limits);
  dialer_.PlaceCallback();
  parts_.multitask.IdleWait(5);
  if (!parts_.link.DoorSwitchState()) parts_.link.DoorSwitchChange();

  state.Step = "password";
  out.ClearScreen();
  PasswordUpgrade password(parts_);
  password.AskPassword();
  // Neither validate.txt nor the thank-you text may tell the caller he was
  // upgraded when the record was not written: he has been told otherwise.
  state.Step = "upgrade";
  if (!password.UpgradeAccess()) {
    state.outcome = RunOutcome{"not-written", {}};
    return;
  }
  state.outcome = RunOutcome{"verified", {{"tries", std::to_string(state.DialTries)}}};

  state.Step = "closing";
  out.ClearScreen();
  files.ShowFile("validate.txt");
  if (files.LastFileStatus() > 0) screens.ThankYouScreen();
}

void CallbackFlow::RequireDialCommand() {
  Bytes command = parts_.state.config.DialCommand;
  StrTrim(command);
  if (!command.empty()) return;
  // Nothing would be dialled and four windows would wait for nobody: the
  // run ends as for a host file it cannot use, before it counts as a
  // callback.
  parts_.console.Line("torniq.cfg line 7, the dial command, is empty: no callback is placed.");
  Halt(2);
}

}  // namespace torniq
