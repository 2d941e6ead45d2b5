// The local console on Linux: the ScreenModel, mirrored to a file
// descriptor (standard output).
//
// On a terminal the screen is drawn with ANSI colours and the Unicode glyphs
// of code page 437: every byte is drawn as its glyph, control bytes
// included, except the four the console acts on (07h, 08h, 0Dh, 0Ah), so no
// byte from a caller or a file reaches the terminal as a control sequence.
// Not on a terminal, the console writes its lines as UTF-8 text (glyphs for
// control bytes), so the sysop's view can be logged; the door's messages
// each stand on a line of their own there, whole.
#pragma once

#include <string>

#include "base/cp437.h"
#include "base/screen_model.h"
#include "platform/console.h"

namespace torniq {

class PosixConsole : public Console {
 public:
  // `fd` is written; `terminal` selects the terminal mirror (normally
  // isatty(fd)).
  PosixConsole(int fd, bool terminal);
  ~PosixConsole() override;

  uint16_t SetForeground(uint8_t colour) override;
  uint16_t SetBackground(uint8_t colour) override;
  uint16_t SetAttribute(uint8_t attribute) override;
  uint16_t ClearWindow() override;
  uint16_t WriteChar(uint8_t c) override;
  uint16_t WriteLineEnd() override;
  // Text mode: the message on a line of its own, never broken where the
  // screen wraps it, so a search of the log finds it whole.
  uint16_t WriteMessage(std::string_view text) override;
  uint8_t Attribute() const override { return screen_.attribute(); }

  const ScreenModel& screen() const { return screen_; }

 private:
  uint16_t Emit(const std::string& bytes);  // writes all, EINTR retried
  // One byte into the model; its mirror is appended to out_.
  void Apply(uint8_t c);
  // Terminal mode: append the drawing of one cell, a cursor move, the whole
  // screen, the colours of an attribute.
  void DrawCell(int x, int y);
  void MoveCursor(int x, int y);
  void Redraw();
  void UseAttribute(uint8_t attribute);
  uint16_t Flush();  // writes out_ and empties it

  int fd_;
  bool terminal_;
  ScreenModel screen_;
  std::string out_;                // the bytes of the operation under way
  int term_x_ = -1, term_y_ = -1;  // the terminal's cursor; -1 when unknown
  int term_attr_ = -1;             // the terminal's colours; -1 when unknown
  int text_column_ = 0;            // text mode: glyphs since the last line end
  bool text_since_clear_ = false;  // text mode: anything written since the last clear
  bool in_message_ = false;        // text mode: a message is written, unbroken
  bool guard_sigpipe_ = false;     // SIGPIPE is not ignored by the process
};

}  // namespace torniq
