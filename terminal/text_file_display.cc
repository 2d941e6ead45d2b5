#include "terminal/text_file_display.h"

#include <string>

#include "platform/text_file.h"

namespace torniq {

namespace {
constexpr uint8_t kLineEnd = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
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
  if (last_status_ != 0) return;
  // The last byte taken from the file, its top bit cleared: a 0Ah straight
  // after a 0Dh belongs to that line end and is dropped; a 0Ah anywhere
  // else ends a line of its own, as an editor that writes LF alone meant.
  uint8_t last = 0;
  while (!file.Eof()) {
    if (!link.DoorCarrier()) out_.end().EndDoor();
    const uint8_t raw = file.ReadByte();
    const uint8_t c = raw & 0x7F;
    const bool lf_alone = raw == kLineFeed && last != kLineEnd;
    last = c;
    if (c == kLineEnd || lf_alone) {
      console.LineEnd();
      link.DoorSendChar(0x0D);
      link.DoorSendChar(0x0A);
    } else if (c == kBackslash) {
      // The code's two letters are taken as they stand, top bit and all.
      char code[3] = {'\\', 0, 0};
      code[1] = static_cast<char>(file.ReadByte());
      code[2] = static_cast<char>(file.ReadByte());
      last = static_cast<uint8_t>(code[2]) & 0x7F;
      out_.ShowText(std::string_view(code, sizeof code));
    } else if (c >= kFirstShown) {
      console.Char(c);
      link.DoorSendChar(c);
    }
  }
  file.Close();
}

}  // namespace torniq
