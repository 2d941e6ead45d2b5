// The door program: runs one door for the caller on line at this node, on
// the Linux platform layer, and exits with the run's exit code.
//
// SIGHUP, SIGTERM and SIGINT end the run at the door's next driver call,
// clock read or lock request, through the exit-handler chain (the port
// closed, the user file's lock released); see platform/signal_end.h.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "callback/door.h"
#include "platform/bios_posix.h"
#include "platform/clock_rate.h"
#include "platform/console_posix.h"
#include "platform/dos_clock.h"
#include "platform/dos_posix.h"
#include "platform/signal_end.h"
#include "platform/signals_posix.h"
#include "platform/system_log_posix.h"
#include "platform/task_probes_posix.h"
#include "torniq_version.h"

namespace {

const char kUsage[] =
    "usage: torniq              (started in the node directory by the door driver)\n"
    "       torniq --help | --version\n"
    "Verifies the caller on line by calling back: confirms the number, checks\n"
    "exclude.cfg, dials back through the driver's line, checks the password and\n"
    "raises the caller's access in USER.SL2 as torniq.cfg says.  It reads CONFIG.SL2\n"
    "in the current directory or in $SLBBS, and talks to its driver on doordrv.sock\n"
    "in the current directory; typically: doordrv -C NODE_DIR -- torniq\n"
    "Exit status:\n"
    "  0        the run ended normally, whether the caller was verified or not\n"
    "  1        CONFIG.SL2 has the wrong size or version\n"
    "  2        a host file cannot be read or written (torniq.cfg or exclude.cfg\n"
    "           missing among them), the caller's record cannot be read, the\n"
    "           multi-node locking fails, or the link to doordrv is lost\n"
    "  3 5 100 101 103 106   a \"Runtime error\" line on the sysop's screen: file\n"
    "           not found on its path, access denied, read past the end of a\n"
    "           file, console write failed, file not open, malformed number\n"
    "  128+N    ended by signal N (SIGHUP, SIGTERM, SIGINT) through the exit chain\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace torniq;
  // The door reads no command line; only these two words alone are answered,
  // so that whatever a host passes keeps starting the door.
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::fputs("torniq " TORNIQ_VERSION_TEXT "\n", stdout);
    return 0;
  }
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
  // Every sleep first writes out the driver requests the link holds.
  auto flush_link = [&posix_dos] { posix_dos.FlushDriverLink(); };
  PosixBios bios(clock, flush_link);
  PosixConsole console(STDOUT_FILENO, ::isatty(STDOUT_FILENO) == 1);
  PosixTaskProbes probes(clock, flush_link);
  PosixSystemLog system_log(SystemLogSocketPath(ProcessEnv));
  Platform platform{dos, bios, console, probes, &system_log};
  Door door(platform);
  return door.Run();
}
