// The host's rate codes and the line speeds the serial backend sets for them.
//
// Codes 0-7 are the PC's classic serial-port rate codes (110 to 9600); the
// door's connect-report table adds 8-13 (19200, 38400, then the modem
// speeds 7200, 12000, 14400 and 16800).  A Linux serial port has no standard
// setting for 7200, 12000, 14400 or 16800, so those codes take the next
// standard speed up (9600, 19200, 19200, 19200): a faster port never holds
// the modem back, and a modem with a locked port rate buffers the difference.
// Any other code (negative, or above 13) names no speed: the port keeps the
// speed it has.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>

namespace torniq::doordrv {

struct LineSpeed {
  uint32_t bits_per_second;  // the speed the code stands for
  speed_t termios;           // the termios speed the port is set to
};

std::optional<LineSpeed> SpeedForRateCode(int code);

}  // namespace torniq::doordrv
