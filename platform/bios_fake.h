// The BIOS seam over the shared DosClock (normally on a VirtualClock).
#pragma once

#include "platform/bios.h"
#include "platform/dos_clock.h"

namespace torniq {

class FakeBios : public Bios {
 public:
  explicit FakeBios(DosClock& clock) : clock_(clock) {}
  ClockServiceReading ReadClockService() override {
    ++clock_service_reads;
    return clock_.ReadClockService();
  }
  uint32_t TickCount() override {
    ++tick_count_reads;
    return clock_.TickCount();
  }
  int clock_service_reads = 0;
  int tick_count_reads = 0;

 private:
  DosClock& clock_;
};

}  // namespace torniq
