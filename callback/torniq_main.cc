// The door program: runs one door for the caller on line at this node, on
// the Linux platform layer, and exits with the run's exit code.
//
// SIGHUP, SIGTERM and SIGINT end the run at the door's next driver call,
// clock read or lock request, through the exit-handler chain (the port
// closed, the user file's lock released); see platform/signal_end.h.
#include <unistd.h>

#include "callback/door.h"
#include "platform/bios_posix.h"
#include "platform/console_posix.h"
#include "platform/dos_clock.h"
#include "platform/dos_posix.h"
#include "platform/signal_end.h"
#include "platform/signals_posix.h"
#include "platform/task_probes_posix.h"

int main() {
  using namespace torniq;
  SignalWatch signals;
  WallClockSource wall;
  DosClock clock(wall);
  PosixDos posix_dos(PosixDos::Options{}, clock);
  SignalEndDos dos(posix_dos, signals);
  PosixBios bios(clock);
  PosixConsole console(STDOUT_FILENO, ::isatty(STDOUT_FILENO) == 1);
  PosixTaskProbes probes;
  Platform platform{dos, bios, console, probes};
  Door door(platform);
  return door.Run();
}
