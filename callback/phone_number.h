// The caller's phone number: the confirmation of the number on record, the
// choice of one of its three dial forms, and the two text helpers both use.
#pragma once

#include <optional>
#include <string_view>

#include "base/types.h"
#include "callback/door_parts.h"

namespace torniq {

// The input with every character other than 0-9 removed.
Bytes DigitsOnly(std::string_view text);
// Characters 1-3, "-", 4-6, "-", 7-10 of the input; a part beyond the end is
// empty and characters after the tenth are dropped.  Ten digits give
// ###-###-####.
Bytes FormatPhone(std::string_view text);
// The dial string for a dial-form key ('1', '2' or '3') and the digits-only
// number, at most 15 characters; no value for any other key.
//   '1': "1" + AAAPPPNNNN   '2': "1" + PPPNNNN   '3': PPPNNNN
std::optional<Bytes> DialStringFor(uint8_t key, std::string_view digits);
// The number as a typed entry gives it: its digits, without the
// long-distance 1 of an entry of eleven digits that begins with 1.
Bytes EnteredNumber(std::string_view typed);

class NumberEntry {
 public:
  explicit NumberEntry(DoorParts& parts) : parts_(parts) {}

  // Shows the number on record as ###-###-#### and waits for C (Continue,
  // returns), E (Edit #: a new number is typed and the confirmation starts
  // again) or Q (Quit: ends the door).  Letters count in either case; every
  // other key, RETURN included, is ignored.  Loss of carrier ends the door.
  void ConfirmNumber();
  // True when the last number typed at Edit held a '*' or '#' (a dialling
  // code such as *67, whose digits would shift onto a stranger's line): the
  // number plan refuses it.
  bool EntryHadSymbol() const { return entry_had_symbol_; }
  // Shows the three dial forms, reduces PhoneNumber to its digits and waits
  // for 1, 2 or 3, which sets DialString.  Other keys are ignored; nothing is
  // echoed.  Loss of carrier ends the door.
  void ChooseDialForm();

 private:
  enum class Choice { kNone, kContinue, kEdit, kQuit };
  Choice WaitForChoice();

  DoorParts& parts_;
  bool entry_had_symbol_ = false;
};

}  // namespace torniq
