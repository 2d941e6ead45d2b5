// The password check after the callback and the access upgrade that follows
// a match.
#pragma once

#include <cstdint>
#include <string_view>

#include "callback/door_parts.h"
#include "hostdata/text_helpers.h"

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
  bool UpgradeAccess();

 private:
  // The console line, then NotUpgradedScreen to the caller after a clear.
  void TellNotUpgraded(std::string_view console_line);

  DoorParts& parts_;
};

}  // namespace torniq
