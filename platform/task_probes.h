// The multitasker seam: the probes of operating environments and the calls
// that release a time slice.
#pragma once

#include <cstdint>

#include "base/types.h"

namespace torniq {

class TaskProbes {
 public:
  virtual ~TaskProbes() = default;
  // Raises one of the interrupts the multitasker support uses (15h, 21h, 28h,
  // 2Fh) with `regs`, which hold the answer afterwards.  The Linux layer
  // reports no multitasker at all; its multiplex release call (2Fh,
  // AX = 1680h) answers AL = 00h after releasing the processor briefly.
  virtual void Interrupt(uint8_t intno, Regs& regs) = 0;
};

}  // namespace torniq
