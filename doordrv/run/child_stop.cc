/*
 * Passes stop signals on to a child process and escalates up to SIGKILL, with one watcher thread
 * doing the sending. Signal handlers and RequestStop only record the first signal and write its
 * number to a pipe; Serve reads the pipe, feeds StopSchedule and sends what falls due. The stopper
 * is built first, Watch then names the child, and Reap collects its exit code. A mutex keeps
 * reaping and sending apart.
 */
#include "doordrv/run/child_stop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

namespace torniq::doordrv {

namespace {

// The handlers can reach only process-wide state: the write end of the
// watcher's pipe, and the first signal seen.
std::atomic<int> signal_pipe{-1};
std::atomic<int> first_signal{0};
std::atomic<bool> stopper_exists{false};

// Keeps to atomics and write, which a signal handler may use. The interrupted code may be about to
// read errno, so it is put back.
extern "C" void PassSignal(int signal) {
  const int saved = errno;
  int none = 0;
  first_signal.compare_exchange_strong(none, signal);
  const int fd = signal_pipe.load();
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

void Install(int signal, struct sigaction* old) {
  struct sigaction action {};
  action.sa_handler = PassSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, old);
}

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

const char* SignalName(int signal) {
  switch (signal) {
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGKILL:
      return "SIGKILL";
    default:
      return "a signal";
  }
}

void StopSchedule::Request(int signal, int64_t now_ms) {
  if (requested_) return;
  requested_ = true;
  first_ = signal;
  start_ms_ = now_ms;
}

// Due times count from the first request, so a late poll does not shift later steps: start 1000,
// grace 5000 and step 3000 give 1000, 6000, 9000 and 12000.
std::optional<int64_t> StopSchedule::NextMs() const {
  if (!requested_) return std::nullopt;
  switch (sent_) {
    case 0:
      return start_ms_;
    case 1:
      return start_ms_ + plan_.grace_ms;
    case 2:
      return start_ms_ + plan_.grace_ms + plan_.step_ms;
    case 3:
      return start_ms_ + plan_.grace_ms + 2 * plan_.step_ms;
    default:
      return std::nullopt;
  }
}

std::vector<int> StopSchedule::Due(int64_t now_ms) {
  static constexpr int kLater[] = {SIGHUP, SIGTERM, SIGKILL};
  std::vector<int> due;
  // Asks again after each step, so a late call returns every overdue signal at once.
  for (std::optional<int64_t> next = NextMs(); next && *next <= now_ms; next = NextMs()) {
    due.push_back(sent_ == 0 ? first_ : kLater[sent_ - 1]);
    ++sent_;
  }
  return due;
}

ChildStopper::ChildStopper(StopPlan plan, Log log)
    : plan_(plan), log_(std::move(log)), schedule_(plan) {
  if (stopper_exists.exchange(true)) throw std::logic_error("a ChildStopper exists already");
  // Non-blocking at both ends: a full pipe cannot hang a handler, and Serve's read loop ends once
  // the pipe is drained.
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int e = errno;
    stopper_exists = false;
    throw std::system_error(e, std::generic_category(), "pipe");
  }
  first_signal = 0;
  // A constructor that throws gets no destructor call, so the pipe and the single-stopper claim
  // are given back here.
  try {
    watcher_ = std::thread([this] { Serve(); });
  } catch (...) {
    ::close(pipe_[0]);
    ::close(pipe_[1]);
    stopper_exists = false;
    throw;
  }
}

void ChildStopper::Watch(pid_t child) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    child_ = child;
  }
  // Set before the handlers go in, so that the first signal caught has a pipe to go to.
  signal_pipe = pipe_[1];
  Install(SIGHUP, &old_hup_);
  Install(SIGTERM, &old_term_);
  Install(SIGINT, &old_int_);
  handlers_ = true;
  // Wakes the watcher: a stop asked for before the child was known is due now.
  const unsigned char wake = 0;
  [[maybe_unused]] ssize_t n = ::write(pipe_[1], &wake, 1);
}

ChildStopper::~ChildStopper() {
  // The old handlers return first, then the watcher is woken and joined; the pipe closes last
  // because Serve polls it until it ends.
  if (handlers_) {
    sigaction(SIGHUP, &old_hup_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
    sigaction(SIGINT, &old_int_, nullptr);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  const unsigned char wake = 0;
  [[maybe_unused]] ssize_t n = ::write(pipe_[1], &wake, 1);
  watcher_.join();
  signal_pipe = -1;
  ::close(pipe_[0]);
  ::close(pipe_[1]);
  stopper_exists = false;
}

void ChildStopper::RequestStop(int signal) {
  int none = 0;
  first_signal.compare_exchange_strong(none, signal);
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] ssize_t n = ::write(pipe_[1], &byte, 1);
}

int ChildStopper::Signal() const { return first_signal.load(); }

bool ChildStopper::ChildEnded() { return WaitEnded(false); }

void ChildStopper::Serve() {
  // While a stop runs, look at the child every 50 ms, so the watcher ends
  // soon after the child does.
  constexpr int64_t kLookMs = 50;
  for (;;) {
    int timeout = -1;
    if (std::optional<int64_t> next = schedule_.NextMs()) {
      // An overdue step gives 0 and one 5000 ms away gives 50; with no step pending, -1 sleeps
      // until a byte arrives.
      timeout = static_cast<int>(std::clamp<int64_t>(*next - NowMs(), 0, kLookMs));
    }
    pollfd p{pipe_[0], POLLIN, 0};
    const int r = ::poll(&p, 1, timeout);
    if (r > 0) {
      unsigned char bytes[16];
      ssize_t n;
      while ((n = ::read(pipe_[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
          if (bytes[i] == 0) continue;  // a wake-up
          if (log_ && !schedule_.requested()) {
            log_(std::string("doordrv: ") + SignalName(bytes[i]) + " received, stopping the door");
          }
          schedule_.Request(bytes[i], NowMs());
        }
      }
    }
    // Held through the kill below, so Reap cannot free the process id between the check and the
    // signal, when another process could get it.
    std::lock_guard<std::mutex> lock(mutex_);
    if (quit_ || reaped_) return;
    // No signal goes anywhere before the child is known (kill(-1) would
    // reach every process this user has).
    if (!schedule_.requested() || child_ <= 0) continue;
    if (ChildEnded()) return;
    for (int signal : schedule_.Due(NowMs())) {
      ::kill(child_, signal);
      if (log_) log_(std::string("doordrv: sent ") + SignalName(signal) + " to the door");
    }
  }
}

bool ChildStopper::WaitEnded(bool block) {
  siginfo_t info{};
  for (;;) {
    info.si_pid = 0;
    // WNOWAIT leaves the ended child unreaped, so its process id stays taken. With WNOHANG a
    // running child also returns 0, but si_pid is then still 0.
    const int options = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
    if (::waitid(P_PID, static_cast<id_t>(child_), &info, options) == 0) {
      return info.si_pid == child_;
    }
    if (errno != EINTR) return true;  // no such child (any more)
  }
}

int ChildStopper::Reap(bool block) {
  // Waits before taking the lock; waiting under it would keep Serve from sending the very signals
  // that may end the child.
  if (!WaitEnded(block)) return -1;
  std::lock_guard<std::mutex> lock(mutex_);
  if (reaped_) return code_;
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(child_, &status, 0)) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  if (r < 0) {
    code_ = 127;
  } else if (WIFEXITED(status)) {
    code_ = WEXITSTATUS(status);
  } else {
    code_ = 128 + WTERMSIG(status);
  }
  return code_;
}

}  // namespace torniq::doordrv
