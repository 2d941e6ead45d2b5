// Numbers the door never dials: the service codes N11 (211 to 911: help
// lines, directory, relay, emergency), the operator (a leading 0) and a
// leading 1 (long distance inside the number itself).  No area code or
// exchange begins with one of these, so no caller's real number is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "callback/door_parts.h"

namespace torniq {

// The rule word of the service or operator number the dial string would
// reach ("n11", "operator" or "leading-1"), or no value for an ordinary
// number.  The dialled number is what follows the leading 1 of dial forms
// '1' and '2', and the whole string in form '3'.
std::optional<std::string_view> ServiceRule(uint8_t dial_form, std::string_view dial_string);

// Before the exclusion list is read: returns for an ordinary number;
// otherwise refuses it as an excluded number is refused (the excluded
// screen, its wait for RETURN, EndDoor), with the rule kept for the log.
void CheckServiceNumber(DoorParts& parts);

}  // namespace torniq
