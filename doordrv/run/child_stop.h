// Stopping the door from outside, the way BBS hosts do it.
//
// doordrv starts the door as its child and serves it.  When doordrv itself
// gets SIGHUP, SIGTERM or SIGINT, the signal is passed on to the door at
// once, and doordrv goes on serving, so that the door's own end (the port
// closed through the driver, the user file's lock released) goes through.  A
// door that has not ended grace_ms later is sent SIGHUP, then SIGTERM
// step_ms after that, then SIGKILL step_ms after that.  A killed door leaves
// no lock behind: its file locks die with the process.
//
// StopSchedule is the timing alone (no clock, no signals); ChildStopper puts
// it to work with a watcher thread, the process's signal handlers and the
// child's process id.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace torniq::doordrv {

struct StopPlan {
  int64_t grace_ms = 5000;  // after the signal passed on
  int64_t step_ms = 3000;   // between SIGHUP, SIGTERM and SIGKILL
};

// "SIGTERM" and the like for the stop signals, "a signal" for others.
const char* SignalName(int signal);

class StopSchedule {
 public:
  explicit StopSchedule(StopPlan plan) : plan_(plan) {}
  // A stop was asked for with `signal` at now_ms.  Only the first request
  // counts; later ones change nothing.
  void Request(int signal, int64_t now_ms);
  // The signals to send at now_ms, in order (each is returned once).
  std::vector<int> Due(int64_t now_ms);
  // When the next signal falls due; none once SIGKILL has gone.
  std::optional<int64_t> NextMs() const;
  bool requested() const { return requested_; }

 private:
  StopPlan plan_;
  bool requested_ = false;
  int first_ = 0;
  int64_t start_ms_ = 0;
  int sent_ = 0;  // steps taken: 0 none, 1 first signal, 2 SIGHUP, 3 SIGTERM, 4 SIGKILL
};

class ChildStopper {
 public:
  using Log = std::function<void(std::string_view)>;
  // Sets up what the stop needs (a pipe, a watcher thread) before the child
  // exists, so that a process out of descriptors or threads finds out
  // before it starts a door it could not stop: throws std::system_error
  // then.  Only one ChildStopper may exist at a time (std::logic_error).
  explicit ChildStopper(StopPlan plan, Log log = nullptr);
  ~ChildStopper();
  ChildStopper(const ChildStopper&) = delete;
  ChildStopper& operator=(const ChildStopper&) = delete;

  // From here catches SIGHUP, SIGTERM and SIGINT for this process until
  // destroyed (the previous handlers are put back then) and watches
  // `child`.  Called once.
  void Watch(pid_t child);
  // Starts the stop as if `signal` had arrived (doordrv's own reasons).
  void RequestStop(int signal);
  // The first signal doordrv received (or was asked to stop with), 0 if none.
  int Signal() const;
  // Reaps the child once it has ended: its exit code, or 128 + the signal
  // that ended it.  With block false, -1 while it still runs.  Reap the
  // child only here: no signal is sent to it once it has been reaped.
  int Reap(bool block);

 private:
  void Serve();
  bool ChildEnded();  // without reaping
  bool WaitEnded(bool block);

  pid_t child_ = -1;
  bool handlers_ = false;  // the signal handlers are this stopper's
  StopPlan plan_;
  Log log_;
  int pipe_[2] = {-1, -1};
  struct sigaction old_hup_ {
  }, old_term_{}, old_int_{};
  std::mutex mutex_;
  bool reaped_ = false;
  int code_ = -1;
  bool quit_ = false;
  StopSchedule schedule_;
  std::thread watcher_;
};

}  // namespace torniq::doordrv
