// A doordrv run in the background, for the end-to-end tests that act on it
// from outside while it runs: a telnet client playing the caller, signals
// sent to doordrv or to the door at chosen points.  Test code only: it runs
// the binaries the test target names (TORNIQ_DOORDRV_BIN, TORNIQ_DOOR_BIN).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/test_kit_test.h"

namespace torniq::e2e {

using test_kit::Slurp;
using test_kit::TempDir;

// The clock rate of the end-to-end runs that do not need real time: both
// programs' clocks run this many times as fast as real time (the setting
// of platform/clock_rate.h, with the test marker beside it).  The door's
// waits keep their lengths on its clock; a test's own pauses that must fall
// at a point of the run's time are divided by it.
inline constexpr int kTestClockRate = 20;

// A word for the shell: the text in single quotes (the tests' paths hold none).
inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The environment settings of a run at `rate`, as a shell prefix (empty at 1).
inline std::string ClockRateEnv(int rate) {
  if (rate == 1) return "";
  return "TORNIQ_TESTING=1 TORNIQ_TEST_CLOCK_RATE=" + std::to_string(rate) + " ";
}

// How many seconds a clock at `rate`, started with a run at `start`, can be
// ahead of the real one now: at most the rate times the run's real length.
inline int SecondsAhead(std::chrono::steady_clock::time_point start, int rate) {
  const auto elapsed_s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
          .count();
  return static_cast<int>(rate * (elapsed_s + 1));
}

// The bytes without ANSI escape sequences (ESC [ parameters final byte).
inline std::string StripAnsi(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1B' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
      continue;
    }
    out.push_back(bytes[i]);
  }
  return out;
}

class BackgroundDoordrv {
 public:
  // Starts doordrv with `args` (before "--"; the door program follows),
  // standard error to `err_file`, both programs' clocks at `clock_rate`.
  BackgroundDoordrv(const std::vector<std::string>& args, const std::filesystem::path& err_file,
                    int clock_rate = 1);
  ~BackgroundDoordrv();  // kills a run still going

  // Waits until the file holds `text`, ANSI escape sequences left out of
  // the file's bytes; false on timeout.
  static bool WaitForText(const std::filesystem::path& file, const std::string& text,
                          int timeout_ms);
  // The door's process id (doordrv's child), -1 while there is none.
  pid_t DoorPid() const;
  // Waits for doordrv to end: its exit code, 128 + signal, or -1 on timeout.
  int Wait(int timeout_ms);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
inline int FreeLoopbackPort();

// Makes a sample node (nodetool make) in dir; false when it cannot.
inline bool MakeSampleNode(const std::filesystem::path& dir);

// True when another process holds a lock on any of USER.SL2's first 12
// bytes (the door's lock on the user file).
inline bool UserFileLocked(const std::filesystem::path& user_file);

inline BackgroundDoordrv::BackgroundDoordrv(const std::vector<std::string>& args,
                                            const std::filesystem::path& err_file, int clock_rate) {
  std::vector<std::string> argv = {TORNIQ_DOORDRV_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("--");
  argv.push_back(TORNIQ_DOOR_BIN);
  pid_ = ::fork();
  if (pid_ == 0) {
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(err, 2);
    if (clock_rate != 1) {
      ::setenv("TORNIQ_TESTING", "1", 1);
      ::setenv("TORNIQ_TEST_CLOCK_RATE", std::to_string(clock_rate).c_str(), 1);
    }
    std::vector<char*> c;
    for (std::string& a : argv) c.push_back(a.data());
    c.push_back(nullptr);
    ::execv(c[0], c.data());
    ::_exit(127);
  }
}

inline BackgroundDoordrv::~BackgroundDoordrv() {
  if (pid_ > 0 && !reaped_) {
    const pid_t door = DoorPid();
    if (door > 0) ::kill(door, SIGKILL);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

inline bool BackgroundDoordrv::WaitForText(const std::filesystem::path& file,
                                           const std::string& text, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < until) {
    if (StripAnsi(Slurp(file)).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

inline pid_t BackgroundDoordrv::DoorPid() const {
  const std::string children =
      Slurp("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
  std::istringstream in(children);
  pid_t child = -1;
  in >> child;
  return in ? child : -1;
}

inline int BackgroundDoordrv::Wait(int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

inline int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

inline bool MakeSampleNode(const std::filesystem::path& dir) {
  const std::string cmd =
      std::string("'") + TORNIQ_NODETOOL_BIN + "' make '" + dir.string() + "' >/dev/null";
  return std::system(cmd.c_str()) == 0;
}

inline bool UserFileLocked(const std::filesystem::path& user_file) {
  const int fd = ::open(user_file.c_str(), O_RDWR);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 12;
  const bool locked = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return locked;
}

}  // namespace torniq::e2e
