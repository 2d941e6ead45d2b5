#include "platform/bios_posix.h"

#include <ctime>

namespace torniq {

namespace {
// About a millisecond: far below a tick (55 ms), so a wait still ends on the
// tick it counts, yet a loop polling for the next tick stays near idle.
void PausePoll() {
  timespec pause{0, 1'000'000};
  ::nanosleep(&pause, nullptr);
}
}  // namespace

ClockServiceReading PosixBios::ReadClockService() {
  ClockServiceReading reading = clock_.ReadClockService();
  if (reading.ticks == last_ticks_) PausePoll();
  last_ticks_ = reading.ticks;
  return reading;
}

// The tick count is paced like the clock service (one "last tick" serves
// both): the tick-count wait polls it for the first tick without releasing
// time in between.
uint32_t PosixBios::TickCount() {
  uint32_t ticks = clock_.TickCount();
  if (ticks == last_ticks_) PausePoll();
  last_ticks_ = ticks;
  return ticks;
}

}  // namespace torniq
