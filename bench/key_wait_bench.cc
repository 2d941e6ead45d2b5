// The cost of a caller who walks away at the title's key wait, and the
// latency of a key there: plays the telnet caller of a doordrv run
// (doordrv --telnet PORT --key-times FILE ... -- torniq), waits for the
// title's prompt, lets the door wait IDLE_S seconds while it reads the CPU
// time of doordrv and of the door from /proc (schedstat), then types KEYS keys (the door
// ignores all but RETURN there) at uneven spacing and pairs the moment each
// was written with the moment doordrv's function 4 handed it to the door.
//   usage: key_wait_bench PORT DOORDRV_PID KEY_TIMES_FILE IDLE_S KEYS
// Progress goes to standard error; the figures to standard output, the last
// line as "result idle_percent=... median_ms=... worst_ms=...".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

int64_t MonotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// CPU seconds a process has run, to the nanosecond (the scheduler's own
// account; /proc/PID/stat counts in whole clock ticks).
double CpuSeconds(pid_t pid) {
  std::istringstream in(Slurp("/proc/" + std::to_string(pid) + "/schedstat"));
  long long ns = 0;
  in >> ns;
  return static_cast<double>(ns) / 1e9;
}

pid_t ChildOf(pid_t pid) {
  std::istringstream in(
      Slurp("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  pid_t child = -1;
  in >> child;
  return in ? child : -1;
}

// Reads what the door sent (ANSI sequences taken out) until `text` shows.
bool WaitFor(int fd, const std::string& text, int timeout_ms) {
  std::string seen;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool in_escape = false;
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buf[i];
      if (c == '\x1b') {
        in_escape = true;
      } else if (in_escape) {
        if (c >= 0x40 && c <= 0x7E && c != '[') in_escape = false;
      } else {
        seen.push_back(c);
      }
    }
    if (seen.find(text) != std::string::npos) return true;
  }
  return false;
}

void Drain(int fd) {
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || recv(fd, buf, sizeof buf, 0) <= 0) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: key_wait_bench PORT DOORDRV_PID KEY_TIMES_FILE IDLE_S KEYS\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const pid_t doordrv = std::atoi(argv[2]);
  const std::string key_times = argv[3];
  const int idle_s = std::atoi(argv[4]);
  const int keys = std::atoi(argv[5]);

  int fd = -1;
  for (int i = 0; i < 200 && fd < 0; ++i) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      fd = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  if (fd < 0) {
    std::fprintf(stderr, "key_wait_bench: no telnet port %d\n", port);
    return 1;
  }
  if (!WaitFor(fd, "RETURN]", 30000)) {
    std::fprintf(stderr, "key_wait_bench: the title's prompt never came\n");
    return 1;
  }
  const pid_t door = ChildOf(doordrv);
  if (door <= 0) {
    std::fprintf(stderr, "key_wait_bench: no door under doordrv %d\n", doordrv);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the title's last bytes
  Drain(fd);

  const double drv0 = CpuSeconds(doordrv), door0 = CpuSeconds(door);
  const auto start = std::chrono::steady_clock::now();
  for (int s = 0; s < idle_s; ++s) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if ((s + 1) % 5 == 0 || s + 1 == idle_s)
      std::fprintf(stderr, "  waiting at the title: %d of %d s\n", s + 1, idle_s);
    Drain(fd);
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double drv = CpuSeconds(doordrv) - drv0, dr = CpuSeconds(door) - door0;
  const double idle_percent = 100 * (drv + dr) / wall;
  std::printf("waiting at the title %.1f s: CPU %.3f s (doordrv %.3f, door %.3f): %.3f%%\n", wall,
              drv + dr, drv, dr, idle_percent);

  // Keys at uneven spacing, so they fall anywhere in function 4's wait.
  std::mt19937 random(11);
  std::uniform_int_distribution<int> spacing_ms(30, 170);
  std::vector<int64_t> sent;
  for (int i = 0; i < keys; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(spacing_ms(random)));
    sent.push_back(MonotonicMicros());
    if (send(fd, "x", 1, MSG_NOSIGNAL) != 1) break;
    Drain(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<int64_t> answered;
  std::istringstream times(Slurp(key_times));
  for (long long t; times >> t;) answered.push_back(t);
  std::vector<double> latency_ms;
  std::size_t j = 0;
  for (int64_t t : sent) {
    while (j < answered.size() && answered[j] < t) ++j;
    if (j == answered.size()) break;
    latency_ms.push_back(static_cast<double>(answered[j++] - t) / 1000);
  }
  close(fd);  // the caller leaves: the door ends on the lost carrier
  if (latency_ms.size() != sent.size()) {
    std::fprintf(stderr, "key_wait_bench: %zu keys sent, %zu handed to the door\n", sent.size(),
                 latency_ms.size());
    return 1;
  }
  std::sort(latency_ms.begin(), latency_ms.end());
  const double median = latency_ms[latency_ms.size() / 2], worst = latency_ms.back();
  std::printf(
      "%zu keys: from the caller's write to function 4's answer median %.3f ms, worst %.3f ms\n",
      latency_ms.size(), median, worst);
  std::printf("result idle_percent=%.4f median_ms=%.3f worst_ms=%.3f\n", idle_percent, median,
              worst);
  return 0;
}
