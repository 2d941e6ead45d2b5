// The door's run from the title screen to the closing text: the stages of
// the main sequence after the port is open, in their fixed order.
#pragma once

#include "callback/door_parts.h"

namespace torniq {

class Dialer;

class CallbackFlow {
 public:
  CallbackFlow(DoorParts& parts, Dialer& dialer) : parts_(parts), dialer_(dialer) {}

  // Title and intro.txt; number confirmation until it holds ten digits;
  // dial form; exclusion check; hang-up notice; the callback; the password
  // and the upgrade; validate.txt or the thank-you screen.  Returns after
  // the closing text; every other end leaves through EndDoor (or a
  // run-time error) inside a stage.
  void Run();

 private:
  // An empty dial command (torniq.cfg line 7) ends the run with exit code 2,
  // a host error, before anything is dialled or counted.
  void RequireDialCommand();

  DoorParts& parts_;
  Dialer& dialer_;
};

}  // namespace torniq
