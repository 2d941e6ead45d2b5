// The exclusion check as one whole process, for timing beside grep: reads
// NODE_DIR/exclude.cfg through the real DOS seam exactly as the door's
// CheckExcluded does, and exits 0 when DIAL_STRING is excluded, 1 when it
// may be dialled (grep -q's sense), or with the run-time error's code.
//   usage: exclusion_bench NODE_DIR DIAL_STRING [REPEAT]
// With REPEAT the check runs that many times in the process and the
// median time of one check is printed, for work on the reader itself.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "callback/exclusion_list.h"
#include "platform/console_posix.h"
#include "platform/dos_clock.h"
#include "platform/dos_posix.h"
#include "platform/local_console.h"
#include "platform/program_end.h"

int main(int argc, char** argv) {
  using namespace torniq;
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: exclusion_bench NODE_DIR DIAL_STRING [REPEAT]\n");
    return 2;
  }
  WallClockSource wall;
  DosClock clock(wall);
  PosixDos::Options options;
  options.root = argv[1];
  PosixDos dos(options, clock);
  PosixConsole screen(STDOUT_FILENO, false);
  LocalConsole console(screen);
  const int repeat = argc == 4 ? std::max(1, std::atoi(argv[3])) : 0;
  try {
    if (repeat == 0) return IsExcluded(dos, console, argv[2]) ? 0 : 1;
    std::vector<double> ms;
    bool excluded = false;
    for (int i = 0; i < repeat; ++i) {
      auto start = std::chrono::steady_clock::now();
      excluded = IsExcluded(dos, console, argv[2]);
      std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      ms.push_back(took.count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%s: median %.2f ms of %d checks (fastest %.2f ms)\n",
                excluded ? "excluded" : "not excluded", ms[ms.size() / 2], repeat, ms.front());
    return excluded ? 0 : 1;
  } catch (const ProgramEnd& end) {
    return end.code;
  }
}
