// The DOS date and time and the BIOS timer, derived from one clock source.
//
// The source gives local time; DOS time, BIOS ticks and the midnight flag
// all come from it, so they never disagree.  A midnight that a read of the
// BIOS clock service reports (the flag) is one DOS did not see: its date
// stays a day behind until the program sets it (as real DOS would, and as
// the door's AdvanceDosDate does).  A midnight first seen by a DOS date or
// time read moves the DOS date on by itself.
#pragma once

#include <cstdint>

#include "base/types.h"
#include "platform/bios.h"

namespace torniq {

class ClockSource {
 public:
  virtual ~ClockSource() = default;
  // Local time in microseconds since 1970-01-01 00:00 local.  Each call is a
  // poll of the clock.
  virtual int64_t NowMicros() = 0;
  // How long a wait of `micros` of this clock's time takes in real time (a
  // clock for tests may run faster than real time).
  virtual int64_t RealMicros(int64_t micros) const { return micros; }
};

class DosClock {
 public:
  explicit DosClock(ClockSource& source);

  DosDate GetDate();
  void SetDate(DosDate date);
  DosTime GetTime();
  // The time of day as a DOS machine keeps it: counted in BIOS ticks, so it
  // stays at the start of the current tick and its hundredths step about
  // 5.5 at a time.  A poll of the tick count (for MicrosToNextPolledStep).
  DosTime GetTickTime();
  ClockServiceReading ReadClockService();
  uint32_t TickCount();

  // Microseconds from now until the tick count, or the hundredths of the
  // DOS time, next change.  Each is one poll of the source.
  int64_t MicrosToNextTick();
  int64_t MicrosToNextHundredth();
  // Microseconds until the clock a program polled last (the tick count, by
  // a clock-service or tick-count read, or the DOS time) next changes; -1
  // while neither was read.  A loop that releases its time slice between
  // polls of a clock can sleep this long and see the change on time.
  int64_t MicrosToNextPolledStep();
  // The real time a wait of `micros` on this clock takes.
  int64_t RealMicros(int64_t micros) const { return source_.RealMicros(micros); }

  // Days since 1970-01-01 of a date, and back.
  static int64_t DayNumber(DosDate date);
  static DosDate DateOfDay(int64_t day);

 private:
  // Reads the source; notes a passed midnight for DOS (dos_read) or for the
  // clock service.  Returns microseconds since 1970 local.
  int64_t Read(bool dos_read, bool* midnight);

  enum class Polled : uint8_t { kNothing, kTicks, kTime };

  ClockSource& source_;
  Polled last_polled_ = Polled::kNothing;
  int64_t last_day_ = INT64_MIN;  // day of the previous read, by anyone
  int64_t date_offset_days_ = 0;  // DOS date minus the source's date
};

}  // namespace torniq
