// The local console seam: the sysop's text screen.
//
// The screen is an 80x25 grid of cells (code page 437 character and
// attribute) whose behaviour is ScreenModel's (screen_model.h).  Each
// operation is complete when it returns (nothing is held back) and returns 0
// or an I/O error code, which the door reports as a run-time error.
#pragma once

#include <cstdint>
#include <string_view>

namespace torniq {

class Console {
 public:
  virtual ~Console() = default;
  // Foreground 0-15: attribute := (attribute AND 70h) OR colour; ends blinking.
  virtual uint16_t SetForeground(uint8_t colour) = 0;
  // Background 0-7: attribute := (attribute AND 8Fh) OR (colour << 4).
  virtual uint16_t SetBackground(uint8_t colour) = 0;
  // The whole attribute byte at once.
  virtual uint16_t SetAttribute(uint8_t attribute) = 0;
  // Fills the window with blanks in the current attribute; cursor to top left.
  virtual uint16_t ClearWindow() = 0;
  // 07h bell; 08h one column left unless at the left edge (erases nothing);
  // 0Dh to the left edge; 0Ah one line down, scrolling at the bottom line;
  // every other byte is drawn as its glyph, wrapping at the right edge.
  virtual uint16_t WriteChar(uint8_t c) = 0;
  // 0Dh then 0Ah.
  virtual uint16_t WriteLineEnd() = 0;
  // A line of the door's own for the sysop (an error, a note): on the
  // screen its bytes as WriteChar, then a line end, as here; a console that
  // keeps a log of the screen may set it on a line of its own there.
  virtual uint16_t WriteMessage(std::string_view text) {
    for (char c : text)
      if (uint16_t code = WriteChar(static_cast<uint8_t>(c))) return code;
    return WriteLineEnd();
  }
  virtual uint8_t Attribute() const = 0;
};

}  // namespace torniq
