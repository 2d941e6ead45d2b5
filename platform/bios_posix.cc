#include "platform/bios_posix.h"

#include "platform/pace_sleep.h"

namespace torniq {

void PosixBios::SleepToNextTick() {
  if (before_sleep_) before_sleep_();
  SleepPastStep(clock_.RealMicros(clock_.MicrosToNextTick()));
}

ClockServiceReading PosixBios::ReadClockService() {
  ClockServiceReading reading = clock_.ReadClockService();
  if (reading.ticks == last_ticks_ && ++repeats_ >= 2) {
    SleepToNextTick();
    ClockServiceReading next = clock_.ReadClockService();
    next.midnight |= reading.midnight;  // a flag the first read took is kept
    reading = next;
  }
  if (reading.ticks != last_ticks_) repeats_ = 0;
  last_ticks_ = reading.ticks;
  return reading;
}

// The tick count is paced like the clock service (one "last tick" serves
// both): the tick-count wait polls it for the first tick without releasing
// time in between.
uint32_t PosixBios::TickCount() {
  uint32_t ticks = clock_.TickCount();
  if (ticks == last_ticks_ && ++repeats_ >= 2) {
    SleepToNextTick();
    ticks = clock_.TickCount();
  }
  if (ticks != last_ticks_) repeats_ = 0;
  last_ticks_ = ticks;
  return ticks;
}

}  // namespace torniq
