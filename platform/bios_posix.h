// The BIOS seam on Linux: the timer from the shared DosClock (wall time).
#pragma once

#include <functional>
#include <utility>

#include "platform/bios.h"
#include "platform/dos_clock.h"

namespace torniq {

class PosixBios : public Bios {
 public:
  // before_sleep: run before every sleep (the driver link writes out what it
  // holds, so the driver is never kept waiting by a sleeping door).
  explicit PosixBios(DosClock& clock, std::function<void()> before_sleep = {})
      : clock_(clock), before_sleep_(std::move(before_sleep)) {}
  // A read that would give the same tick a third time in a row (a loop
  // polling for the next tick) sleeps until that tick comes and gives it:
  // the loop sees the change exactly when it would have seen it spinning,
  // with a few wake-ups a tick instead of thousands.
  ClockServiceReading ReadClockService() override;
  uint32_t TickCount() override;

 private:
  DosClock& clock_;
  std::function<void()> before_sleep_;
  // Sleeps until the tick count next changes.
  void SleepToNextTick();

  uint32_t last_ticks_ = 0xFFFFFFFF;
  int repeats_ = 0;  // reads in a row that gave last_ticks_ again
};

}  // namespace torniq
