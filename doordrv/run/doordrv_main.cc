// doordrv: the door driver stand-in.  Serves one door run on doordrv.sock in
// the node directory over a simulated phone line or a real modem.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "doordrv/callers/caller_log.h"
#include "doordrv/callers/script_caller.h"
#include "doordrv/callers/telnet_caller.h"
#include "doordrv/callers/terminal_caller.h"
#include "doordrv/line/clock.h"
#include "doordrv/line/serial_line.h"
#include "doordrv/line/sim_line.h"
#include "doordrv/link/driver.h"
#include "doordrv/link/link_server.h"
#include "doordrv/run/child_stop.h"
#include "doordrv/run/door_process.h"
#include "doordrv/run/options.h"
#include "platform/clock_rate.h"

namespace torniq::doordrv {
namespace {

constexpr char kSocketName[] = "doordrv.sock";
constexpr int kIdleMs = 50;
// Where the sysop's screen goes when the terminal plays the caller.
constexpr char kSysopScreenFile[] = "sysop-screen.txt";

int Fail(const std::string& message) {
  std::cerr << "doordrv: " << message << "\n";
  return 2;
}

std::string Absolute(const std::string& cwd, const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  return cwd + "/" + path;
}

// Removes the socket file however the run ends.
struct SocketFile {
  int fd_ = -1;
  ~SocketFile() {
    if (fd_ >= 0) {
      close(fd_);
      unlink(kSocketName);
    }
  }
};

int Run(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!ParseOptions(args, &o, &error)) {
    if (o.help_) {
      std::cout << kUsage;
      return 0;
    }
    return Fail(error + "\n(doordrv --help lists the options)");
  }
  if (o.help_) {
    std::cout << kUsage;
    return 0;
  }

  char buf[4096];
  std::string cwd = getcwd(buf, sizeof buf) ? buf : ".";
  o.script_ = Absolute(cwd, o.script_);
  o.caller_log_ = Absolute(cwd, o.caller_log_);
  o.door_output_ = Absolute(cwd, o.door_output_);
  if (o.door_[0].find('/') != std::string::npos) o.door_[0] = Absolute(cwd, o.door_[0]);
  if (!o.node_dir_.empty() && chdir(o.node_dir_.c_str()) != 0)
    return Fail("cannot enter the node directory " + o.node_dir_);
  std::string node = o.node_dir_.empty() ? cwd : o.node_dir_;
  if (access(".", W_OK) != 0) return Fail("cannot write in the node directory " + node);

  // The test clock rate, for the project's end-to-end tests only (the door
  // reads the same setting from the environment doordrv passes on).
  const int rate = TestClockRate(ProcessEnv, &error);
  if (rate == 0) return Fail(error);
  if (rate != 1)
    std::cerr << "doordrv: the clock runs " << rate << " times as fast as real time (a test run)\n";
  SteadyClock clock(rate);
  // The pauses that let the line work while the door is quiet keep their
  // length on the line's clock.
  const int idle_ms = std::max(1, kIdleMs / rate);
  std::unique_ptr<Caller> caller;
  TerminalCaller* terminal = nullptr;
  if (o.line_ == Options::LineKind::kSim) {
    if (o.caller_ == Options::CallerKind::kScript) {
      std::ifstream in(o.script_, std::ios::binary);
      if (!in) return Fail("cannot read the script " + o.script_);
      std::stringstream text;
      text << in.rdbuf();
      std::vector<ScriptStep> steps;
      if (!ParseScript(text.str(), &steps, &error)) return Fail(o.script_ + ": " + error);
      caller = std::make_unique<ScriptCaller>(clock, std::move(steps), std::cerr);
    } else if (o.caller_ == Options::CallerKind::kTelnet) {
      int fd = ListenTelnet(o.telnet_port_, nullptr, &error);
      if (fd < 0) return Fail(error);
      auto t = std::make_unique<TelnetCaller>(clock, fd);
      std::cerr << "doordrv: waiting for a telnet caller on 127.0.0.1:" << o.telnet_port_ << "\n";
      if (!t->WaitForClient(-1, &error)) return Fail(error);
      caller = std::move(t);
    } else {
      auto t = std::make_unique<TerminalCaller>(clock, 0, 1);
      terminal = t.get();
      caller = std::move(t);
      if (o.door_output_.empty()) {
        o.door_output_ = Absolute(node, kSysopScreenFile);
        std::cerr << "doordrv: you are the caller; the sysop's screen goes to " << o.door_output_
                  << "\r\ndoordrv: Ctrl-] puts the phone down\r\n";
      }
    }
    if (!o.caller_log_.empty()) {
      std::FILE* f = std::fopen(o.caller_log_.c_str(), "wb");
      if (!f) return Fail("cannot write the caller log " + o.caller_log_);
      caller = std::make_unique<CallerLogOwner>(std::move(caller), f);
    }
  }

  std::unique_ptr<Line> line;
  if (o.line_ == Options::LineKind::kSim) {
    line = std::make_unique<SimLine>(clock, *caller, o.sim_);
  } else {
    // The serial line escapes the modem's bytes in what it logs.
    o.serial_.log_ = [](std::string_view text) { std::cerr << "doordrv: " << text << "\n"; };
    line = SerialLine::Create(o.serial_, &error);
    if (!line) return Fail("the line cannot be used: " + error);
  }

  SocketFile socket;
  socket.fd_ = ListenForDoor(kSocketName, &error);
  if (socket.fd_ < 0) return Fail(error);
  if (terminal && !terminal->Start(&error)) return Fail(error);

  pid_t pid = StartDoor(o.door_, o.door_output_, &error);
  if (pid < 0) {
    line->Finish();
    return Fail(error);
  }

  // From here a stop from outside is passed on to the door, and the door is
  // reaped through the stopper only.
  ChildStopper stopper(pid, o.stop_, [](std::string_view text) { std::cerr << text << "\r\n"; });
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> key_times(nullptr, std::fclose);
  if (!o.key_times_.empty()) {
    key_times.reset(std::fopen(Absolute(cwd, o.key_times_).c_str(), "w"));
    if (!key_times) std::cerr << "doordrv: cannot write " << o.key_times_ << "\n";
  }
  if (key_times) {
    o.driver_.key_answered_ = [f = key_times.get()] {
      timespec ts{};
      clock_gettime(CLOCK_MONOTONIC, &ts);
      std::fprintf(f, "%lld\n", static_cast<long long>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000);
      std::fflush(f);
    };
  }
  Driver driver(*line, o.driver_, std::cerr);
  int code = -1;
  int conn = -1;
  while (conn < 0) {
    std::string refused;
    conn = AcceptDoor(socket.fd_, idle_ms, &refused);
    if (!refused.empty()) std::cerr << "doordrv: " << refused << "\n";
    if (conn >= 0) break;
    line->Idle();
    code = stopper.Reap(false);
    if (code >= 0) break;  // the door ended without asking for its driver
  }
  if (conn >= 0) {
    ServeResult served = ServeConnection(conn, driver, *line, idle_ms);
    close(conn);
    if (!served.error_.empty()) std::cerr << "doordrv: " << served.error_ << "\n";
    code = stopper.Reap(true);
  }
  line->Finish();
  if (o.stats_) {
    std::cerr << "doordrv: driver calls:";
    for (uint16_t f : {0, 1, 2, 3, 4, 5, 6, 9, 11, 12, 15, 199})
      if (driver.CallCount(f)) std::cerr << " " << f << ":" << driver.CallCount(f);
    std::cerr << "\n";
    // CPU seconds of doordrv itself and of the door it waited for.
    rusage self{}, door{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &door);
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    std::fprintf(
        stderr, "doordrv: CPU s: doordrv user %.2f system %.2f, door user %.2f system %.2f\n",
        secs(self.ru_utime), secs(self.ru_stime), secs(door.ru_utime), secs(door.ru_stime));
  }
  return code;
}

}  // namespace
}  // namespace torniq::doordrv

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return torniq::doordrv::Run(args);
}
