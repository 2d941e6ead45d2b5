/*
 * Applies console operations to an in-memory screen and logs the text and clears. Fails() runs
 * first in each, so a failing operation returns fail_code with screen and log untouched.
 */
#include "platform/console_fake.h"

namespace torniq {

uint16_t FakeConsole::SetForeground(uint8_t colour) {
  if (Fails()) return fail_code;
  screen.SetForeground(colour);
  return 0;
}
uint16_t FakeConsole::SetBackground(uint8_t colour) {
  if (Fails()) return fail_code;
  screen.SetBackground(colour);
  return 0;
}
uint16_t FakeConsole::SetAttribute(uint8_t attribute) {
  if (Fails()) return fail_code;
  screen.SetAttribute(attribute);
  return 0;
}
uint16_t FakeConsole::ClearWindow() {
  if (Fails()) return fail_code;
  screen.Clear();
  log.push_back('\f');
  return 0;
}
uint16_t FakeConsole::WriteChar(uint8_t c) {
  if (Fails()) return fail_code;
  screen.WriteChar(c);
  log.push_back(static_cast<char>(c));
  return 0;
}
uint16_t FakeConsole::WriteLineEnd() {
  if (Fails()) return fail_code;
  // Both bytes go straight to the screen, so a line end counts as one operation towards fail_from.
  screen.WriteChar(0x0D);
  screen.WriteChar(0x0A);
  log += "\r\n";
  return 0;
}

}  // namespace torniq
