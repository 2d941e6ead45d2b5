// doordrv: the door driver stand-in.  Serves one door run on doordrv.sock in
// the node directory over a simulated phone line or a real modem.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>

#include "doordrv/callers/caller_log.h"
#include "doordrv/callers/pty_caller.h"
#include "doordrv/callers/script_caller.h"
#include "doordrv/callers/telnet_caller.h"
#include "doordrv/callers/terminal_caller.h"
#include "doordrv/callers/web_caller.h"
#include "doordrv/line/clock.h"
#include "doordrv/line/serial_line.h"
#include "doordrv/line/sim_line.h"
#include "doordrv/link/driver.h"
#include "doordrv/link/link_server.h"
#include "doordrv/run/child_stop.h"
#include "doordrv/run/door_process.h"
#include "doordrv/run/end_hook.h"
#include "doordrv/run/held_signals.h"
#include "doordrv/run/node_claim.h"
#include "doordrv/run/one_cpu.h"
#include "doordrv/run/options.h"
#include "doordrv/run/web_root.h"
#include "platform/clock_rate.h"
#include "torniq_version.h"

namespace torniq::doordrv {
namespace {

constexpr char kSocketName[] = "doordrv.sock";
// Held by the run that serves the node, from before the socket file is
// touched until after it is gone.
constexpr char kLockName[] = "doordrv.lock";
// The pause between looks at the line while waiting for the door to
// connect or a call to come in; served, the line tells its own waits.
constexpr int kIdleMs = 50;
// How often, at most, doordrv looks whether the door has ended while it
// serves a door that sends nothing.
constexpr int kWatchMs = 200;
// Where the sysop's screen goes when the terminal plays the caller.
constexpr char kSysopScreenFile[] = "sysop-screen.txt";
// The descriptors doordrv opens once a browser is the caller, left free by
// the browser caller's connections (counted on a run: the stop handling's
// pipe 2, the door's listening socket 1 and its connection 1, one at a time
// of the door's output file, a /proc read or a refused connection 1, the
// caller log 1, the key times 1), and one to spare.
constexpr int kDescriptorsAfterTheCaller = 8;

std::string Absolute(const std::string& cwd, const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  return cwd + "/" + path;
}

// The usage, with the page's folder this program would serve.
int Help() {
  std::cout << Usage() << "the --web-root default here: " << DefaultWebRoot() << "\n";
  return 0;
}

// The node as this run holds it: the claim and the listening socket.  Both
// files are removed however the run ends, the socket first.
struct NodeHold {
  int lock_fd = -1;
  int fd = -1;
  ~NodeHold() {
    if (fd >= 0) {
      close(fd);
      unlink(kSocketName);
    }
    ReleaseNode(lock_fd, kLockName);
  }
};

// One run of doordrv, made step by step.  Each step returns false when the
// run ends there, with the exit code in end_code_.
class DriverRun {
 public:
  explicit DriverRun(Options options) : o_(std::move(options)) {}

  int Go() {
    // Until the door is there to pass them on to, a stop signal is held
    // back and ends the wait it arrives in, with a line and what this run
    // made removed (it would otherwise kill doordrv on the spot).  Held
    // before anything starts a thread, which would inherit the mask.
    held_.emplace();
    if (EnterNode() && ClaimTheNode() && StartClock() && MakeCaller() && MakeLine() &&
        ServeTheDoor() && !o_.on_end.empty())
      RunOnEnd();
    return end_code_;
  }

 private:
  bool Fail(const std::string& message) {
    std::cerr << "doordrv: " << message << "\n";
    end_code_ = 2;
    return false;
  }

  // A stop signal held while waiting for `what`: true, the run ended with a
  // line, when one came.
  bool Stopped(const char* what) {
    const int s = held_->Take();
    if (s == 0) return false;
    std::cerr << "doordrv: stopped by " << SignalName(s) << " while waiting for " << what << "\n";
    end_code_ = 128 + s;
    return true;
  }

  // The paths given relative to where doordrv was started keep their
  // meaning in the node directory.
  bool EnterNode() {
    char buf[4096];
    cwd_ = getcwd(buf, sizeof buf) ? buf : ".";
    o_.script = Absolute(cwd_, o_.script);
    o_.caller_log = Absolute(cwd_, o_.caller_log);
    o_.caller_modem = Absolute(cwd_, o_.caller_modem);
    o_.door_output = Absolute(cwd_, o_.door_output);
    if (o_.door[0].find('/') != std::string::npos) o_.door[0] = Absolute(cwd_, o_.door[0]);
    if (!o_.node_dir.empty() && chdir(o_.node_dir.c_str()) != 0)
      return Fail("cannot enter the node directory " + o_.node_dir);
    node_ = o_.node_dir.empty() ? cwd_ : o_.node_dir;
    if (access(".", W_OK) != 0) return Fail("cannot write in the node directory " + node_);
    return true;
  }

  // The node is claimed before anything else is set up, so a second run on
  // it ends at once, before it waits for a caller or touches the socket.
  bool ClaimTheNode() {
    bool busy = false;
    std::string error;
    hold_.lock_fd = ClaimNode(kLockName, &busy, &error);
    return hold_.lock_fd >= 0 || Fail(error);
  }

  // The test clock rate, for the project's end-to-end tests only (the door
  // reads the same setting from the environment doordrv passes on).
  bool StartClock() {
    std::string error;
    const int rate = TestClockRate(ProcessEnv, &error);
    if (rate == 0) return Fail(error);
    if (rate != 1)
      std::cerr << "doordrv: the clock runs " << rate
                << " times as fast as real time (a test run)\n";
    clock_ = std::make_unique<SteadyClock>(rate);
    // The pauses that let the line work while the door is quiet keep their
    // length on the line's clock.
    idle_ms_ = std::max(1, kIdleMs / rate);
    return true;
  }

  // The caller at the far end of a simulated line; a serial line has none.
  bool MakeCaller() {
    if (o_.line != Options::LineKind::kSim) return true;
    bool made = false;
    switch (o_.caller) {
      case Options::CallerKind::kScript:
        made = MakeScriptCaller();
        break;
      case Options::CallerKind::kModem:
        made = MakeModemCaller();
        break;
      case Options::CallerKind::kTelnet:
        made = MakeTelnetCaller();
        break;
      case Options::CallerKind::kWeb:
        made = MakeWebCaller();
        break;
      case Options::CallerKind::kTerminal:
        made = MakeTerminalCaller();
        break;
    }
    if (!made) return false;
    if (!o_.caller_log.empty()) {
      std::FILE* f = std::fopen(o_.caller_log.c_str(), "wb");
      if (!f) return Fail("cannot write the caller log " + o_.caller_log);
      caller_ = std::make_unique<CallerLogOwner>(std::move(caller_), f);
    }
    return true;
  }

  bool MakeScriptCaller() {
    std::ifstream in(o_.script, std::ios::binary);
    if (!in) return Fail("cannot read the script " + o_.script);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<ScriptStep> steps;
    std::string error;
    if (!ParseScript(text.str(), &steps, &error)) return Fail(o_.script + ": " + error);
    caller_ = std::make_unique<ScriptCaller>(*clock_, std::move(steps), std::cerr);
    return true;
  }

  bool MakeModemCaller() {
    std::string error;
    auto m = PtyCaller::Create(*clock_, o_.caller_modem, &error);
    if (!m) return Fail(error);
    std::cerr << "doordrv: the caller's modem is " << m->device() << ", linked at "
              << o_.caller_modem << "; dial " << o_.sim.bbs_number << " from a terminal program\n";
    caller_ = std::move(m);
    return true;
  }

  bool MakeTelnetCaller() {
    std::string error;
    int fd = ListenTelnet(o_.telnet_port, nullptr, &error);
    if (fd < 0) return Fail(error);
    auto t = std::make_unique<TelnetCaller>(*clock_, fd, o_.charset.value_or(Charset::kCp437));
    std::cerr << "doordrv: waiting for a telnet caller on 127.0.0.1:" << o_.telnet_port << "\n";
    while (!t->WaitForClient(kIdleMs, &error)) {
      if (Stopped("a telnet caller")) return false;
      if (error != kNoTelnetCaller) return Fail(error);
    }
    caller_ = std::move(t);
    return true;
  }

  bool MakeWebCaller() {
    if (o_.charset == Charset::kCp437)
      return Fail("--web: the page is a UTF-8 terminal (--charset utf8 or none)");
    const std::string root = o_.web_root.empty() ? DefaultWebRoot() : Absolute(cwd_, o_.web_root);
    if (root.empty()) return Fail("--web: where this program is cannot be read; give --web-root");
    std::string error;
    auto w = std::make_unique<WebCaller>(*clock_, root, kDescriptorsAfterTheCaller);
    if (!w->Listen(o_.web_host, o_.web_port, nullptr, &error)) return Fail(error);
    std::cerr << "doordrv: the caller's page is at http://" << o_.web_host << ":" << o_.web_port
              << "/ (waiting for a browser)" << std::endl;
    while (!w->WaitForBrowser(kWatchMs, &error)) {
      if (Stopped("a browser")) return false;
      if (error != kNoBrowser) return Fail(error);
    }
    std::cerr << "doordrv: a browser is the caller" << std::endl;
    caller_ = std::move(w);
    return true;
  }

  bool MakeTerminalCaller() {
    auto t = std::make_unique<TerminalCaller>(*clock_, 0, 1, o_.charset.value_or(LocaleCharset()));
    terminal_ = t.get();
    caller_ = std::move(t);
    if (o_.door_output.empty()) {
      o_.door_output = Absolute(node_, kSysopScreenFile);
      std::cerr << "doordrv: you are the caller; the sysop's screen goes to " << o_.door_output
                << "\r\ndoordrv: Ctrl-] puts the phone down\r\n";
    }
    return true;
  }

  bool MakeLine() {
    if (o_.line != Options::LineKind::kSim) {
      // The serial line escapes the modem's bytes in what it logs.
      o_.serial.log = [](std::string_view text) { std::cerr << "doordrv: " << text << "\n"; };
      std::string error;
      line_ = SerialLine::Create(o_.serial, &error);
      return line_ || Fail("the line cannot be used: " + error);
    }
    auto sim = std::make_unique<SimLine>(*clock_, *caller_, o_.sim);
    if (o_.sim.caller_dials && !AwaitCall(*sim)) return false;
    line_ = std::move(sim);
    return true;
  }

  // The host passes a connected call to the door: the door starts once the
  // caller's modem has dialled in.  A stop meanwhile ends the run.
  bool AwaitCall(SimLine& sim) {
    while (!sim.AwaitCall(kIdleMs)) {
      if (int s = held_->Take()) {
        sim.Finish();
        std::cerr << "doordrv: stopped (signal " << s << ") before a call came in\n";
        end_code_ = 128 + s;
        return false;
      }
    }
    std::cerr << "doordrv: the caller is connected; the door starts\n";
    return true;
  }

  // Starts the door and serves its run; true once the door has run and
  // ended, its exit code in end_code_.
  bool ServeTheDoor() {
    // What stops the door is set up before it starts: a door doordrv could
    // not stop is never started.
    std::optional<ChildStopper> stopper;
    try {
      stopper.emplace(o_.stop, [](std::string_view text) { std::cerr << text << "\r\n"; });
    } catch (const std::system_error& e) {
      line_->Finish();
      return Fail(std::string("cannot set up the door's stop handling (") + e.what() +
                  "); the door is not started");
    }
    std::string error;
    hold_.fd = ListenForDoor(kSocketName, &error);
    if (hold_.fd < 0) return Fail(error);
    if (terminal_ && !terminal_->Start(&error)) return Fail(error);

    // The door inherits the processor set at its start.
    if (!o_.any_cpu) cpu_ = KeepOnCurrentCpu(&cpu_why_);
    result_before_ = Stamp(kDoorResultFile);
    pid_t pid = StartDoor(o_.door, o_.door_output, &error);
    if (pid < 0) {
      line_->Finish();
      return Fail(error);
    }

    // From here a stop from outside is passed on to the door (one held
    // meanwhile among them), and the door is reaped through the stopper only.
    stopper->Watch(pid);
    held_.reset();
    KeyTimes key_times = OpenKeyTimes();
    Driver driver(*line_, o_.driver, std::cerr);
    end_code_ = ServeUntilTheDoorEnds(pid, *stopper, driver);
    // The stop signals are held again for what follows the door.
    held_.emplace();
    line_->Finish();
    if (o_.stats) Report(driver);
    return true;
  }

  // A file's identity and time, to tell whether the door wrote it anew.
  struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime{};
    bool operator==(const FileStamp& o) const {
      return exists == o.exists && dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec &&
             mtime.tv_nsec == o.mtime.tv_nsec;
    }
  };
  static FileStamp Stamp(const char* name) {
    struct stat st;
    if (stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return FileStamp{true, st.st_dev, st.st_ino, st.st_mtim};
  }

  // --on-end: the sysop's command, told how the run ended.  The door's
  // socket is gone by then; the node stays claimed until the command ends.
  void RunOnEnd() {
    close(hold_.fd);
    unlink(kSocketName);
    hold_.fd = -1;
    const FileStamp after = Stamp(kDoorResultFile);
    const bool fresh = after.exists && !(after == result_before_);
    Environment result;
    if (fresh) {
      char text[4096];
      const int fd = open(kDoorResultFile, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      const ssize_t n = fd >= 0 ? read(fd, text, sizeof text) : -1;
      if (fd >= 0) close(fd);
      if (n > 0) result = ParseResultFile(std::string(text, static_cast<std::size_t>(n)));
    }
    const HookPlan plan{CommandWords(o_.on_end), o_.on_end_ms};
    const HookEnd end = RunHook(plan, OutcomeEnvironment(result, fresh, end_code_, node_),
                                [this] { return held_->Take(); });
    if (!end.error.empty()) {
      std::cerr << "doordrv: the --on-end command cannot be started: " << end.error << "\n";
    } else if (end.stopped_by) {
      std::cerr << "doordrv: stopped by " << SignalName(end.stopped_by)
                << " while the --on-end command ran; it was ended\n";
      end_code_ = 128 + end.stopped_by;
    } else if (end.overran) {
      std::cerr << "doordrv: the --on-end command ran longer than " << o_.on_end_ms
                << " ms; it was ended\n";
    } else if (end.code != 0) {
      std::cerr << "doordrv: the --on-end command ended with " << end.code << "\n";
    }
  }

  using KeyTimes = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

  // --key-times: the monotonic time of each key the driver hands over.
  KeyTimes OpenKeyTimes() {
    KeyTimes f(nullptr, std::fclose);
    if (o_.key_times.empty()) return f;
    f.reset(std::fopen(Absolute(cwd_, o_.key_times).c_str(), "w"));
    if (!f) {
      std::cerr << "doordrv: cannot write " << o_.key_times << "\n";
      return f;
    }
    o_.driver.key_answered = [file = f.get()] {
      timespec ts{};
      clock_gettime(CLOCK_MONOTONIC, &ts);
      std::fprintf(file, "%lld\n",
                   static_cast<long long>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000);
      std::fflush(file);
    };
    return f;
  }

  // Waits for the door's connection and serves it; the door's exit code.
  int ServeUntilTheDoorEnds(pid_t pid, ChildStopper& stopper, Driver& driver) {
    int conn = -1;
    while (conn < 0) {
      std::string refused;
      conn = AcceptDoor(hold_.fd, pid, idle_ms_, &refused);
      if (!refused.empty()) std::cerr << "doordrv: " << refused << "\n";
      if (conn >= 0) break;
      line_->Idle();
      const int code = stopper.Reap(false);
      if (code >= 0) return code;  // the door ended without asking for its driver
    }
    // Served, the door's link is the only one: a second connection is
    // closed at once, and the serve ends with the door even when the
    // door's link outlives it (held open by a process the door left).
    const ServeWatch watch{kWatchMs, [&] {
                             RefuseOthers();
                             return stopper.Reap(false) < 0;
                           }};
    ServeResult served = ServeConnection(conn, driver, *line_, idle_ms_, &watch);
    close(conn);
    if (!served.error.empty()) std::cerr << "doordrv: " << served.error << "\n";
    if (served.watch_ended)
      std::cerr << "doordrv: the door ended with its link still open (held by a process it "
                   "left); the link is closed\n";
    return AwaitTheDoorsEnd(stopper);
  }

  // The door may run on after its link is closed (its last words to its
  // own screen); no connection is served meanwhile.
  int AwaitTheDoorsEnd(ChildStopper& stopper) {
    for (;;) {
      RefuseOthers();
      const int code = stopper.Reap(false);
      if (code >= 0) return code;
      pollfd p{hold_.fd, POLLIN, 0};
      poll(&p, 1, kIdleMs);
    }
  }

  void RefuseOthers() {
    std::string refused;
    if (RefuseConnections(hold_.fd, &refused) > 0) std::cerr << "doordrv: " << refused << "\n";
  }

  // --stats: the processor, the driver calls and the CPU time of the run.
  void Report(const Driver& driver) {
    if (cpu_ >= 0)
      std::cerr << "doordrv: doordrv and the door kept on processor " << cpu_ << "\n";
    else if (!o_.any_cpu)
      std::cerr << "doordrv: not kept on one processor (" << cpu_why_ << ")\n";
    std::cerr << "doordrv: driver calls:" << driver.CallCounts() << "\n";
    std::cerr << "doordrv: driver calls in words: " << driver.CallsInWords() << "\n";
    // CPU seconds of doordrv itself and of the door it waited for.
    rusage self{}, door{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &door);
    auto secs = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    std::fprintf(
        stderr, "doordrv: CPU s: doordrv user %.2f system %.2f, door user %.2f system %.2f\n",
        secs(self.ru_utime), secs(self.ru_stime), secs(door.ru_utime), secs(door.ru_stime));
  }

  Options o_;
  std::optional<HeldSignals> held_;
  int end_code_ = -1;
  std::string cwd_;
  std::string node_;
  NodeHold hold_;
  std::unique_ptr<SteadyClock> clock_;
  int idle_ms_ = kIdleMs;
  std::unique_ptr<Caller> caller_;
  TerminalCaller* terminal_ = nullptr;
  std::unique_ptr<Line> line_;
  FileStamp result_before_;
  int cpu_ = -1;
  std::string cpu_why_;
};

int Run(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  const bool parsed = ParseOptions(args, &o, &error);
  if (o.help) return Help();
  if (!parsed) {
    std::cerr << "doordrv: " << error << "\n(doordrv --help lists the options)\n";
    return 2;
  }
  if (o.version) {
    std::cout << "doordrv " TORNIQ_VERSION_TEXT "\n";
    return 0;
  }
  // A resource doordrv cannot have ends the run with a line, and unwinding
  // releases the node's claim and the socket.
  try {
    return DriverRun(std::move(o)).Go();
  } catch (const std::exception& e) {
    std::cerr << "doordrv: " << e.what() << "\n";
    return 2;
  }
}

}  // namespace
}  // namespace torniq::doordrv

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return torniq::doordrv::Run(args);
}
