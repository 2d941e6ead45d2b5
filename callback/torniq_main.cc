// The door program: runs one door for the caller on line at this node, on
// the Linux platform layer, and exits with the run's exit code.
//
// SIGHUP, SIGTERM and SIGINT end the run at the door's next driver call,
// clock read or lock request, through the exit-handler chain (the port
// closed, the user file's lock released); see platform/signal_end.h.
#include <cstdio>
#include <string>
#include <string_view>

#include "callback/door.h"
#include "callback/door_result.h"
#include "platform/clock_rate.h"
#include "platform/dos_clock.h"
#include "platform/posix_platform.h"
#include "platform/replace_file_posix.h"
#include "platform/signals_posix.h"
#include "torniq_version.h"

namespace {

const char kUsage[] =
    "usage: torniq [--outcome-exit] [--result-file]\n"
    "                           (started in the node directory by the door driver)\n"
    "       torniq --help | --version\n"
    "Verifies the caller on line by calling back: confirms the number, checks\n"
    "exclude.cfg, dials back through the driver's line, checks the password and\n"
    "raises the caller's access in USER.SL2 as torniq.cfg says.  It reads CONFIG.SL2\n"
    "in the current directory or in $SLBBS, and talks to its driver on doordrv.sock\n"
    "in the current directory; typically: doordrv -C NODE_DIR -- torniq\n"
    "  --outcome-exit  the exit status tells how the run ended (below)\n"
    "  --result-file   torniq.res in the current directory tells it too, in\n"
    "                  TORNIQ_KEY=value lines, replaced whole at the start and end\n"
    "Exit status:\n"
    "  0        the run ended normally, whether the caller was verified or not\n"
    "  1        CONFIG.SL2 has the wrong size or version\n"
    "  2        a host file cannot be read or written (torniq.cfg or exclude.cfg\n"
    "           missing among them), the caller's record cannot be read, the\n"
    "           multi-node locking fails, or the link to doordrv is lost\n"
    "  3 5 100 101 103 106   a \"Runtime error\" line on the sysop's screen: file\n"
    "           not found on its path, access denied, read past the end of a\n"
    "           file, console write failed, file not open, malformed number\n"
    "  128+N    ended by signal N (SIGHUP, SIGTERM, SIGINT) through the exit chain\n"
    "With --outcome-exit each end has a code of its own (host errors and signals\n"
    "keep theirs above):\n"
    "  0        verified\n"
    "  10 11 12 13   quit, no-answer, wrong-password, carrier-lost\n"
    "  20 21 22      excluded, service (a number never dialled), limit\n"
    "  30 31         not-written (the record was not raised), link-lost\n"
    "  39            an end this list does not name\n";

struct DoorOptions {
  bool outcome_exit = false;
  bool result_file = false;
};

// The door's two options, anywhere on the line; any other word is passed
// over, so that whatever a host passes keeps starting the door.
DoorOptions ReadOptions(int argc, char** argv) {
  DoorOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word(argv[i]);
    if (word == "--outcome-exit") options.outcome_exit = true;
    if (word == "--result-file") options.result_file = true;
  }
  return options;
}

// The result file replaced; a failure is told on the error output and
// changes nothing else.
void WriteResult(const std::string& text) {
  const std::string failure = torniq::ReplaceFileWhole(torniq::kResultFile, text);
  if (!failure.empty()) std::fprintf(stderr, "torniq: %s\n", failure.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace torniq;
  // Only these two words alone are answered.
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
  const DoorOptions options = ReadOptions(argc, argv);
  if (options.result_file) WriteResult(RunningResultText());
  SignalWatch signals;
  WallClockSource wall;
  ScaledClockSource scaled(wall, rate);
  DosClock clock(rate == 1 ? static_cast<ClockSource&>(wall) : scaled);
  std::string facility_error;
  const int facility = SystemLogFacility(ProcessEnv, &facility_error);
  if (!facility_error.empty()) std::fprintf(stderr, "torniq: %s\n", facility_error.c_str());
  PosixPlatform posix(clock, signals, PosixDos::Options{}, SystemLogSocketPath(ProcessEnv),
                      facility);
  Door door(posix.platform());
  int code = door.Run();
  if (options.outcome_exit) code = OutcomeExitCode(door.Result());
  if (options.result_file) WriteResult(ResultFileText(door.Result(), code));
  return code;
}
