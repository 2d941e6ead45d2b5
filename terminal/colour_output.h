// Colour-code output: every text the door shows goes through ShowText, to
// the local console and, character by character, to the caller.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/types.h"
#include "doorlink/door_link.h"
#include "hostdata/host_config_record.h"
#include "platform/local_console.h"
#include "platform/program_end.h"

namespace torniq {

// A copy of `text` with a-z turned into A-Z; every other byte unchanged.
Bytes UpperCopy(std::string_view text);

// True when `code` (a backslash and two letters, either case) is one of the
// sixteen colour codes or the line break "\cr"; any other code vanishes.
bool IsColourCode(std::string_view code);

class ColourOutput {
 public:
  ColourOutput(LocalConsole& console, DoorLink& link, const HostConfig& host, DoorEnd& end)
      : console_(console), link_(link), host_(host), end_(end) {}

  // Shows a text with colour codes ("\cy", "\cr", ...) on the local console
  // and sends it to the caller.  Tests the carrier before every character
  // and code; on loss ends the door (does not return).
  void ShowText(std::string_view text);
  // Clears the local window; for an ANSI caller also sends ESC [ 2 J, each
  // byte through its own DoorSendChar.  No carrier test.
  void ClearScreen();
  // The bytes as they stand in one DoorSendBlock; nothing local, no carrier
  // test.  At most 255 bytes.
  void SendToCaller(std::string_view text);
  // 08h 20h 08h to the caller, then to the local console.
  void EraseLastChar();

  LocalConsole& console() { return console_; }
  DoorLink& link() { return link_; }
  const HostConfig& host() const { return host_; }
  DoorEnd& end() { return end_; }

 private:
  LocalConsole& console_;
  DoorLink& link_;
  const HostConfig& host_;
  DoorEnd& end_;
  uint16_t scan_ = 1;  // position in the text being shown, from 1
};

}  // namespace torniq
