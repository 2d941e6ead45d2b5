// The caller played by a person at the terminal doordrv runs in.
//
// The terminal is put in raw mode for the run (every key goes to the line as
// typed, Ctrl-C included) and restored by Finish, by the destructor, and on
// every way out of doordrv that unwinds.  The caller's screen gets the bytes
// as a caller's terminal would draw them: ANSI sequences pass through, the
// code page 437 characters 80h-FFh become their Unicode glyphs.
//
// Ctrl-] puts the phone down (the line drops); the next key lifts it again.
// The end of the input (the terminal closed) puts it down for good.
#pragma once

#include <termios.h>

#include <string>

#include "doordrv/line/caller.h"
#include "doordrv/line/clock.h"

namespace torniq::doordrv {

class TerminalCaller : public Caller {
 public:
  static constexpr char kHangUpKey = 0x1D;  // Ctrl-]

  TerminalCaller(Clock& clock, int in_fd, int out_fd) : clock_(clock), in_(in_fd), out_(out_fd) {}
  ~TerminalCaller() override { Restore(); }

  // Raw mode when the input is a terminal.  False with a message when the
  // terminal refuses it.
  bool Start(std::string* error);

  void Show(std::string_view bytes) override;
  void Keys(std::string* out, int timeout_ms) override;
  bool HungUp() override { return hung_up_ || input_ended_; }
  void Finish() override;

 private:
  void Flush();
  void Restore();

  Clock& clock_;
  int in_;
  int out_;
  bool raw_ = false;
  termios saved_{};
  std::string pending_;            // for the screen, not yet written
  std::size_t clear_matched_ = 0;  // bytes of ESC [ 2 J seen so far
  int64_t last_poll_ms_ = -1000;
  bool hung_up_ = false;
  bool input_ended_ = false;
};

}  // namespace torniq::doordrv
