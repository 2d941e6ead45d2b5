// doordrv's command line.
#pragma once

#include <string>
#include <vector>

#include "doordrv/line/serial_line.h"
#include "doordrv/line/sim_line.h"
#include "doordrv/link/driver.h"
#include "doordrv/run/child_stop.h"

namespace torniq::doordrv {

struct Options {
  std::string node_dir;  // -C; empty: the current directory
  enum class LineKind { kSim, kSerial } line = LineKind::kSim;
  enum class CallerKind { kTerminal, kScript, kTelnet, kModem } caller = CallerKind::kTerminal;
  int telnet_port = 0;       // --telnet: 127.0.0.1 only
  StopPlan stop;             // --stop-grace-ms, --stop-step-ms
  std::string script;        // --script
  std::string caller_modem;  // --caller-modem: where the pseudo-terminal is linked
  std::string caller_log;    // --caller-log
  std::string door_output;   // --door-output
  bool stats = false;        // --stats
  SimOptions sim;
  SerialOptions serial;
  DriverOptions driver;
  std::vector<std::string> door;  // after --
  bool help = false;
};

// False with a message for anything malformed or missing.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error);

extern const char kUsage[];

}  // namespace torniq::doordrv
