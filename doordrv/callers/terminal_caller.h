// The caller played by a person at the terminal doordrv runs in.
//
// The terminal is put in raw mode for the run (every key goes to the line as
// typed, Ctrl-C included) and restored by Finish, by the destructor, and on
// every way out of doordrv that unwinds.  With Charset::kUtf8 the caller's
// screen gets the bytes as a caller's terminal would draw them (charset.h)
// and typed characters reach the line as code page 437 bytes; with kCp437
// the terminal is a BBS terminal and gets the door's bytes as they are.
//
// Ctrl-] puts the phone down (the line drops); the next key lifts it again.
// The end of the input (the terminal closed) puts it down for good.
#pragma once

#include <termios.h>

#include <string>

#include "doordrv/callers/charset.h"
#include "doordrv/line/caller.h"
#include "doordrv/line/clock.h"

namespace torniq::doordrv {

class TerminalCaller : public Caller {
 public:
  static constexpr char kHangUpKey = 0x1D;  // Ctrl-]

  TerminalCaller(Clock& clock, int in_fd, int out_fd, Charset charset = Charset::kUtf8)
      : clock_(clock), in_(in_fd), out_(out_fd), charset_(charset) {}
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
  Charset charset_;
  Utf8Screen screen_;
  Utf8Keys keys_;
  bool raw_ = false;
  termios saved_{};
  std::string pending_;  // for the screen, not yet written
  int64_t last_poll_ms_ = -1000;
  bool hung_up_ = false;
  bool input_ended_ = false;
};

}  // namespace torniq::doordrv
