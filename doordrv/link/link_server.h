// The driver-link protocol on one connected stream socket.
//
// Requests (little-endian words), one at a time, each answered before the
// next is read:
//   'V' vector                        -> 'v' segment offset
//   'I' number, AX..Flags (10 words)  -> 'i' AX..Flags (10 words)
//       when AX = 000Fh the BX bytes of the block follow the words
//   'W' segment offset value          -> 'w'
// Any other request byte ends the connection (the door and the driver no
// longer agree on the framing).  Each answer goes out in one write.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "doordrv/line/line.h"
#include "doordrv/link/driver.h"

namespace torniq::doordrv {

struct ServeResult {
  uint64_t requests = 0;
  // Empty when the door closed the connection; else what went wrong.
  std::string error;
};

// Serves requests on fd until the peer closes it or a read or write fails.
// While no request arrives, calls line.Idle() when the line has work (as
// line.IdleWaitMs() tells), or every idle_ms for a line that cannot tell.
// fd is not closed here.
ServeResult ServeConnection(int fd, Driver& driver, Line& line, int idle_ms);

}  // namespace torniq::doordrv
