// Multitasker probes with answers set by the test; records every call.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/task_probes.h"

namespace torniq {

class VirtualClock;

class FakeTaskProbes : public TaskProbes {
 public:
  explicit FakeTaskProbes(VirtualClock* clock = nullptr) : clock_(clock) {}
  void Interrupt(uint8_t intno, Regs& regs) override;

  // Answers; the defaults are plain DOS 7.10 with a working release call.
  uint8_t desqview_al = 0xFF;      // 21h/2B01h: FFh = no DESQview
  uint8_t win_enhanced_al = 0x00;  // 2Fh/1600h: 00h or 80h = not enhanced mode
  uint8_t dos_major = 7;           // 21h/30h
  uint16_t win_real_ax = 0x4680;   // 2Fh/4680h: 0000h = real/standard mode
  uint8_t doubledos_al = 0x00;     // 21h/E4h: 00h = no DoubleDOS
  uint8_t release_al = 0x00;       // 2Fh/1680h: 00h = released
  // Each release (15h/1000h, 21h/EE01h, 2Fh/1680h answered 00h, 28h) moves
  // the virtual clock on by this much.
  int64_t slice_micros = 1000;
  // Each release also sleeps this long in real time.  Doors run side by side
  // in threads meet each other's real locks; their retry waits must last
  // long enough in real time for a holder's flushed write to finish.
  int64_t real_sleep_micros = 0;

  std::vector<std::pair<uint8_t, Regs>> calls;  // interrupt number, registers in
  int Count(uint8_t intno, uint16_t ax) const;
  int Count(uint8_t intno) const;

 private:
  VirtualClock* clock_;
};

}  // namespace torniq
