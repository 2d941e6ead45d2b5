// Whom the door may dial: the number plan every confirmed number must fit,
// whatever dial form the caller picks, checked before the exclusion list.
//
// The ten digits (area code AAA, exchange PPP, line NNNN) must make a
// possible North American number: AAA and PPP begin with 2-9 and are no N11
// service code (211 to 911); PPP is none of 950, 958, 959 (carrier access),
// 976 (local premium rate) and 988 (the crisis line, reached by seven
// digits where ten-digit dialling is the rule), and PPP-NNNN is not
// 555-1212 (directory assistance, billed).  The number must then be one the
// sysop pays to call: a valid number of an allowed region and of an allowed
// type (by default the fixed and mobile lines of the US and Canada), and,
// when the sysop lists local prefixes, one that begins with one of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "callback/door_parts.h"
#include "callback/number_kind.h"

namespace torniq {

struct DialPlan {
  std::vector<std::string> regions;  // region codes, upper case
  std::vector<NumberType> types;
  // Area codes (3 digits) or area code and exchange (6 digits); empty:
  // every number of the allowed regions and types.
  std::vector<std::string> local;
};

// US and CA; fixed-line, mobile, fixed-line-or-mobile; no local list.
DialPlan DefaultDialPlan();

// The rule the ten digits break, the word the log gives it:
//   "area"      the area code begins with 0 or 1
//   "exchange"  the exchange begins with 0 or 1, is 950, 958, 959, 976 or
//               988, or with the line is 555-1212
//   "n11"       the area code or the exchange is an N11 service code
//   "type"      not a valid number (its type unknown), or a type not allowed
//   "region"    a valid number of a region not allowed
//   "local"     none of the local prefixes begins it
// No value: the number may be dialled.
std::optional<std::string_view> PlanRule(const DialPlan& plan, std::string_view ten_digits);

// Before the exclusion list is read: returns for a number the plan allows;
// otherwise refuses it as an excluded number is refused (the excluded
// screen, its wait for RETURN, EndDoor), with the rule kept for the log.
// An entry that held a '*' or '#' is refused with the rule "symbol".
void CheckNumberPlan(DoorParts& parts, const DialPlan& plan, bool entry_had_symbol);

}  // namespace torniq
