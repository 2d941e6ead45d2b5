// The door's handle on the local console: every write is checked at once and
// a failure ends the program with the run-time's I/O error report.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console.h"

namespace torniq {

class LocalConsole {
 public:
  explicit LocalConsole(Console& console) : console_(console) {}

  void Foreground(uint8_t colour) { Check(console_.SetForeground(colour)); }
  void Background(uint8_t colour) { Check(console_.SetBackground(colour)); }
  void Attribute(uint8_t attribute) { Check(console_.SetAttribute(attribute)); }
  void Clear() { Check(console_.ClearWindow()); }
  void Char(uint8_t c) { Check(console_.WriteChar(c)); }
  void LineEnd() { Check(console_.WriteLineEnd()); }
  // The bytes of `text`, each as WriteChar.
  void Text(std::string_view text);
  // `text`, then a line end: a message of the door's own (Console::WriteMessage).
  void Line(std::string_view text);

  uint8_t attribute() const { return console_.Attribute(); }
  Console& raw() { return console_; }

 private:
  void Check(uint16_t code);
  Console& console_;
  bool failing_ = false;  // set while a failed write is being reported
};

}  // namespace torniq
