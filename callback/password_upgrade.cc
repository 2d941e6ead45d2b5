#include "callback/password_upgrade.h"

#include "callback/exclusion_list.h"
#include "callback/phone_number.h"
#include "doorlink/door_link.h"
#include "hostdata/user_file.h"
#include "platform/program_end.h"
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
  auto add_number = [&] {
    if (!config.AddToExclude) return;
    listing = true;
    AppendExcluded(parts_.dos, parts_.console, parts_.shared, parts_.state.DialString);
  };
  try {
    written = parts_.user.WriteBackDoorFields(record, add_number);
  } catch (const ProgramEnd&) {
    // A write failure ends the program (the WRITE line is out), and so does
    // a failed append (its run-time error line is out); the caller still
    // learns that the access was not raised before the end goes on.  A
    // carrier lost meanwhile ends the door there, which changes nothing
    // about this end.
    try {
      if (!listing) {
        TellNotUpgraded(screen_text::kNotUpgradedLine);
      } else if (parts_.user.put_back_code() == 0) {
        TellNotUpgraded(screen_text::kNotListedLine);
      } else {
        TellNotUpgraded(std::string(screen_text::kNotListedNotPutBackLine) +
                        std::to_string(parts_.user.put_back_code()) + ".");
      }
    } catch (const ProgramEnd&) {
    }
    throw;
  }
  if (!written) {
    TellNotUpgraded(screen_text::kNotUpgradedLine);
    return false;
  }
  return true;
}

void PasswordUpgrade::TellNotUpgraded(std::string_view console_line) {
  parts_.console.Line(console_line);
  parts_.out.ClearScreen();
  parts_.screens.NotUpgradedScreen();
}

}  // namespace torniq
