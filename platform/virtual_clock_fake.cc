/*
 * Turns a date and time into microseconds and restarts elapsed time there, leaving the poll count
 * alone.
 */
#include "platform/virtual_clock_fake.h"

namespace torniq {

void VirtualClock::Set(DosDate date, DosTime time) {
  int64_t day = DosClock::DayNumber(date);
  now_ = day * 86'400'000'000LL +
         ((time.hour * 60LL + time.minute) * 60 + time.second) * 1'000'000LL +
         time.hundredths * 10'000LL;
  start_ = now_;
}

}  // namespace torniq
