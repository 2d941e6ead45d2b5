// The BIOS seam: the PC timer as the door reads it.
#pragma once

#include <cstdint>

namespace torniq {

// Ticks of the PC timer per day (18.2065 a second); the count restarts at 0
// at midnight.
inline constexpr uint32_t kTicksPerDay = 0x1800B0;

struct ClockServiceReading {
  uint32_t ticks = 0;    // ticks since midnight (the door uses the low 16 bits)
  uint8_t midnight = 0;  // non-zero when midnight passed since the last read
};

class Bios {
 public:
  virtual ~Bios() = default;
  // The clock service (interrupt 1Ah, AH = 00h).  Reading it clears the
  // midnight flag.  A midnight seen here is one the DOS date has not been
  // told of: the caller moves the DOS date on (AdvanceDosDate).
  virtual ClockServiceReading ReadClockService() = 0;
  // The 32-bit tick count at 0040h:006Ch; does not touch the midnight flag.
  virtual uint32_t TickCount() = 0;
};

}  // namespace torniq
