/*
 * Tests a number in layers: its digits alone first, then the library's verdict from KindOfNumber,
 * then the sysop's regions, types and local prefixes. PlanRule stops at the first rule broken, so
 * the order of its steps decides which word the log gets. CheckNumberPlan stores that word in the
 * run's outcome before it shows the excluded screen, because the screen ends the door.
 */
#include "callback/number_plan.h"

#include <algorithm>

#include "hostdata/user_data.h"
#include "terminal/screens.h"

namespace torniq {

namespace {

// Needs three characters. The first is not tested here: PlanRule has already refused a 0 or 1
// there.
bool IsServiceCode(std::string_view three) { return three[1] == '1' && three[2] == '1'; }

bool Allowed(const DialPlan& plan, const NumberKind& kind) {
  return std::find(plan.types.begin(), plan.types.end(), kind.type) != plan.types.end();
}

}  // namespace

DialPlan DefaultDialPlan() {
  return DialPlan{{"US", "CA"},
                  {NumberType::kFixedLine, NumberType::kMobile, NumberType::kFixedLineOrMobile},
                  {}};
}

std::optional<std::string_view> PlanRule(const DialPlan& plan, std::string_view ten_digits) {
  // Comes first so that the slices and indexes below stay in range.
  if (ten_digits.size() != 10) return "type";
  const std::string_view area = ten_digits.substr(0, 3);
  const std::string_view exchange = ten_digits.substr(3, 3);
  if (area[0] == '0' || area[0] == '1') return "area";
  if (IsServiceCode(area)) return "n11";
  if (exchange[0] == '0' || exchange[0] == '1') return "exchange";
  if (IsServiceCode(exchange)) return "n11";
  for (std::string_view special : {"950", "958", "959", "976", "988"}) {
    if (exchange == special) return "exchange";
  }
  if (ten_digits.substr(3) == "5551212") return "exchange";

  const NumberKind kind = KindOfNumber(ten_digits);
  // An invalid number has an empty region, so without this step it would be logged as "region".
  if (!kind.valid) return "type";
  if (std::find(plan.regions.begin(), plan.regions.end(), kind.region) == plan.regions.end()) {
    return "region";
  }
  if (!Allowed(plan, kind)) return "type";
  // An empty list must skip the test, since none_of over nothing is true and would refuse every
  // number.
  if (!plan.local.empty() &&
      std::none_of(plan.local.begin(), plan.local.end(),
                   [&](const std::string& prefix) { return ten_digits.starts_with(prefix); })) {
    return "local";
  }
  return std::nullopt;
}

void CheckNumberPlan(DoorParts& parts, const DialPlan& plan, bool entry_had_symbol) {
  std::optional<std::string_view> rule = entry_had_symbol
                                             ? std::optional<std::string_view>("symbol")
                                             : PlanRule(plan, parts.user.record().PhoneNumber());
  if (!rule) return;
  parts.state.outcome = RunOutcome{"service", {{"rule", std::string(*rule)}}};
  // The screen ends with the wait for RETURN and EndDoor.
  parts.screens.ExcludedScreen();
}

}  // namespace torniq
