/*
 * Turns microseconds into one nanosleep, carried on until done.
 */
#include "platform/pace_sleep.h"

#include <ctime>

namespace torniq {

void SleepPastStep(int64_t real_micros) {
  if (real_micros < 0) return;
  int64_t micros = real_micros + kPaceMarginMicros;
  timespec pause{static_cast<time_t>(micros / 1'000'000),
                 static_cast<long>(micros % 1'000'000 * 1000)};
  // nanosleep puts the unslept time back into pause, so a retry sleeps only the rest.
  while (::nanosleep(&pause, &pause) != 0) {
  }
}

}  // namespace torniq
