// The multitasker seam on Linux: no multitasker answers any probe; the
// multiplex release call (2Fh, AX = 1680h) answers AL = 00h.  DOS version
// 7.10.  Every release sleeps until the clock the program polled last
// (BIOS ticks or DOS time, from the shared DosClock) next changes, or about
// a millisecond before any clock was read.
#pragma once

#include "platform/dos_clock.h"
#include "platform/task_probes.h"

namespace torniq {

class PosixTaskProbes : public TaskProbes {
 public:
  explicit PosixTaskProbes(DosClock& clock) : clock_(clock) {}
  void Interrupt(uint8_t intno, Regs& regs) override;

 private:
  void ReleaseProcessor();

  DosClock& clock_;
};

}  // namespace torniq
