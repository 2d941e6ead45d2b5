// The line the driver owns: what the driver functions of the door reach.
//
// One Line serves one door run.  The driver's protocol server calls it from a
// single thread, one call at a time, in the order of the door's requests; a
// backend that needs background work (timers, a caller's keys, a modem's
// result codes) does it inside these calls, chiefly inside Read, which is the
// one call allowed to wait.
//
// Backends: "sim" (a simulated phone line with a modem on each side and a
// caller) and "serial" (a real port with a real modem).  Both are made by
// their own factory (sim_line.h, serial_line.h) from their options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace torniq::doordrv {

// What the door asks for when it opens the port (driver function 0), exactly
// as its registers carried it.
struct PortRequest {
  uint16_t port = 0;        // BX: the host's port number (1 = first port)
  int16_t rate_code = 0;    // CX: the host's rate code, sign-extended byte
  uint16_t setting = 0;     // DX: the host's port setting word, opaque
  int16_t rate_locked = 0;  // SI: non-zero when the rate is locked
};

class Line {
 public:
  virtual ~Line() = default;

  // Function 0.  Opens (or re-opens: the door opens a port that is already
  // open) the line for the door.  Returns false with a message in *error when
  // the line cannot be used at all; the driver reports that on its own
  // terminal and goes on answering (the door checks no driver results).
  virtual bool Open(const PortRequest& request, std::string* error) = 0;

  // Function 1.  The door lets go of the port; a connection may stand on.
  virtual void Close() = 0;

  // Function 2.  True while a connection stands.
  virtual bool Carrier() = 0;

  // Function 3.  Drops the connection; the modem goes back to command mode
  // and stays usable (the door dials through it next).
  virtual void HangUp() = 0;

  // Functions 4 and 5.  Appends to *out the bytes that have arrived from the
  // line (from the caller while connected, from the modem in command mode),
  // at most max_bytes.  When none are waiting, waits up to timeout_ms for the
  // first one (0: do not wait) and returns as soon as one arrives or the
  // connection drops or comes (the door tests the carrier between polls).
  // Returns the number appended.  This wait is what keeps a polling door idle.
  virtual size_t Read(std::string* out, size_t max_bytes, int timeout_ms) = 0;

  // Functions 6 and 15.  Sends bytes to the line in order: to the caller
  // while connected, to the modem's command interpreter otherwise.
  virtual void Write(std::string_view bytes) = 0;

  // Function 9.  Discards every byte that has arrived and not been read.
  virtual void Purge() = 0;

  // Functions 11 and 12: the carrier-watch switch.  While the switch is off
  // (false) a dropped connection does not end the session on the driver's
  // side; the door turns it off before its own hang-up and on again after the
  // callback.
  virtual bool SwitchState() = 0;
  virtual void SwitchToggle() = 0;

  // Called when the door has sent no request for a while (tens of
  // milliseconds: the door is in a fixed wait): do background work without
  // waiting (timers, a caller's keys, output still buffered for a caller).
  virtual void Idle() {}

  // For the driver's wait while the door is quiet: the real milliseconds
  // until Idle has work (the line's or its caller's next timed event), 0
  // when it has work now, -1 when only a request from the door can give it
  // work.  kIdleBound (the default, for a line that cannot tell): the driver
  // calls Idle after a fixed pause of its own.
  static constexpr int kIdleBound = -2;
  virtual int IdleWaitMs() { return kIdleBound; }

  // Called once when the door's connection to the driver ends (the door
  // exited or the link broke): the backend restores what it changed
  // (terminal modes, DTR) and finishes its caller's view.
  virtual void Finish() {}
};

}  // namespace torniq::doordrv
