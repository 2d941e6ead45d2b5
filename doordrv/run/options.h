// doordrv's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "doordrv/callers/charset.h"
#include "doordrv/line/serial_line.h"
#include "doordrv/line/sim_line.h"
#include "doordrv/link/driver.h"
#include "doordrv/run/child_stop.h"

namespace torniq::doordrv {

struct Options {
  std::string node_dir;  // -C; empty: the current directory
  enum class LineKind { kSim, kSerial } line = LineKind::kSim;
  enum class CallerKind {
    kTerminal,
    kScript,
    kTelnet,
    kWeb,
    kModem
  } caller = CallerKind::kTerminal;
  int telnet_port = 0;             // --telnet: 127.0.0.1 only
  std::optional<Charset> charset;  // --charset; unset: the caller's own default
  std::string web_host;            // --web HOST:PORT, a loopback address
  int web_port = 0;
  std::string web_root;       // --web-root: the page's files; empty: found from the program's place
  StopPlan stop;              // --stop-grace-ms, --stop-step-ms
  std::string script;         // --script
  std::string caller_modem;   // --caller-modem: where the pseudo-terminal is linked
  std::string caller_log;     // --caller-log
  std::string door_output;    // --door-output
  bool stats = false;         // --stats
  bool any_cpu = false;       // --any-cpu: doordrv and the door not kept on one processor
  std::string key_times;      // --key-times
  std::string on_end;         // --on-end: the sysop's command after the door
  int64_t on_end_ms = 30000;  // --on-end-ms: its bound
  SimOptions sim;
  SerialOptions serial;
  DriverOptions driver;
  std::vector<std::string> door;  // after --
  bool help = false;              // --help: the usage, nothing else is read
  bool version = false;           // --version: the version, nothing else is read
};

// False with a message for anything malformed or missing.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error);

// The usage text --help prints, made from the parser's own table of options.
const std::string& Usage();

// The name of every option the parser takes, in the usage's order (aliases
// left out).
std::vector<std::string> OptionNames();

}  // namespace torniq::doordrv
