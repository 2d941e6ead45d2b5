/*
 * Sends console results through Check, which reports a nonzero code as a run-time error and halts
 * if a write fails during that report.
 */
#include "platform/local_console.h"

#include <cstdio>

#include "platform/program_end.h"

namespace torniq {

void LocalConsole::Text(std::string_view text) {
  for (char c : text) Char(static_cast<uint8_t>(c));
}

void LocalConsole::Line(std::string_view text) { Check(console_.WriteMessage(text)); }

void LocalConsole::Check(uint16_t code) {
  if (code == 0) return;
  if (failing_) Halt(code);  // the report itself could not be written
  failing_ = true;
  RuntimeError(*this, code, "local console");
}

}  // namespace torniq
