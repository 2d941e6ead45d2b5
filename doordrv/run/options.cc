#include "doordrv/run/options.h"

#include <charconv>

namespace torniq::doordrv {

const char kUsage[] =
    "usage: doordrv [options] -- DOOR [ARGS...]\n"
    "Serves one run of DOOR as its door driver, on doordrv.sock in the node directory.\n"
    "  -C DIR                 the node directory (default: the current directory)\n"
    "  --line sim|serial      the line: a simulated phone line (default) or a real modem\n"
    "  --door-output FILE     the door's screen (its standard output and error) to FILE\n"
    "  --stats                driver calls per function on standard error at the end\n"
    "  --key-wait-ms N        how long function 4 waits for a key before 'none' (100)\n"
    "  --key-times FILE       the monotonic time (us) of each key function 4 hands over\n"
    "simulated line:\n"
    "  --script FILE          the caller is a script (see docs/doordrv.md); else the terminal\n"
    "  --telnet PORT          the caller is a telnet client on 127.0.0.1:PORT\n"
    "  --caller-log FILE      every byte the caller's screen was sent, raw\n"
    "  --number DIGITS        the caller's ten-digit number (6125550142)\n"
    "  --route DIGITS         another number that rings the caller (repeatable)\n"
    "  --busy DIGITS          a number that answers BUSY (repeatable)\n"
    "  --unrouted busy|no-answer   what other numbers give (no-answer)\n"
    "  --rate TEXT            what follows CONNECT when the callback connects (14400)\n"
    "  --answer-after N       rings before the caller's modem answers; 0: type ATA (2)\n"
    "  --report held|lost     the door modem's connect report: held for the door's\n"
    "                         first key poll (default), or sent at once and purged\n"
    "  --dial-ms --ring-ms --handshake-ms --carrier-wait-ms --guard-ms N\n"
    "                         the line's timing (1500 2000 1500 40000 1000)\n"
    "  --fast                 dial 300, ring 500, handshake 300 ms\n"
    "serial line:\n"
    "  --device PATH          the modem's port (/dev/ttyS0)\n"
    "  --lock-dir DIR         where the UUCP lock file goes (/var/lock)\n"
    "  --flow rtscts|none     hardware flow control (rtscts)\n"
    "  --carrier auto|dcd|codes  carrier from DCD, or from the modem's result codes\n"
    "                         (a cable without DCD); auto: DCD where the port has it\n"
    "  --hangup-ms N          how long DTR drops for a hang-up (500)\n"
    "ends from outside (SIGHUP, SIGTERM, SIGINT are passed on to the door):\n"
    "  --stop-grace-ms N      then SIGHUP to a door still running after N ms (5000)\n"
    "  --stop-step-ms N       then SIGTERM, then SIGKILL, N ms apart (3000)\n";

namespace {

bool Int(const std::string& s, int64_t* v) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && *v >= 0;
}

bool Digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options* o, std::string* error) {
  std::size_t i = 0;
  auto value = [&](const std::string& name, std::string* out) {
    if (i + 1 >= args.size()) {
      *error = name + " needs a value";
      return false;
    }
    *out = args[++i];
    return true;
  };
  auto number = [&](const std::string& name, int64_t* out) {
    std::string v;
    if (!value(name, &v)) return false;
    if (!Int(v, out)) {
      *error = name + " needs a whole number of 0 or more, not \"" + v + "\"";
      return false;
    }
    return true;
  };
  auto digits = [&](const std::string& name, std::string* out) {
    if (!value(name, out)) return false;
    if (!Digits(*out)) {
      *error = name + " needs digits, not \"" + *out + "\"";
      return false;
    }
    return true;
  };
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string v;
    int64_t n = 0;
    if (a == "--") {
      o->door_.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (a == "-h" || a == "--help") {
      o->help_ = true;
      return true;
    } else if (a == "-C") {
      if (!value(a, &o->node_dir_)) return false;
    } else if (a == "--line") {
      if (!value(a, &v)) return false;
      if (v == "sim") {
        o->line_ = Options::LineKind::kSim;
      } else if (v == "serial") {
        o->line_ = Options::LineKind::kSerial;
      } else {
        *error = "--line is sim or serial, not \"" + v + "\"";
        return false;
      }
    } else if (a == "--door-output") {
      if (!value(a, &o->door_output_)) return false;
    } else if (a == "--stats") {
      o->stats_ = true;
    } else if (a == "--key-wait-ms") {
      if (!number(a, &n)) return false;
      o->driver_.key_wait_ms_ = static_cast<int>(n);
    } else if (a == "--key-times") {
      if (!value(a, &o->key_times_)) return false;
    } else if (a == "--script") {
      if (!value(a, &o->script_)) return false;
      o->caller_ = Options::CallerKind::kScript;
    } else if (a == "--telnet") {
      if (!number(a, &n)) return false;
      if (n < 1 || n > 65535) {
        *error = "--telnet needs a port from 1 to 65535";
        return false;
      }
      o->telnet_port_ = static_cast<int>(n);
      o->caller_ = Options::CallerKind::kTelnet;
    } else if (a == "--caller-log") {
      if (!value(a, &o->caller_log_)) return false;
    } else if (a == "--number") {
      if (!digits(a, &v)) return false;
      if (v.size() != 10) {
        *error = "--number needs ten digits (area code, exchange, line), not \"" + v + "\"";
        return false;
      }
      o->sim_.caller_number_ = v;
    } else if (a == "--route") {
      if (!digits(a, &v)) return false;
      o->sim_.extra_numbers_.push_back(v);
    } else if (a == "--busy") {
      if (!digits(a, &v)) return false;
      o->sim_.busy_numbers_.push_back(v);
    } else if (a == "--unrouted") {
      if (!value(a, &v)) return false;
      if (v != "busy" && v != "no-answer") {
        *error = "--unrouted is busy or no-answer, not \"" + v + "\"";
        return false;
      }
      o->sim_.unrouted_busy_ = v == "busy";
    } else if (a == "--rate") {
      if (!value(a, &o->sim_.rate_)) return false;
    } else if (a == "--answer-after") {
      if (!number(a, &n)) return false;
      o->sim_.answer_after_rings_ = static_cast<int>(n);
    } else if (a == "--report") {
      if (!value(a, &v)) return false;
      if (v != "held" && v != "lost") {
        *error = "--report is held or lost, not \"" + v + "\"";
        return false;
      }
      o->sim_.report_ = v == "held" ? ConnectReport::kHeld : ConnectReport::kLost;
    } else if (a == "--dial-ms") {
      if (!number(a, &o->sim_.dial_ms_)) return false;
    } else if (a == "--ring-ms") {
      if (!number(a, &o->sim_.ring_ms_)) return false;
    } else if (a == "--handshake-ms") {
      if (!number(a, &o->sim_.handshake_ms_)) return false;
    } else if (a == "--carrier-wait-ms") {
      if (!number(a, &o->sim_.carrier_wait_ms_)) return false;
    } else if (a == "--guard-ms") {
      if (!number(a, &o->sim_.guard_ms_)) return false;
    } else if (a == "--fast") {
      o->sim_.dial_ms_ = 300;
      o->sim_.ring_ms_ = 500;
      o->sim_.handshake_ms_ = 300;
    } else if (a == "--device") {
      if (!value(a, &o->serial_.device_)) return false;
    } else if (a == "--lock-dir") {
      if (!value(a, &o->serial_.lock_dir_)) return false;
    } else if (a == "--flow") {
      if (!value(a, &v)) return false;
      if (v != "rtscts" && v != "none") {
        *error = "--flow is rtscts or none, not \"" + v + "\"";
        return false;
      }
      o->serial_.hardware_flow_ = v == "rtscts";
    } else if (a == "--carrier") {
      if (!value(a, &v)) return false;
      if (v == "auto") {
        o->serial_.carrier_ = SerialOptions::CarrierFrom::kAuto;
      } else if (v == "dcd") {
        o->serial_.carrier_ = SerialOptions::CarrierFrom::kDcd;
      } else if (v == "codes") {
        o->serial_.carrier_ = SerialOptions::CarrierFrom::kResultCodes;
      } else {
        *error = "--carrier is auto, dcd or codes, not \"" + v + "\"";
        return false;
      }
    } else if (a == "--hangup-ms") {
      if (!number(a, &n)) return false;
      o->serial_.hangup_ms_ = static_cast<int>(n);
    } else if (a == "--stop-grace-ms") {
      if (!number(a, &o->stop_.grace_ms_)) return false;
    } else if (a == "--stop-step-ms") {
      if (!number(a, &o->stop_.step_ms_)) return false;
    } else {
      *error = "unknown option \"" + a + "\"";
      return false;
    }
  }
  if (o->door_.empty()) {
    *error = "no door program given (doordrv [options] -- PROGRAM [ARGS])";
    return false;
  }
  if (o->line_ == Options::LineKind::kSerial && o->serial_.device_.empty()) {
    *error = "--line serial needs --device PATH";
    return false;
  }
  return true;
}

}  // namespace torniq::doordrv
