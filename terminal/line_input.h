// The caller's keys: the line editor, the wait for RETURN and the
// Continue/Quit question.
//
// Every key comes from the door driver, one at a time; nothing is read from
// the local keyboard.  Each wait is a busy loop that tests the carrier and
// asks for a key on every pass, without a pause and without giving time to a
// multitasker (the driver paces a waiting door).  Loss of carrier during any
// wait ends the door through EndDoor.
#pragma once

#include <cstdint>

#include "base/types.h"
#include "terminal/colour_output.h"

namespace torniq {

class LineInput {
 public:
  // The echo mode of EditField that shows each accepted key as a full stop.
  static constexpr int kMasked = 1;

  explicit LineInput(ColourOutput& out) : out_(out) {}

  // Called at the start of every wait for a key.  Without a door driver no
  // key can ever arrive, so the wait would never end: one line on the local
  // console says so, and the door ends through EndDoor.
  void CheckKeysCanArrive();

  // Reads one line until RETURN (0Dh) and returns it without the RETURN.
  // Keys typed before the call are purged first.  Backspace (08h) removes the
  // last character (backspace, blank, backspace on both screens) and is
  // ignored on an empty field; every other byte, control bytes and 7Fh
  // included, is a character: echoed locally, stored, then echoed to the
  // caller (as itself, or as "." in masked mode).  Keys beyond `max_length`
  // (0 or less takes none) are ignored without any echo.
  Bytes EditField(int echo_mode, int16_t max_length);

  // Shows the PressReturn prompt (RIP or text, by CallerRip) and waits for a
  // carriage return; earlier keys are not purged, so a RETURN typed ahead
  // ends the wait at once, and other keys are dropped without echo.  Then
  // sends 0Dh 0Ah to the caller only.
  void PressReturn();

  // Shows the Continue/Quit prompt, purges earlier keys and waits for C or Q
  // in either case: C echoes "Continue" and returns, Q echoes "Quit" and ends
  // the door.  Other keys are dropped.
  void AskContinueQuit();
  // True once the caller answered Q there (how the run's end is logged).
  bool QuitChosen() const { return quit_chosen_; }

 private:
  ColourOutput& out_;
  bool quit_chosen_ = false;
};

}  // namespace torniq
