// The person (or script) at the far end of the simulated phone line.
//
// The caller's modem (caller_modem.h) hands everything that reaches the
// caller's screen to Show (the door's bytes while connected, and the modem's
// own echo and results: RING, CONNECT, NO CARRIER...) and takes the caller's
// keystrokes from Keys: while connected they go to the door, otherwise (and
// after the caller's escape) to the caller's modem as commands (ATA answers a
// ringing line).  Implementations: the terminal doordrv runs in, a script, a
// telnet client on a loopback port, a terminal program on a pseudo-terminal;
// in the door's whole-run tests, the test's script (testing/testbridge/sim_modem_fake.h).
#pragma once

#include <string>
#include <string_view>

namespace torniq::doordrv {

class Caller {
 public:
  virtual ~Caller() = default;

  // Bytes for the caller's screen, in order.
  virtual void Show(std::string_view bytes) = 0;

  // Appends the keys typed since the last call to *out.  When none are
  // waiting, waits up to timeout_ms for one (0: do not wait).
  virtual void Keys(std::string* out, int timeout_ms) = 0;

  // For the driver's wait while the door is quiet: how long, on the line's
  // clock, Keys may go uncalled before the caller has something to do even
  // though nothing arrives for it (a script's next step), 0 when it has
  // something now, -1 when nothing of its own is timed.  A caller that cannot
  // tell (its keys come on a descriptor this wait does not watch) returns a
  // bound, so its keys are taken no later than they were with a fixed pause.
  static constexpr int64_t kWaitBoundMs = 50;
  virtual int64_t WaitMs() { return kWaitBoundMs; }

  // True once the caller has put the phone down (a script's drop point, the
  // end of the terminal's input, a telnet client that disconnected).  The
  // caller's modem then drops the connection.  A caller may pick the phone up
  // again (false) when a call rings in.
  virtual bool HungUp() = 0;

  // Told when the line's connection drops, whoever dropped it.
  virtual void LineDropped() {}

  // Called once at the end of the run: restore the terminal, write the log.
  virtual void Finish() {}
};

}  // namespace torniq::doordrv
