#include "callback/password_upgrade.h"

#include "callback/exclusion_list.h"
#include "callback/phone_number.h"
#include "doorlink/door_link.h"
#include "hostdata/user_data.h"
#include "platform/program_end.h"
#include "platform/signal_end.h"
#include "terminal/colour_output.h"
#include "terminal/line_input.h"
#include "terminal/screen_texts.h"
#include "terminal/screens.h"

namespace torniq {

namespace {
constexpr std::size_t kPhoneNumberMax = 12;
constexpr int kDaysPerMonth = 30;
constexpr int kMonthsPerYear = 12;
}  // namespace

PackedDate ComputeExpiry(PackedDate today, int16_t expiry_days) {
  PackedDate date = today;
  for (int step = 0; step <= expiry_days; ++step) {
    ++date.day;
    if (date.day >= kDaysPerMonth) {
      date.day = 0;
      ++date.month;
    }
    if (date.month > kMonthsPerYear) {
      ++date.year;
      date.month = 1;
    }
  }
  if (expiry_days == 0) date = PackedDate{0, 0, 0};
  return date;
}

void PasswordUpgrade::AskPassword() {
  DoorLink& link = parts_.link;
  parts_.screens.PasswordScreen();
  for (int attempt = 1;; ++attempt) {
    parts_.screens.PasswordPrompt();
    if (!link.DoorCarrier()) parts_.end.EndDoor();
    Bytes entered = parts_.input.EditField(1, kPasswordMax);
    StrUpper(entered);
    StrTrim(entered);
    if (PasswordMatches(parts_.user.record().PasswordHash(), entered)) return;
    if (attempt >= kTries) {
      parts_.state.outcome = RunOutcome{"wrong-password", {{"passwords", std::to_string(kTries)}}};
      parts_.end.EndDoor();
    }
  }
}

bool PasswordUpgrade::UpgradeAccess() {
  const DoorConfig& config = parts_.state.config;
  UserRecord& record = parts_.user.record();
  PackedDate expiry = ComputeExpiry(PackedToday(parts_.dos), config.ExpiryDays);
  record.SetAccessWordA(config.AccessValueA);
  record.SetAccessWordB(config.AccessValueB);
  record.SetAccessByteC(config.AccessValueC);
  record.SetAccessWordD(config.AccessValueD);
  record.SetAccessWordE(config.AccessValueE);
  record.SetExpiryDate(expiry);
  record.SetAccessWordF(config.AccessValueD);
  record.SetPhoneNumber(Cut(FormatPhone(record.PhoneNumber()), kPhoneNumberMax));
  // Under the user file's lock, with the record re-read so that changes the
  // host made meanwhile to other fields survive.  A refused lock has been
  // reported on the local console; the record then stays as it was, and the
  // number is not burned in exclude.cfg for an upgrade that did not happen.
  // The number is added while the lock is still held: when that fails the
  // record goes back as it was, since a raise whose number is not listed
  // would let the same number verify a second account.
  bool written = false;
  bool listing = false;
  bool list_unknown = false;
  auto add_number = [&] {
    if (!config.AddToExclude) return;
    listing = true;
    AddNumber(&list_unknown);
  };
  try {
    written = parts_.user.WriteBackDoorFields(record, add_number);
  } catch (const ProgramEnd& end) {
    AfterFailedWriteBack(end, listing, list_unknown);
    return true;
  }
  if (!written) {
    TellNotUpgraded(screen_text::kNotUpgradedLine);
    return false;
  }
  return true;
}

void PasswordUpgrade::AddNumber(bool* unknown) {
  try {
    AppendExcluded(parts_.dos, parts_.console, parts_.shared, parts_.state.DialString);
  } catch (const ProgramEnd& end) {
    if (end.code > kSignalExitBase) throw;
    // The append may have reached the file before it failed: a look at the
    // list tells.  A number found listed is an append that stands.
    for (int attempt = 1; attempt <= kFateTries; ++attempt) {
      if (attempt == 2) parts_.console.Line(screen_text::kListFateWaitLine);
      if (attempt > 1) parts_.shared.Wait(kFateWaitTicks);
      std::optional<bool> listed = LookUpExcluded(parts_.dos, parts_.state.DialString);
      if (!listed) continue;
      if (*listed) {
        parts_.console.Line(screen_text::kListedAfterAllLine);
        return;
      }
      throw;
    }
    *unknown = true;
    throw;
  }
}

bool PasswordUpgrade::EnsureListed() {
  if (!parts_.state.config.AddToExclude) return true;
  try {
    if (LookUpExcluded(parts_.dos, parts_.state.DialString) == true) return true;
    AppendExcluded(parts_.dos, parts_.console, parts_.shared, parts_.state.DialString);
    return true;
  } catch (const ProgramEnd& end) {
    if (end.code > kSignalExitBase) throw;
    return LookUpExcluded(parts_.dos, parts_.state.DialString) == true;
  }
}

void PasswordUpgrade::AfterFailedWriteBack(const ProgramEnd& end, bool listing, bool list_unknown) {
  // A write failure ends the program (the WRITE line is out), and so does
  // a failed append (its run-time error line is out); the caller still
  // learns that the access was not raised before the end goes on.  A
  // carrier lost meanwhile ends the door there, which changes nothing
  // about this end.  A signal's end does not wait to learn anything.
  const bool signalled = end.code > kSignalExitBase;
  UserData& user = parts_.user;
  RecordFate fate = signalled ? RecordFate::kOld : user.fate();
  if (fate == RecordFate::kUnknown) {
    parts_.console.Line(screen_text::kRecordFateWaitLine);
    fate = user.LearnFate(kFateTries, kFateWaitTicks);
  }
  if (fate == RecordFate::kRaised) {
    user.CloseUserFile();  // releases the write-back's lock where it still holds
    if (!EnsureListed()) EndUnknown(end, "raised", "no");
    parts_.console.Line(screen_text::kRaisedAfterAllLine);
    return;
  }
  if (fate == RecordFate::kUnknown) {
    const bool adding = parts_.state.config.AddToExclude;
    EndUnknown(end, "unknown", !adding ? "off" : EnsureListed() ? "yes" : "unknown");
  }
  if (list_unknown) EndUnknown(end, "old", "unknown");
  try {
    if (!listing) {
      TellNotUpgraded(screen_text::kNotUpgradedLine);
    } else if (user.put_back_code() == 0) {
      TellNotUpgraded(screen_text::kNotListedLine);
    } else {
      TellNotUpgraded(std::string(screen_text::kNotListedNotPutBackLine) +
                      std::to_string(user.put_back_code()) + ".");
    }
  } catch (const ProgramEnd&) {
  }
  throw end;
}

void PasswordUpgrade::EndUnknown(const ProgramEnd& end, std::string_view record,
                                 std::string_view listed) {
  const std::string user = std::to_string(parts_.host.config().UserNumber());
  const std::string number(parts_.state.DialString);
  std::string check = "USER.SL2 user " + user;
  if (listed == "no" || listed == "unknown") check += ", exclude.cfg " + number;
  parts_.state.outcome = RunOutcome{
      std::string(RunOutcome::kUnknown),
      {{"record", std::string(record)}, {"listed", std::string(listed)}, {"check", check}}};
  try {
    parts_.console.Line(screen_text::UnknownFateLine(record, listed, user, number));
    parts_.out.ClearScreen();
    parts_.screens.NotUpgradedScreen();
  } catch (const ProgramEnd&) {
  }
  throw end;
}

void PasswordUpgrade::TellNotUpgraded(std::string_view console_line) {
  parts_.console.Line(console_line);
  parts_.out.ClearScreen();
  parts_.screens.NotUpgradedScreen();
}

}  // namespace torniq
