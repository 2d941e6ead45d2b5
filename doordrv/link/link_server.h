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
#include <functional>
#include <iosfwd>
#include <string>

#include "doordrv/line/line.h"
#include "doordrv/link/driver.h"

namespace torniq::doordrv {

struct ServeResult {
  uint64_t requests = 0;
  // Empty when the door closed the connection; else what went wrong.
  std::string error;
  // The watch ended the serve with the connection still open.
  bool watch_ended = false;
};

// What the serve looks at besides the door's requests, so that no wait for
// the door outlasts the door: go_on is called every every_ms, whether the
// door is quiet or busy, and its false ends the serve.
struct ServeWatch {
  int every_ms = 200;
  std::function<bool()> go_on;
};

// Serves requests on fd until the peer closes it, a read or write fails or
// the watch says the run is over.  While no request arrives, calls
// line.Idle() when the line has work (as line.IdleWaitMs() tells), or every
// idle_ms for a line that cannot tell.  fd is not closed here.
ServeResult ServeConnection(int fd, Driver& driver, Line& line, int idle_ms,
                            const ServeWatch* watch = nullptr);

}  // namespace torniq::doordrv
