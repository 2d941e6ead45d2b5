// The callback itself: drop the caller's line, let the modem settle, dial
// the chosen number up to four times, read the modem's connect report and
// reopen the port; and the closing modem dialogue at the door's end.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "callback/door_parts.h"

namespace torniq {

// The rate code for a connect reply reduced to its digits ("2400" -> 5), or
// no value for a speed the door does not know.
std::optional<uint8_t> RateCodeFor(std::string_view connect_reply);

class Dialer {
 public:
  static constexpr int kQuietSeconds = 10;
  static constexpr int kWindowSeconds = 45;
  static constexpr int kDialAttempts = 4;

  explicit Dialer(DoorParts& parts) : parts_(parts) {}

  // Sets CallbackPlaced, drops the line, waits about ten seconds (polling
  // the clock without pause), reopens the port and sends up to four dial
  // commands through DoorOutput.  Each is followed by a full 45-second
  // window that purges the input and idles one tick per turn; a carrier seen
  // in a window lets no further command go out.  After the last window the
  // characters waiting are the modem's connect report; a known speed there
  // sets ConnectRate.  The port is closed and opened again and the report's
  // digits are shown on the local console.  Returns whether or not a carrier
  // came; the next step finds out from DoorCarrier.
  void PlaceCallback();

  // At the door's end when a callback was placed: HangupString1, 10 ticks,
  // HangupString2 with CR LF, 65 ticks, DoorHangUp.
  void ClosingModemDialogue();

  // Opens the node's port: LockedRate when RateLocked is set, else
  // ConnectRate.  The main sequence opens it so at start-up, the dialer
  // after the hang-up and after the connect report.
  void OpenPort();

  // The digits of the last connect report (for the record and for tests).
  const Bytes& ConnectReply() const { return connect_reply_; }

 private:
  void ReadConnectReply();

  DoorParts& parts_;
  Bytes connect_reply_;
};

}  // namespace torniq
