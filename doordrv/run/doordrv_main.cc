// doordrv: the door driver stand-in.  Serves one door run on doordrv.sock in
// the node directory over a simulated phone line or a real modem.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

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

// The usage, with the page's folder this program would serve.
int Help() {
  std::cout << kUsage << "the --web-root default here: " << DefaultWebRoot() << "\n";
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

int Run(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!ParseOptions(args, &o, &error)) {
    if (o.help) return Help();
    return Fail(error + "\n(doordrv --help lists the options)");
  }
  if (o.help) return Help();
  if (o.version) {
    std::cout << "doordrv " TORNIQ_VERSION "\n";
    return 0;
  }

  char buf[4096];
  std::string cwd = getcwd(buf, sizeof buf) ? buf : ".";
  o.script = Absolute(cwd, o.script);
  o.caller_log = Absolute(cwd, o.caller_log);
  o.caller_modem = Absolute(cwd, o.caller_modem);
  o.door_output = Absolute(cwd, o.door_output);
  if (o.door[0].find('/') != std::string::npos) o.door[0] = Absolute(cwd, o.door[0]);
  if (!o.node_dir.empty() && chdir(o.node_dir.c_str()) != 0)
    return Fail("cannot enter the node directory " + o.node_dir);
  std::string node = o.node_dir.empty() ? cwd : o.node_dir;
  if (access(".", W_OK) != 0) return Fail("cannot write in the node directory " + node);

  // The node is claimed before anything else is set up, so a second run on
  // it ends at once, before it waits for a caller or touches the socket.
  NodeHold hold;
  bool busy = false;
  hold.lock_fd = ClaimNode(kLockName, &busy, &error);
  if (hold.lock_fd < 0) return Fail(error);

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
  if (o.line == Options::LineKind::kSim) {
    if (o.caller == Options::CallerKind::kScript) {
      std::ifstream in(o.script, std::ios::binary);
      if (!in) return Fail("cannot read the script " + o.script);
      std::stringstream text;
      text << in.rdbuf();
      std::vector<ScriptStep> steps;
      if (!ParseScript(text.str(), &steps, &error)) return Fail(o.script + ": " + error);
      caller = std::make_unique<ScriptCaller>(clock, std::move(steps), std::cerr);
    } else if (o.caller == Options::CallerKind::kModem) {
      auto m = PtyCaller::Create(clock, o.caller_modem, &error);
      if (!m) return Fail(error);
      std::cerr << "doordrv: the caller's modem is " << m->device() << ", linked at "
                << o.caller_modem << "; dial " << o.sim.bbs_number << " from a terminal program\n";
      caller = std::move(m);
    } else if (o.caller == Options::CallerKind::kTelnet) {
      int fd = ListenTelnet(o.telnet_port, nullptr, &error);
      if (fd < 0) return Fail(error);
      auto t = std::make_unique<TelnetCaller>(clock, fd, o.charset.value_or(Charset::kCp437));
      std::cerr << "doordrv: waiting for a telnet caller on 127.0.0.1:" << o.telnet_port << "\n";
      if (!t->WaitForClient(-1, &error)) return Fail(error);
      caller = std::move(t);
    } else if (o.caller == Options::CallerKind::kWeb) {
      if (o.charset == Charset::kCp437)
        return Fail("--web: the page is a UTF-8 terminal (--charset utf8 or none)");
      const std::string root = o.web_root.empty() ? DefaultWebRoot() : Absolute(cwd, o.web_root);
      if (root.empty()) return Fail("--web: where this program is cannot be read; give --web-root");
      auto w = std::make_unique<WebCaller>(clock, root);
      if (!w->Listen(o.web_host, o.web_port, nullptr, &error)) return Fail(error);
      std::cerr << "doordrv: the caller's page is at http://" << o.web_host << ":" << o.web_port
                << "/ (waiting for a browser)" << std::endl;
      if (!w->WaitForBrowser(-1, &error)) return Fail(error);
      std::cerr << "doordrv: a browser is the caller" << std::endl;
      caller = std::move(w);
    } else {
      auto t = std::make_unique<TerminalCaller>(clock, 0, 1, o.charset.value_or(LocaleCharset()));
      terminal = t.get();
      caller = std::move(t);
      if (o.door_output.empty()) {
        o.door_output = Absolute(node, kSysopScreenFile);
        std::cerr << "doordrv: you are the caller; the sysop's screen goes to " << o.door_output
                  << "\r\ndoordrv: Ctrl-] puts the phone down\r\n";
      }
    }
    if (!o.caller_log.empty()) {
      std::FILE* f = std::fopen(o.caller_log.c_str(), "wb");
      if (!f) return Fail("cannot write the caller log " + o.caller_log);
      caller = std::make_unique<CallerLogOwner>(std::move(caller), f);
    }
  }

  std::unique_ptr<Line> line;
  if (o.line == Options::LineKind::kSim) {
    auto sim = std::make_unique<SimLine>(clock, *caller, o.sim);
    if (o.sim.caller_dials) {
      // The host passes a connected call to the door: the door starts once
      // the caller's modem has dialled in.  A stop meanwhile ends the run.
      HeldSignals held;
      while (!sim->AwaitCall(kIdleMs)) {
        if (int s = held.Take()) {
          sim->Finish();
          std::cerr << "doordrv: stopped (signal " << s << ") before a call came in\n";
          return 128 + s;
        }
      }
      std::cerr << "doordrv: the caller is connected; the door starts\n";
    }
    line = std::move(sim);
  } else {
    // The serial line escapes the modem's bytes in what it logs.
    o.serial.log = [](std::string_view text) { std::cerr << "doordrv: " << text << "\n"; };
    line = SerialLine::Create(o.serial, &error);
    if (!line) return Fail("the line cannot be used: " + error);
  }

  hold.fd = ListenForDoor(kSocketName, &error);
  if (hold.fd < 0) return Fail(error);
  if (terminal && !terminal->Start(&error)) return Fail(error);

  // The door inherits the processor set at its start.
  int cpu = -1;
  std::string cpu_why;
  if (!o.any_cpu) cpu = KeepOnCurrentCpu(&cpu_why);
  pid_t pid = StartDoor(o.door, o.door_output, &error);
  if (pid < 0) {
    line->Finish();
    return Fail(error);
  }

  // From here a stop from outside is passed on to the door, and the door is
  // reaped through the stopper only.
  ChildStopper stopper(pid, o.stop, [](std::string_view text) { std::cerr << text << "\r\n"; });
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> key_times(nullptr, std::fclose);
  if (!o.key_times.empty()) {
    key_times.reset(std::fopen(Absolute(cwd, o.key_times).c_str(), "w"));
    if (!key_times) std::cerr << "doordrv: cannot write " << o.key_times << "\n";
  }
  if (key_times) {
    o.driver.key_answered = [f = key_times.get()] {
      timespec ts{};
      clock_gettime(CLOCK_MONOTONIC, &ts);
      std::fprintf(f, "%lld\n", static_cast<long long>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000);
      std::fflush(f);
    };
  }
  Driver driver(*line, o.driver, std::cerr);
  int code = -1;
  int conn = -1;
  while (conn < 0) {
    std::string refused;
    conn = AcceptDoor(hold.fd, pid, idle_ms, &refused);
    if (!refused.empty()) std::cerr << "doordrv: " << refused << "\n";
    if (conn >= 0) break;
    line->Idle();
    code = stopper.Reap(false);
    if (code >= 0) break;  // the door ended without asking for its driver
  }
  if (conn >= 0) {
    ServeResult served = ServeConnection(conn, driver, *line, idle_ms);
    close(conn);
    if (!served.error.empty()) std::cerr << "doordrv: " << served.error << "\n";
    code = stopper.Reap(true);
  }
  line->Finish();
  if (o.stats) {
    if (cpu >= 0)
      std::cerr << "doordrv: doordrv and the door kept on processor " << cpu << "\n";
    else if (!o.any_cpu)
      std::cerr << "doordrv: not kept on one processor (" << cpu_why << ")\n";
    std::cerr << "doordrv: driver calls:" << driver.CallCounts() << "\n";
    std::cerr << "doordrv: driver calls in words: " << driver.CallsInWords() << "\n";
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
