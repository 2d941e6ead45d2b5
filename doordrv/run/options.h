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
  std::string node_dir_;  // -C; empty: the current directory
  enum class LineKind { kSim, kSerial } line_ = LineKind::kSim;
  enum class CallerKind { kTerminal, kScript, kTelnet } caller_ = CallerKind::kTerminal;
  int telnet_port_ = 0;      // --telnet: 127.0.0.1 only
  StopPlan stop_;            // --stop-grace-ms, --stop-step-ms
  std::string script_;       // --script
  std::string caller_log_;   // --caller-log
  std::string door_output_;  // --door-output
  bool stats_ = false;       // --stats
  std::string key_times_;    // --key-times
  SimOptions sim_;
  SerialOptions serial_;
  DriverOptions driver_;
  std::vector<std::string> door_;  // after --
  bool help_ = false;
};

// False with a message for anything malformed or missing.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error);

extern const char kUsage[];

}  // namespace torniq::doordrv
