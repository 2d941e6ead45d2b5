// The door program: runs one door for the caller on line at this node, on
// the Linux platform layer, and exits with the run's exit code.
//
// SIGHUP, SIGTERM and SIGINT end the run at the door's next driver call,
// clock read or lock request, through the exit-handler chain (the port
// closed, the user file's lock released); see platform/signal_end.h.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "callback/door.h"
#include "platform/bios_posix.h"
#include "platform/clock_rate.h"
#include "platform/console_posix.h"
#include "platform/dos_clock.h"
#include "platform/dos_posix.h"
#include "platform/signal_end.h"
#include "platform/signals_posix.h"
#include "platform/task_probes_posix.h"

int main() {
  using namespace torniq;
  std::string refused;
  const int rate = TestClockRate(ProcessEnv, &refused);
  if (rate == 0) {
    std::fprintf(stderr, "torniq: %s\n", refused.c_str());
    return 2;
  }
  SignalWatch signals;
  WallClockSource wall;
  ScaledClockSource scaled(wall, rate);
  DosClock clock(rate == 1 ? static_cast<ClockSource&>(wall) : scaled);
  PosixDos posix_dos(PosixDos::Options{}, clock);
  SignalEndDos dos(posix_dos, signals);
  PosixBios bios(clock);
  PosixConsole console(STDOUT_FILENO, ::isatty(STDOUT_FILENO) == 1);
  PosixTaskProbes probes;
  Platform platform{dos, bios, console, probes};
  Door door(platform);
  return door.Run();
}
