// The door program: runs one door for the caller on line at this node, on
// the Linux platform layer, and exits with the run's exit code.
#include <unistd.h>

#include "callback/door.h"
#include "platform/bios_posix.h"
#include "platform/console_posix.h"
#include "platform/dos_clock.h"
#include "platform/dos_posix.h"
#include "platform/task_probes_posix.h"

int main() {
  using namespace torniq;
  WallClockSource wall;
  DosClock clock(wall);
  PosixDos dos(PosixDos::Options{}, clock);
  PosixBios bios(clock);
  PosixConsole console(STDOUT_FILENO, ::isatty(STDOUT_FILENO) == 1);
  PosixTaskProbes probes;
  Platform platform{dos, bios, console, probes};
  Door door(platform);
  return door.Run();
}
