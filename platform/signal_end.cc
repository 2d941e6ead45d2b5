/*
 * Turns a pending signal into a single Halt.
 */
#include "platform/signal_end.h"

#include "platform/program_end.h"

namespace torniq {

void SignalEndDos::Check() {
  if (ended_by_ != 0) return;
  const int signal = request_.Signal();
  if (signal == 0) return;
  // Recorded first, because Halt throws and nothing after it runs.
  ended_by_ = signal;
  Halt(kSignalExitBase + signal);
}

}  // namespace torniq
