// The door's own configuration, torniq.cfg: ten lines, one value per line,
// the meaning fixed by the line number.  Read once at start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/types.h"
#include "platform/dos.h"
#include "platform/local_console.h"

namespace torniq {

struct DoorConfig {
  uint16_t AccessValueA = 0;  // line 1
  uint16_t AccessValueB = 0;  // line 2
  uint8_t AccessValueC = 0;   // line 3, the low 8 bits of the number
  uint16_t AccessValueD = 0;  // line 4, also the upgrade's AccessWordF
  uint16_t AccessValueE = 0;  // line 5
  int16_t ExpiryDays = 0;     // line 6; 0 means no expiry
  Bytes DialCommand;          // line 7, at most 10 characters
  Bytes HangupString1;        // line 8, at most 10 characters
  Bytes HangupString2;        // line 9, at most 10 characters
  bool AddToExclude = false;  // line 10: "TRUE" in any case, blanks around it allowed
};

inline constexpr char kDoorConfigFile[] = "torniq.cfg";

// A number line's run of bytes above 20h as the door converts it: an
// optional sign and decimal digits, or "$" and hexadecimal digits.  Nothing
// checks the range; the value wraps, so its low bits are those of the
// number written.  nullopt when the run is no such number.
std::optional<uint32_t> ParseWholeNumber(std::string_view run);

// Reads torniq.cfg from the current directory; its lines may end in CR LF,
// CR or LF, as any editor saves them (see TextFile).  A missing file, a read
// error or a number line that holds no whole number (decimal with an
// optional sign, or "$" and hexadecimal digits) ends the program with the
// run-time's I/O error report (106 for the malformed number).  A file that
// ends early is no error: the values not reached are 0, empty and false.
DoorConfig ReadDoorConfig(Dos& dos, LocalConsole& console);

}  // namespace torniq
