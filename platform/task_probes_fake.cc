/*
 * Answers multitasker calls from fields the test sets and logs each call for the Count methods. A
 * call that counts as a release also moves the virtual clock on, if there is one, and can sleep in
 * real time.
 */
#include "platform/task_probes_fake.h"

#include <chrono>
#include <thread>

#include "platform/virtual_clock_fake.h"

namespace torniq {

void FakeTaskProbes::Interrupt(uint8_t intno, Regs& regs) {
  // Logged before the answer changes AX: a release passed as 1680h comes back as 1600h, yet
  // Count(0x2F, 0x1680) still finds it.
  calls.emplace_back(intno, regs);
  bool released = false;
  if (intno == 0x21) {
    if (regs.ax == 0x2B01) {
      regs.ax = (regs.ax & 0xFF00) | desqview_al;
    } else if (regs.ah() == 0x30) {
      // The minor version goes in AH and the major in AL, so 7.10 reads 0A07h.
      regs.ax = static_cast<uint16_t>((10 << 8) | dos_major);
    } else if (regs.ah() == 0xE4) {
      regs.ax = (regs.ax & 0xFF00) | doubledos_al;
    } else if (regs.ax == 0xEE01) {
      released = true;
    }
  } else if (intno == 0x2F) {
    if (regs.ax == 0x1600) {
      regs.ax = (regs.ax & 0xFF00) | win_enhanced_al;
    } else if (regs.ax == 0x4680) {
      regs.ax = win_real_ax;
    } else if (regs.ax == 0x1680) {
      // Any answer but 00h means not released, so no time passes.
      released = release_al == 0;
      regs.ax = (regs.ax & 0xFF00) | release_al;
    }
  } else if (intno == 0x15 && regs.ax == 0x1000) {
    released = true;
  } else if (intno == 0x28) {
    released = true;
  }
  if (released && clock_) clock_->Advance(slice_micros);
  if (released && real_sleep_micros > 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(real_sleep_micros));
  }
}

int FakeTaskProbes::Count(uint8_t intno, uint16_t ax) const {
  int n = 0;
  for (const auto& [i, r] : calls) n += (i == intno && r.ax == ax);
  return n;
}

int FakeTaskProbes::Count(uint8_t intno) const {
  int n = 0;
  for (const auto& [i, r] : calls) n += (i == intno);
  return n;
}

}  // namespace torniq
