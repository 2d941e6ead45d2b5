// Text from outside (the modem, the caller, the door) made safe for
// doordrv's log, which goes to the sysop's terminal: every byte outside
// printable ASCII (20h-7Eh) is written as \xHH with two lower-case hex
// digits, and a backslash as \\, so no peer byte reaches the terminal as a
// control sequence and the logged text reads back unambiguously (a script
// takes the same \xHH escapes).
#pragma once

#include <string>
#include <string_view>

namespace torniq::doordrv {

std::string LogText(std::string_view bytes);

}  // namespace torniq::doordrv
