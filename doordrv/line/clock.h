// Milliseconds for the simulated line and its callers.  The real clock is
// the monotonic one; tests use ManualClock, which moves only when told to
// or when something sleeps on it.
#pragma once

#include <cstdint>

namespace torniq::doordrv {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start; never goes back.
  virtual int64_t NowMs() = 0;
  // Lets ms milliseconds pass (ms <= 0: returns at once).
  virtual void SleepMs(int64_t ms) = 0;
  // The real milliseconds a wait of ms on this clock takes, rounded up, for
  // a wait made outside the clock (a poll's time-out).  The manual clock
  // does not move with real time: its waits are taken as they are.
  virtual int64_t RealMs(int64_t ms) const { return ms; }
};

// rate: how many times faster than real time the clock runs (1 but for the
// test clock rate, platform/clock_rate.h), from the moment it is made; a
// sleep takes 1/rate of its length.
class SteadyClock : public Clock {
 public:
  explicit SteadyClock(int rate = 1);
  int64_t NowMs() override;
  void SleepMs(int64_t ms) override;
  int64_t RealMs(int64_t ms) const override { return ms <= 0 ? ms : (ms + rate_ - 1) / rate_; }
  int rate() const { return static_cast<int>(rate_); }

 private:
  int64_t rate_;
  int64_t start_us_;
};

class ManualClock : public Clock {
 public:
  int64_t NowMs() override { return now_; }
  void SleepMs(int64_t ms) override {
    if (ms > 0) now_ += ms;
  }
  void Advance(int64_t ms) { now_ += ms; }

 private:
  int64_t now_ = 0;
};

}  // namespace torniq::doordrv
