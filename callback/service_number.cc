/*
 * Sorts a dial string by its first digits and, when a rule matches, records the outcome and hands
 * over to the excluded screen.
 */
#include "callback/service_number.h"

#include "terminal/screens.h"

namespace torniq {

std::optional<std::string_view> ServiceRule(uint8_t dial_form, std::string_view dial_string) {
  std::string_view dialled = dial_string;
  // Just one 1 is dropped: form '2' with 11235551 leaves 1235551, which is then refused as
  // leading-1.
  if ((dial_form == '1' || dial_form == '2') && dialled.starts_with('1')) dialled.remove_prefix(1);
  if (dialled.empty()) return std::nullopt;
  if (dialled[0] == '0') return "operator";
  if (dialled[0] == '1') return "leading-1";
  if (dialled.size() >= 3 && dialled[0] >= '2' && dialled[0] <= '9' && dialled[1] == '1' &&
      dialled[2] == '1') {
    return "n11";
  }
  return std::nullopt;
}

void CheckServiceNumber(DoorParts& parts) {
  std::optional<std::string_view> rule = ServiceRule(parts.state.DialForm, parts.state.DialString);
  if (!rule) return;
  // Must be stored before the screen is shown, since that call ends the run.
  parts.state.outcome = RunOutcome{"service", {{"rule", std::string(*rule)}}};
  // The screen ends with the wait for RETURN and EndDoor.
  parts.screens.ExcludedScreen();
}

}  // namespace torniq
