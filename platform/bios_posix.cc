#include "platform/bios_posix.h"

#include <ctime>

namespace torniq {

namespace {
// A little past the boundary, so the read after the sleep is the new tick.
constexpr int64_t kMarginMicros = 200;

void SleepMicros(int64_t micros) {
  if (micros <= 0) return;
  timespec pause{static_cast<time_t>(micros / 1'000'000),
                 static_cast<long>(micros % 1'000'000 * 1000)};
  while (::nanosleep(&pause, &pause) != 0) {
  }
}
}  // namespace

void PosixBios::SleepToNextTick() {
  SleepMicros(clock_.RealMicros(clock_.MicrosToNextTick()) + kMarginMicros);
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
