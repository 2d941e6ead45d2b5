/*
 * Runs the monotonic clock faster by a fixed factor, counted from construction, and shortens
 * sleeps by the same factor.
 */
#include "doordrv/line/clock.h"

#include <chrono>
#include <thread>

namespace torniq::doordrv {

namespace {
int64_t RealMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

SteadyClock::SteadyClock(int rate) : rate_(rate < 1 ? 1 : rate), start_us_(RealMicros()) {}

int64_t SteadyClock::NowMs() { return (start_us_ + (RealMicros() - start_us_) * rate_) / 1000; }

void SteadyClock::SleepMs(int64_t ms) {
  // Rounded up so a sleep is not cut short: 10 ms at rate 3 takes 3334 microseconds.
  if (ms > 0)
    std::this_thread::sleep_for(std::chrono::microseconds((ms * 1000 + rate_ - 1) / rate_));
}

}  // namespace torniq::doordrv
