// The BIOS seam on Linux: the timer from the shared DosClock (wall time).
#pragma once

#include "platform/bios.h"
#include "platform/dos_clock.h"

namespace torniq {

class PosixBios : public Bios {
 public:
  explicit PosixBios(DosClock& clock) : clock_(clock) {}
  // Pauses about a millisecond when the tick has not changed since the
  // previous read, so loops that poll for the next tick use almost no CPU.
  ClockServiceReading ReadClockService() override;
  uint32_t TickCount() override;

 private:
  DosClock& clock_;
  uint32_t last_ticks_ = 0xFFFFFFFF;
};

}  // namespace torniq
