// link_bench: what one character shown by the door costs on the driver link.
//
// Run as the door under doordrv (bench/run.sh does this):
//   doordrv -C DIR --script EMPTY -- link_bench [CHARS]
// It measures, in one run:
//  - the bare round trip: a 22-byte request and a 21-byte answer (the size
//    of an interrupt call) over a Unix stream socket to an echo process;
//  - ShowText of plain text through the door's own driver link and output
//    code (every character: a carrier test and a DoorSendChar, which rides
//    with it: one round trip) to doordrv, which puts it on its simulated
//    line;
// and prints both beside the line rate of a 33,600 bit/s modem.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/driver_wire.h"
#include "doorlink/door_link.h"
#include "hostdata/host_config_record.h"
#include "platform/console_posix.h"
#include "platform/dos_clock.h"
#include "platform/dos_posix.h"
#include "platform/local_console.h"
#include "platform/program_end.h"
#include "terminal/colour_output.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

bool Full(int fd, char* buf, std::size_t n, bool reading) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = reading ? read(fd, buf + done, n - done) : write(fd, buf + done, n - done);
    if (r <= 0) return false;
    done += static_cast<std::size_t>(r);
  }
  return true;
}

// Microseconds of one bare request-reply round trip between two processes.
double BareRoundTripMicros(int trips) {
  constexpr std::size_t kRequest = torniq::wire::kInterruptRequestBytes;
  constexpr std::size_t kReply = torniq::wire::kInterruptReplyBytes;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    char buf[kRequest];
    while (Full(fds[1], buf, kRequest, true) && Full(fds[1], buf, kReply, false)) {
    }
    _exit(0);
  }
  close(fds[1]);
  char buf[kRequest] = {torniq::wire::kInterruptRequest, torniq::wire::kDriverInterrupt};
  for (int i = 0; i < 1000; ++i)
    Full(fds[0], buf, kRequest, false) && Full(fds[0], buf, kReply, true);
  auto start = Clock::now();
  for (int i = 0; i < trips; ++i) {
    if (!Full(fds[0], buf, kRequest, false) || !Full(fds[0], buf, kReply, true)) return -1;
  }
  double micros = Seconds(start) * 1e6 / trips;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return micros;
}

struct NoEnd : torniq::DoorEnd {
  [[noreturn]] void EndDoor() override { throw torniq::ProgramEnd{0}; }
};

}  // namespace

int main(int argc, char** argv) {
  long chars = argc > 1 ? std::atol(argv[1]) : 200000;
  if (chars < 1000) chars = 1000;

  double rtt = BareRoundTripMicros(static_cast<int>(chars));

  torniq::WallClockSource source;
  torniq::DosClock clock(source);
  torniq::PosixDos::Options options;
  torniq::PosixDos dos(options, clock);
  torniq::PosixConsole raw(open("/dev/null", O_WRONLY), false);
  torniq::LocalConsole console(raw);
  torniq::ExitChain exits;
  torniq::DoorLink link(dos, console, exits);
  torniq::HostConfig host;
  NoEnd end;
  torniq::ColourOutput out(console, link, host, end);
  link.DoorLinkInit();
  if (!link.DriverPresent()) {
    std::fprintf(stderr, "link_bench: no driver on doordrv.sock; run it under doordrv\n");
    return 1;
  }
  // Plain text in pieces of at most 255 characters, the size of a short
  // string, the longest text one ShowText call takes.
  std::string piece;
  for (int i = 0; i < 250; ++i) piece.push_back(static_cast<char>('A' + i % 26));
  long shown = 0;
  auto start = Clock::now();
  while (shown < chars) {
    out.ShowText(piece);
    shown += static_cast<long>(piece.size());
  }
  double seconds = Seconds(start);
  double per_char = seconds * 1e6 / static_cast<double>(shown);
  double cps = static_cast<double>(shown) / seconds;
  const double line_cps = 3360;

  std::printf("bare round trip (Unix socket, process to process): %8.2f us\n", rtt);
  std::printf(
      "ShowText to the line through doordrv, per char:    %8.2f us  (%.2fx the round trip)\n",
      per_char, per_char / rtt);
  std::printf(
      "characters per second:                             %8.0f     (%.1fx a 33,600 bit/s"
      " line, %.0f chars/s)\n",
      cps, cps / line_cps, line_cps);
  link.DoorClosePort();
  return 0;
}
