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
};

class SteadyClock : public Clock {
 public:
  int64_t NowMs() override;
  void SleepMs(int64_t ms) override;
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
