// Multitasker detection and the timed wait that gives idle time back.
#pragma once

#include <array>
#include <cstdint>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/task_probes.h"

namespace torniq {

class Multitask {
 public:
  // The environment codes of InitMultitasker.
  enum Environment : uint8_t {
    kNone = 0,
    kDoubleDos = 1,
    kDesqView = 2,
    kWindowsRealOrStandard = 3,
    kWindowsEnhanced = 4,
    kOs2 = 5,
  };

  Multitask(TaskProbes& probes, Bios& bios, Dos& dos) : probes_(probes), bios_(bios), dos_(dos) {}

  // Detects the environment; the first probe that answers decides.
  void InitMultitasker();
  // Releases the rest of the current time slice once.
  void GiveTimeSlice();
  // Waits about n ticks (18.2 a second) on the clock TimerMethod selects,
  // releasing a time slice at every poll after the first tick change.
  // Methods other than 0, 1 and 2 return at once.
  void IdleWait(int16_t n);
  // Moves the DOS date on by one day (called when the BIOS clock service
  // reports that midnight passed).
  void AdvanceDosDate();

  uint8_t Multitasker() const { return multitasker_; }
  uint8_t DoubleDosStatus() const { return double_dos_status_; }
  bool UseReleaseCall() const { return use_release_call_; }
  uint8_t TimerMethod() const { return timer_method_; }
  // The host configuration hands its TimerMethod byte over once loaded.
  void SetTimerMethod(uint8_t method) { timer_method_ = method; }

 private:
  uint16_t ReadClockService();  // low 16 bits; advances the date on midnight
  void WaitBiosClock(int16_t n);
  void WaitDosTime(int16_t n);
  void WaitTickCount(int16_t n);

  TaskProbes& probes_;
  Bios& bios_;
  Dos& dos_;
  uint8_t multitasker_ = kNone;
  uint8_t double_dos_status_ = 0;
  bool use_release_call_ = true;
  uint8_t timer_method_ = 0;
  std::array<uint16_t, 12> days_in_month_{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
};

}  // namespace torniq
