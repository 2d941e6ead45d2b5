// The door's platform on Linux, put together in one place: the DOS seam with
// the signal stop points over it, the BIOS, the console on standard output,
// the multitasker probes and the system log.  Every sleep of the BIOS and
// of a time-slice release first writes out the driver requests the link
// holds, so that nothing the door sent waits in the door while it sleeps.
#pragma once

#include <string>

#include "platform/bios_posix.h"
#include "platform/console_posix.h"
#include "platform/dos_clock.h"
#include "platform/dos_posix.h"
#include "platform/platform.h"
#include "platform/signal_end.h"
#include "platform/system_log_posix.h"
#include "platform/task_probes_posix.h"

namespace torniq {

class PosixPlatform {
 public:
  PosixPlatform(DosClock& clock, EndRequest& end, PosixDos::Options options,
                std::string system_log_socket, int system_log_facility = kUserFacility);
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  Platform& platform() { return platform_; }

 private:
  PosixDos posix_dos_;
  SignalEndDos dos_;
  PosixBios bios_;
  PosixConsole console_;
  PosixTaskProbes probes_;
  PosixSystemLog system_log_;
  Platform platform_;
};

}  // namespace torniq
