// SIGHUP, SIGTERM and SIGINT held back while doordrv waits before the door
// starts (for a caller's modem to dial in): a stop then ends the wait
// cleanly, with what doordrv made (a link, a socket) removed, instead of
// killing doordrv on the spot.
#pragma once

#include <signal.h>

namespace torniq::doordrv {

class HeldSignals {
 public:
  HeldSignals();
  // Lets the signals through again (none is lost: one still held is
  // delivered then).  The door must not start while they are held: a
  // child inherits the mask.
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

  // The held stop signal that arrived, taken, or 0 when none did.
  int Take();

 private:
  sigset_t stops_{};
  sigset_t saved_{};
};

}  // namespace torniq::doordrv
