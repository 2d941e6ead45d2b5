// A clock that only the test and the door's own polling move.
#pragma once

#include <cstdint>

#include "base/types.h"
#include "platform/dos_clock.h"

namespace torniq {

class VirtualClock : public ClockSource {
 public:
  VirtualClock() { Set(DosDate{2026, 12, 22}, DosTime{10, 0, 0, 0}); }
  // Every read is a poll and moves the clock on by poll_step_micros.
  int64_t NowMicros() override {
    now_ += poll_step_micros;
    ++polls_;
    return now_;
  }
  void Advance(int64_t micros) { now_ += micros; }
  void Set(DosDate date, DosTime time);
  int64_t now_micros() const { return now_; }
  // Seconds since the last Set (or construction), as a double for reports.
  double ElapsedSeconds() const { return (now_ - start_) / 1e6; }
  long long polls() const { return polls_; }

  int64_t poll_step_micros = 1000;

 private:
  int64_t now_ = 0;
  int64_t start_ = 0;
  long long polls_ = 0;
};

}  // namespace torniq
