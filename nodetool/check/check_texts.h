// The sysop's texts (intro.txt, calldat.txt, validate.txt) as the door
// shows them: colour codes it does not know, bytes it changes, and the
// lines of calldat.txt wider than the RIP text window it is shown in.
#pragma once

#include <string>
#include <vector>

#include "nodetool/check/check_context.h"

namespace torniq::nodetool {

// The columns of the RIP window that shows calldat.txt.
inline constexpr int kRipTextColumns = 47;

// One shown line of a sysop text: its number in the file, its visible
// width, and the codes in it that are no colour code.
struct ShownLine {
  int number = 0;
  int width = 0;
  std::vector<std::string> unknown_codes;
  bool high_bytes = false;  // bytes of 80h and above
};

// The lines a text shows: CR, LF and CR LF end a line, so does "\cr"; the
// text ends at its first 1Ah.
std::vector<ShownLine> ShownLines(const std::string& bytes);

void CheckSysopTexts(CheckContext& ctx);

}  // namespace torniq::nodetool
