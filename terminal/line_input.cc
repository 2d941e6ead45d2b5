/*
 * Polls the door driver for keys and turns them into an edited field, a pause or a Continue/Quit
 * answer. The three waits share one shape: CheckKeysCanArrive runs first, then a loop tests the
 * carrier before it polls, and fetches a key just when one is ready. An answer of Q is kept in
 * quit_chosen_, which outlives the call.
 */
#include "terminal/line_input.h"

#include <algorithm>

#include "terminal/screen_texts.h"

namespace torniq {

namespace {
constexpr uint8_t kReturn = 0x0D;
constexpr uint8_t kBackspace = 0x08;
// Bounds what an int16_t maximum can ask for: a max_length of 300 is cut to 255.
constexpr std::size_t kShortStringMax = 255;

uint8_t UpperKey(uint8_t key) {
  return key >= 'a' && key <= 'z' ? static_cast<uint8_t>(key - 0x20) : key;
}
}  // namespace

void LineInput::CheckKeysCanArrive() {
  if (out_.link().DriverPresent()) return;
  LocalConsole& console = out_.console();
  console.LineEnd();
  console.Line(screen_text::kNoDriverLine);
  out_.end().EndDoor();
}

Bytes LineInput::EditField(int echo_mode, int16_t max_length) {
  CheckKeysCanArrive();
  DoorLink& link = out_.link();
  const std::size_t max =
      max_length <= 0
          ? 0
          : std::min<std::size_t>(static_cast<std::size_t>(max_length), kShortStringMax);
  Bytes field;
  link.DoorPurgeInput();
  for (;;) {
    if (!link.DoorCarrier()) out_.end().EndDoor();
    if (!link.DoorKeyReady()) continue;
    const uint8_t key = link.DoorGetKey();
    if (key == kReturn) return field;
    // Tested ahead of the length limit, so that a full field can still be shortened. RETURN is
    // tested earlier still, so that a field with a maximum of 0 can end.
    if (key == kBackspace) {
      if (!field.empty()) {
        field.pop_back();
        out_.EraseLastChar();
      }
      continue;
    }
    if (field.size() >= max) continue;
    const uint8_t echo = echo_mode == kMasked ? '.' : key;
    out_.console().Char(echo);
    field.push_back(static_cast<char>(key));
    link.DoorSendChar(echo);
  }
}

void LineInput::PressReturn() {
  CheckKeysCanArrive();
  DoorLink& link = out_.link();
  out_.ShowText(out_.host().CallerRip() != 0 ? screen_text::kPressReturnRip
                                             : screen_text::kPressReturnText);
  for (;;) {
    if (!link.DoorCarrier()) out_.end().EndDoor();
    if (link.DoorKeyReady() && link.DoorGetKey() == kReturn) break;
  }
  link.DoorSendChar(0x0D);
  link.DoorSendChar(0x0A);
}

void LineInput::AskContinueQuit() {
  CheckKeysCanArrive();
  DoorLink& link = out_.link();
  out_.ShowText(screen_text::kContinueQuitPrompt);
  link.DoorPurgeInput();
  for (;;) {
    if (!link.DoorCarrier()) out_.end().EndDoor();
    if (!link.DoorKeyReady()) continue;
    switch (UpperKey(link.DoorGetKey())) {
      case 'C':
        out_.ShowText(screen_text::kEchoContinue);
        return;
      case 'Q':
        // Set before EndDoor, so that QuitChosen already answers true while the door is ending.
        quit_chosen_ = true;
        out_.ShowText(screen_text::kEchoQuit);
        out_.end().EndDoor();
      default:
        break;
    }
  }
}

}  // namespace torniq
