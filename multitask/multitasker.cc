#include "multitask/multitasker.h"

namespace torniq {

void Multitask::InitMultitasker() {
  use_release_call_ = true;
  timer_method_ = 0;
  multitasker_ = kNone;

  Regs r;
  r.ax = 0x2B01;
  r.cx = 0x4445;
  r.dx = 0x5351;
  r.es = 0x00B0;
  r.di = 0x0000;
  probes_.Interrupt(0x21, r);
  if (r.al() != 0xFF) {
    multitasker_ = kDesqView;
    return;
  }

  r = Regs{};
  r.ax = 0x1600;
  probes_.Interrupt(0x2F, r);
  if (r.al() != 0x00 && r.al() != 0x80) {
    multitasker_ = kWindowsEnhanced;
    return;
  }

  r = Regs{};
  r.ax = 0x3000;
  probes_.Interrupt(0x21, r);
  if (r.al() == 20) {
    multitasker_ = kOs2;
    return;
  }

  r = Regs{};
  r.ax = 0x4680;
  probes_.Interrupt(0x2F, r);
  if (r.ax == 0x0000) {
    multitasker_ = kWindowsRealOrStandard;
    return;
  }

  r = Regs{};
  r.ax = 0xE400;
  probes_.Interrupt(0x21, r);
  if (r.al() != 0x00) multitasker_ = kDoubleDos;

  if (multitasker_ == kDoubleDos) {
    r = Regs{};
    r.ax = 0xE400;
    probes_.Interrupt(0x21, r);
    double_dos_status_ = r.al();
    if (double_dos_status_ == 2) {
      r = Regs{};
      r.ax = 0xEA00;
      probes_.Interrupt(0x21, r);
    }
  }
}

void Multitask::GiveTimeSlice() {
  Regs r;
  if (multitasker_ == kDesqView) {
    r.ax = 0x1000;
    probes_.Interrupt(0x15, r);
  } else if (multitasker_ == kDoubleDos) {
    r.ax = 0xEE01;
    probes_.Interrupt(0x21, r);
  } else if (use_release_call_) {
    r.ax = 0x1680;
    probes_.Interrupt(0x2F, r);
    if (r.al() != 0x00) {
      use_release_call_ = false;
      Regs idle;
      probes_.Interrupt(0x28, idle);
    }
  } else {
    probes_.Interrupt(0x28, r);
  }
}

void Multitask::IdleWait(int16_t n) {
  switch (timer_method_) {
    case 0:
      WaitBiosClock(n);
      break;
    case 1:
      WaitDosTime(n);
      break;
    case 2:
      WaitTickCount(n);
      break;
    default:
      break;  // an unknown method does not wait
  }
}

uint16_t Multitask::ReadClockService() {
  ClockServiceReading reading = bios_.ReadClockService();
  if (reading.midnight == 1) AdvanceDosDate();
  return static_cast<uint16_t>(reading.ticks & 0xFFFF);
}

void Multitask::WaitBiosClock(int16_t n) {
  // The remaining count is kept wider than 16 bits, so a large step can
  // never wrap it back to a positive value.
  int32_t remaining = n;
  uint16_t first = ReadClockService();
  uint16_t prev = first;
  while (prev == first) prev = ReadClockService();
  do {
    GiveTimeSlice();
    uint16_t cur = ReadClockService();
    // A lower reading means the low word wrapped (about once an hour) or the
    // count restarted at midnight.  The polls come at least once a tick, so
    // such a step is counted as one tick: the wait still ends, at most a
    // tick late, and never early.
    remaining -= cur >= prev ? cur - prev : 1;
    prev = cur;
  } while (remaining > 0);
}

void Multitask::WaitDosTime(int16_t n) {
  int32_t t = int32_t{n} * 5 + n / 2;  // one tick counts as 5.5 hundredths
  uint8_t first = dos_.GetTime().hundredths;
  uint8_t prev = first;
  while (prev == first) prev = dos_.GetTime().hundredths;
  do {
    GiveTimeSlice();
    uint8_t cur = dos_.GetTime().hundredths;
    t -= cur >= prev ? cur - prev : (100 - prev) + cur;
    prev = cur;
  } while (t > 0);
}

void Multitask::WaitTickCount(int16_t n) {
  uint32_t first = bios_.TickCount();
  uint32_t last = first;
  while (last == first) last = bios_.TickCount();
  // Counts the ticks elapsed since the first change.  When the count
  // restarts at midnight the ticks before and after the restart are added,
  // so the wait ends after about n ticks instead of waiting for a count the
  // new day will not reach for hours.
  int64_t elapsed = 0;
  do {
    GiveTimeSlice();
    uint32_t cur = bios_.TickCount();
    elapsed += cur >= last ? int64_t{cur} - last : (int64_t{kTicksPerDay} - last) + cur;
    last = cur;
  } while (elapsed < n);
}

void Multitask::AdvanceDosDate() {
  DosDate date = dos_.GetDate();
  days_in_month_[1] = date.year % 4 == 0 ? 29 : 28;
  date.day = static_cast<uint8_t>(date.day + 1);
  if (date.month >= 1 && date.month <= 12 && date.day > days_in_month_[date.month - 1]) {
    date.day = 1;
    date.month = static_cast<uint8_t>(date.month + 1);
  }
  if (date.month > 12) {
    date.month = 1;
    date.year = static_cast<uint16_t>(date.year + 1);
  }
  dos_.SetDate(date);
}

}  // namespace torniq
