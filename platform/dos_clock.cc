/*
 * Derives the DOS date, the DOS time and BIOS ticks from one microsecond reading, split into a day
 * number and the time within that day. Reads that can notice a midnight go through Read, which
 * compares the day with the shared last_day_, so the first of them after midnight uses it up.
 * date_offset_days_ carries the DOS date's distance from the source's date. Time and tick reads
 * also record which clock was polled, for MicrosToNextPolledStep.
 */
#include "platform/dos_clock.h"

#include <chrono>

namespace torniq {

namespace {
constexpr int64_t kMicrosPerDay = 86'400'000'000LL;

// Plain division rounds toward zero; rounding down puts -1 microsecond in day -1, so the time
// within a day is never negative.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

DosClock::DosClock(ClockSource& source) : source_(source) {}

int64_t DosClock::DayNumber(DosDate date) {
  using namespace std::chrono;
  sys_days d = year{date.year} / month{date.month} / day{date.day};
  return d.time_since_epoch().count();
}

DosDate DosClock::DateOfDay(int64_t n) {
  using namespace std::chrono;
  year_month_day ymd{sys_days{days{n}}};
  return DosDate{static_cast<uint16_t>(int(ymd.year())),
                 static_cast<uint8_t>(unsigned(ymd.month())),
                 static_cast<uint8_t>(unsigned(ymd.day()))};
}

int64_t DosClock::Read(bool dos_read, bool* midnight) {
  int64_t now = source_.NowMicros();
  int64_t day = FloorDiv(now, kMicrosPerDay);
  // INT64_MIN means no read yet, so the first read reports no midnight. A gap of several days
  // counts as one.
  bool passed = last_day_ != INT64_MIN && day > last_day_;
  if (passed && !dos_read) date_offset_days_ -= 1;  // DOS missed this midnight
  last_day_ = day;
  if (midnight) *midnight = passed;
  return now;
}

DosDate DosClock::GetDate() {
  int64_t now = Read(true, nullptr);
  return DateOfDay(FloorDiv(now, kMicrosPerDay) + date_offset_days_);
}

void DosClock::SetDate(DosDate date) {
  // Reading first uses up a pending midnight, so a later clock service read can't take a day off
  // the new date for it.
  int64_t now = Read(true, nullptr);
  date_offset_days_ = DayNumber(date) - FloorDiv(now, kMicrosPerDay);
}

DosTime DosClock::GetTime() {
  last_polled_ = Polled::kTime;
  int64_t now = Read(true, nullptr);
  int64_t in_day = now - FloorDiv(now, kMicrosPerDay) * kMicrosPerDay;
  int64_t centis = in_day / 10'000;
  return DosTime{static_cast<uint8_t>(centis / 360'000), static_cast<uint8_t>(centis / 6'000 % 60),
                 static_cast<uint8_t>(centis / 100 % 60), static_cast<uint8_t>(centis % 100)};
}

DosTime DosClock::GetTickTime() {
  int64_t now = Read(true, nullptr);
  last_polled_ = Polled::kTicks;
  int64_t in_day = now - FloorDiv(now, kMicrosPerDay) * kMicrosPerDay;
  // The product stays below 1.4e17, well inside int64_t.
  int64_t tick = in_day * kTicksPerDay / kMicrosPerDay;
  // The first microsecond of the tick (its boundary rounded up).
  int64_t start = (tick * kMicrosPerDay + kTicksPerDay - 1) / kTicksPerDay;
  // Tick 1 starts at microsecond 54,926, which gives 5 hundredths.
  int64_t centis = start / 10'000;
  return DosTime{static_cast<uint8_t>(centis / 360'000), static_cast<uint8_t>(centis / 6'000 % 60),
                 static_cast<uint8_t>(centis / 100 % 60), static_cast<uint8_t>(centis % 100)};
}

ClockServiceReading DosClock::ReadClockService() {
  last_polled_ = Polled::kTicks;
  bool midnight = false;
  int64_t now = Read(false, &midnight);
  int64_t in_day = now - FloorDiv(now, kMicrosPerDay) * kMicrosPerDay;
  uint32_t ticks = static_cast<uint32_t>(in_day * kTicksPerDay / kMicrosPerDay);
  return ClockServiceReading{ticks, static_cast<uint8_t>(midnight ? 1 : 0)};
}

int64_t DosClock::MicrosToNextTick() {
  int64_t now = source_.NowMicros();
  int64_t in_day = now - FloorDiv(now, kMicrosPerDay) * kMicrosPerDay;
  int64_t tick = in_day * kTicksPerDay / kMicrosPerDay;
  // The first microsecond of tick + 1 (the boundary rounded up).
  int64_t next = ((tick + 1) * kMicrosPerDay + kTicksPerDay - 1) / kTicksPerDay;
  // Never 0: on a boundary the wait is a whole tick, and the day's last tick ends exactly at
  // midnight.
  return next - in_day;
}

int64_t DosClock::MicrosToNextHundredth() {
  int64_t now = source_.NowMicros();
  int64_t in_day = now - FloorDiv(now, kMicrosPerDay) * kMicrosPerDay;
  return 10'000 - in_day % 10'000;
}

int64_t DosClock::MicrosToNextPolledStep() {
  switch (last_polled_) {
    case Polled::kTicks:
      return MicrosToNextTick();
    case Polled::kTime:
      return MicrosToNextHundredth();
    case Polled::kNothing:
      break;
  }
  return -1;
}

// Bypasses Read and leaves last_day_ alone, so a midnight passed here is still there for the next
// clock service or DOS read.
uint32_t DosClock::TickCount() {
  last_polled_ = Polled::kTicks;
  int64_t now = source_.NowMicros();
  int64_t in_day = now - FloorDiv(now, kMicrosPerDay) * kMicrosPerDay;
  return static_cast<uint32_t>(in_day * kTicksPerDay / kMicrosPerDay);
}

}  // namespace torniq
