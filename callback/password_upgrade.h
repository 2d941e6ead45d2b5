// The password check after the callback and the access upgrade that follows
// a match.
#pragma once

#include <cstdint>
#include <string_view>

#include "callback/door_parts.h"
#include "hostdata/text_helpers.h"
#include "platform/program_end.h"

namespace torniq {

// The expiry date for an upgrade on `today`: ExpiryDays + 1 steps of one
// day through 30-day months (days 0 to 29 after the first roll-over), the
// year carried past 99 without wrapping; no step for a negative count; the
// no-expiry date 0/0/0 for ExpiryDays 0.
PackedDate ComputeExpiry(PackedDate today, int16_t expiry_days);

class PasswordUpgrade {
 public:
  static constexpr int kTries = 3;
  static constexpr int16_t kPasswordMax = 25;

  explicit PasswordUpgrade(DoorParts& parts) : parts_(parts) {}

  // Asks for the BBS password up to three times (masked entry, compared in
  // upper case without blanks at either end); returns on a match.  The third
  // wrong entry and a lost carrier end the door.
  void AskPassword();

  // Gives the caller the configured access values and expiry date, writes
  // PhoneNumber back as ###-###-####, writes the record under the user
  // file's lock, then adds DialString to exclude.cfg when AddToExclude is
  // set.  True when the record was written.  When it was not (the lock
  // refused through all attempts, or the record refused), the cause has been
  // reported, one more line on the local console says the access was not
  // raised, the caller gets NotUpgradedScreen after a clear, exclude.cfg is
  // left alone (the caller may try again) and the result is false.  A write
  // failure tells the same and then ends the program (WRITE error, exit 2).
  // So does an append to exclude.cfg that fails (its run-time error and
  // code), after the record was put back as it was before the raise.
  //
  // A failure that leaves unknown what the file system holds (it took the
  // bytes, then could not confirm them, and putting back failed too) is
  // followed by a look at the file through a handle of its own, under a new
  // lock, tried for about a minute (kFateTries looks kFateWaitTicks apart)
  // while the local console says so.  A raised record found there stands:
  // the number is added to exclude.cfg and the result is true, as for a
  // write that went through.  The old record found: as above.  Still
  // unknown, or raised with the number not listable: the number is added
  // all the same where it can be (one number must never verify two
  // accounts), the console names what the sysop must check, the run's
  // outcome is "unknown" and the caller is told his access was not raised
  // before the end goes on.  A failed append is followed by such a look at
  // exclude.cfg: the number found listed there, the append stands.  An end
  // by a signal tells the caller as before and looks at nothing.
  static constexpr int kFateTries = 30;
  static constexpr int16_t kFateWaitTicks = 36;  // about 2 s: 30 looks in about a minute
  bool UpgradeAccess();

 private:
  // The console line, then NotUpgradedScreen to the caller after a clear.
  void TellNotUpgraded(std::string_view console_line);
  // The number's append under the write-back's lock, with the look at the
  // list after a failure; `*unknown` tells a failure whose result the look
  // could not learn.
  void AddNumber(bool* unknown);
  // True when exclude.cfg refuses the number now or takes it; no report of
  // its own beyond the append's.
  bool EnsureListed();
  // After a write-back that ended the program with `end`: learns what the
  // file holds where that is not known, tells the caller and the console,
  // and either returns (the raise stands) or ends the program.
  void AfterFailedWriteBack(const ProgramEnd& end, bool listing, bool list_unknown);
  // Ends as a write-back of unknown fate does; `record` and `listed` are
  // what is known ("raised", "unknown"; "yes", "no", "unknown").
  [[noreturn]] void EndUnknown(const ProgramEnd& end, std::string_view record,
                               std::string_view listed);

  DoorParts& parts_;
};

}  // namespace torniq
