// The multitasker seam on Linux: no multitasker answers any probe; the
// multiplex release call (2Fh, AX = 1680h) answers AL = 00h.  DOS version
// 7.10.  Every release sleeps until the clock the program polled last
// (BIOS ticks or DOS time, from the shared DosClock) next changes, or about
// a millisecond before any clock was read.
#pragma once

#include <functional>
#include <utility>

#include "platform/dos_clock.h"
#include "platform/task_probes.h"

namespace torniq {

class PosixTaskProbes : public TaskProbes {
 public:
  // before_sleep: run before every release's sleep (the driver link writes
  // out what it holds).
  explicit PosixTaskProbes(DosClock& clock, std::function<void()> before_sleep = {})
      : clock_(clock), before_sleep_(std::move(before_sleep)) {}
  void Interrupt(uint8_t intno, Regs& regs) override;

 private:
  void ReleaseProcessor();

  DosClock& clock_;
  std::function<void()> before_sleep_;
};

}  // namespace torniq
