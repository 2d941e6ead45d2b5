// Catches the signals that ask a running door to end: SIGHUP (the line or
// the terminal went away), SIGTERM (the host or an operator stops the door)
// and SIGINT (Ctrl-C at the sysop's terminal).
//
// While a SignalWatch exists, each of the three only records itself: the
// first one caught is kept and Signal() reports it; later ones change
// nothing.  Nothing else happens in the handler; the door acts on it at its
// next safe point (signal_end.h).  System calls interrupted by one of these
// signals are restarted (SA_RESTART), so a file write or a driver request
// under way completes.  The destructor puts the previous handlers back.
//
// A signal handler can reach only process-wide state, so the caught signal
// lives in one process-wide flag; for that reason only one SignalWatch may
// exist at a time (a second one throws std::logic_error).
#pragma once

#include <signal.h>

#include "platform/signal_end.h"

namespace torniq {

class SignalWatch : public EndRequest {
 public:
  SignalWatch();
  ~SignalWatch() override;
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  int Signal() const override;

 private:
  struct sigaction old_hup_ {
  }, old_term_{}, old_int_{};
};

}  // namespace torniq
