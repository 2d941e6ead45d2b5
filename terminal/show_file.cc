/*
 * Plays a text file to the local console and the caller together, one byte at a time, passing
 * backslash codes to ShowText.
 */
#include "terminal/show_file.h"

#include <string>

#include "platform/text_file.h"

namespace torniq {

namespace {
constexpr uint8_t kLineEnd = 0x0D;
constexpr uint8_t kBackslash = 0x5C;
constexpr uint8_t kFirstShown = 0x20;
}  // namespace

void TextFileDisplay::ShowFile(std::string_view name) {
  LocalConsole& console = out_.console();
  DoorLink& link = out_.link();
  console.LineEnd();
  link.DoorSendChar(0x0D);
  link.DoorSendChar(0x0A);

  TextFile file(dos_, console, std::string(name));
  last_status_ = static_cast<int16_t>(file.TryOpenRead());
  // The line end went out before the open, so a failed open still leaves both screens on a new
  // line.
  if (last_status_ != 0) return;
  while (!file.Eof()) {
    if (!link.DoorCarrier()) out_.end().EndDoor();
    // Masking comes before the comparisons, so 8Dh ends a line and DCh starts a code. Of a CR LF
    // pair only the 0Dh writes; 0Ah matches no branch.
    const uint8_t c = file.ReadByte() & 0x7F;
    if (c == kLineEnd) {
      console.LineEnd();
      link.DoorSendChar(0x0D);
      link.DoorSendChar(0x0A);
    } else if (c == kBackslash) {
      // The code's two letters are taken as they stand, top bit and all.
      char code[3] = {'\\', 0, 0};
      code[1] = static_cast<char>(file.ReadByte());
      code[2] = static_cast<char>(file.ReadByte());
      out_.ShowText(std::string_view(code, sizeof code));
    } else if (c >= kFirstShown) {
      console.Char(c);
      link.DoorSendChar(c);
    }
  }
  file.Close();
}

}  // namespace torniq
