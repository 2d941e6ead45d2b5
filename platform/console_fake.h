// An in-memory local console: the 80x25 cell grid, and a log of every byte.
#pragma once

#include <string>

#include "base/screen_model.h"
#include "platform/console.h"

namespace torniq {

class FakeConsole : public Console {
 public:
  uint16_t SetForeground(uint8_t colour) override;
  uint16_t SetBackground(uint8_t colour) override;
  uint16_t SetAttribute(uint8_t attribute) override;
  uint16_t ClearWindow() override;
  uint16_t WriteChar(uint8_t c) override;
  uint16_t WriteLineEnd() override;
  uint8_t Attribute() const override { return screen.attribute(); }

  ScreenModel screen;
  // Every byte written, line ends as 0Dh 0Ah; "\f" marks a clear.
  std::string log;
  // Fault: from the Nth write (1-based, counting every operation) on, fail
  // with fail_code.  0 = never.
  int fail_from = 0;
  uint16_t fail_code = 101;
  int operations = 0;

 private:
  bool Fails() { return fail_from > 0 && ++operations >= fail_from; }
};

}  // namespace torniq
