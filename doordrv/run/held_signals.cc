/*
 * Keeps three stop signals pending until Take collects one or the destructor restores the saved
 * mask.
 */
#include "doordrv/run/held_signals.h"

#include <ctime>

namespace torniq::doordrv {

HeldSignals::HeldSignals() {
  sigemptyset(&stops_);
  sigaddset(&stops_, SIGHUP);
  sigaddset(&stops_, SIGTERM);
  sigaddset(&stops_, SIGINT);
  sigprocmask(SIG_BLOCK, &stops_, &saved_);
}

HeldSignals::~HeldSignals() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

int HeldSignals::Take() {
  // A zero timeout makes sigtimedwait poll instead of wait.
  timespec now{0, 0};
  int s = sigtimedwait(&stops_, nullptr, &now);
  return s > 0 ? s : 0;
}

}  // namespace torniq::doordrv
