// The multitasker seam on Linux: no multitasker answers any probe; the
// multiplex release call (2Fh, AX = 1680h) sleeps about a millisecond and
// answers AL = 00h.  DOS version 7.10.
#pragma once

#include "platform/task_probes.h"

namespace torniq {

class PosixTaskProbes : public TaskProbes {
 public:
  void Interrupt(uint8_t intno, Regs& regs) override;
};

}  // namespace torniq
