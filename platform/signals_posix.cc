#include "platform/signals_posix.h"

#include <atomic>
#include <stdexcept>

namespace torniq {

namespace {

// The one piece of process-wide state: written by the handler, read by the
// door.  lock-free atomics are safe to use in a signal handler.
std::atomic<int> caught_signal{0};
std::atomic<bool> watch_exists{false};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void RecordSignal(int signal) {
  int none = 0;
  caught_signal.compare_exchange_strong(none, signal);
}

void Install(int signal, struct sigaction* old) {
  struct sigaction action {};
  action.sa_handler = RecordSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, old);
}

}  // namespace

SignalWatch::SignalWatch() {
  if (watch_exists.exchange(true)) throw std::logic_error("a SignalWatch exists already");
  caught_signal = 0;
  Install(SIGHUP, &old_hup_);
  Install(SIGTERM, &old_term_);
  Install(SIGINT, &old_int_);
}

SignalWatch::~SignalWatch() {
  sigaction(SIGHUP, &old_hup_, nullptr);
  sigaction(SIGTERM, &old_term_, nullptr);
  sigaction(SIGINT, &old_int_, nullptr);
  caught_signal = 0;
  watch_exists = false;
}

int SignalWatch::Signal() const { return caught_signal.load(); }

}  // namespace torniq
