/*
 * Turns the argument list into an Options in one pass from left to right, then checks what can
 * only be judged at the end. The loop and its value-fetching lambdas share one index, so taking a
 * value also moves the loop past it. Values are stored as they are met: a repeated option
 * overwrites the earlier value, while --route and --busy append. The first mistake ends the parse
 * with false and a message, and whatever was stored before it stays in the Options.
 */
#include "doordrv/run/options.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>

namespace torniq::doordrv {

// The figures are literal text, not read from the option structs. The --fast line, for one,
// repeats the 300, 500 and 300 that ParseOptions assigns, so a change there must be made here too.
const char kUsage[] =
    "usage: doordrv [options] -- DOOR [ARGS...]\n"
    "Serves one run of DOOR as its door driver, on doordrv.sock in the node directory.\n"
    "  --help, --version      this text, or the version, on standard output\n"
    "  -C DIR                 the node directory (default: the current directory)\n"
    "  --line sim|serial      the line: a simulated phone line (default) or a real modem\n"
    "  --door-output FILE     the door's screen (its standard output and error) to FILE\n"
    "  --stats                driver calls per function on standard error at the end\n"
    "  --key-wait-ms N        how long function 4 waits for a key before 'none' (300)\n"
    "  --key-times FILE       the monotonic time (us) of each key function 4 hands over\n"
    "  --any-cpu              let the kernel move doordrv and the door between processors\n"
    "                         (by default both stay on the one doordrv starts on)\n"
    "simulated line:\n"
    "  --script FILE          the caller is a script (see docs/doordrv.md); else the terminal\n"
    "  --telnet PORT          the caller is a telnet client on 127.0.0.1:PORT (one caller\n"
    "                         option only)\n"
    "  --web HOST:PORT        the caller is a browser: a terminal page on a loopback\n"
    "                         address (127.0.0.1:8025), its modem answering by itself\n"
    "  --web-root DIR         where the page's files are (default: ../share/torniq/web\n"
    "                         from the program's folder, or web/ beside it in a build)\n"
    "  --charset cp437|utf8   what the caller's terminal takes: code page 437 as it is,\n"
    "                         or UTF-8 glyphs (terminal: the locale's; telnet: cp437)\n"
    "  --caller-log FILE      every byte the caller's screen was sent, raw\n"
    "  --caller-modem PATH    the caller is a terminal program on a pseudo-terminal\n"
    "                         linked at PATH: it dials the BBS with its AT commands\n"
    "  --bbs-number DIGITS    the number the caller's modem dials for the BBS (5550100)\n"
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
    "  --device PATH          the modem's port, such as /dev/ttyS0 (needed)\n"
    "  --lock-dir DIR         where the UUCP lock file goes (/var/lock)\n"
    "  --flow rtscts|none     hardware flow control (rtscts)\n"
    "  --carrier auto|dcd|codes  carrier from DCD, or from the modem's result codes\n"
    "                         (a cable without DCD); auto: DCD where the port has it\n"
    "  --hangup-ms N          how long DTR drops for a hang-up (500)\n"
    "ends from outside (SIGHUP, SIGTERM, SIGINT are passed on to the door):\n"
    "  --stop-grace-ms N      then SIGHUP to a door still running after N ms (5000)\n"
    "  --stop-step-ms N       then SIGTERM, then SIGKILL, N ms apart (3000)\n";

namespace {

// from_chars takes no leading blank or plus sign and stops at the first character that does not
// fit, so the r.ptr test is what refuses "12x". An empty string or a number too large for int64_t
// fails through r.ec and leaves *v alone, but "-1" and "12x" have already written to *v when they
// are refused. Use *v only after true.
bool Int(const std::string& s, int64_t* v) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && *v >= 0;
}

// HOST:PORT with a loopback host: 127.x.x.x or localhost (127.0.0.1).
bool LoopbackAddress(const std::string& s, std::string* host, int* port, std::string* error) {
  const std::size_t colon = s.rfind(':');
  int64_t n = 0;
  if (colon == std::string::npos || !Int(s.substr(colon + 1), &n) || n < 1 || n > 65535) {
    *error = "--web needs HOST:PORT with a port from 1 to 65535, not \"" + s + "\"";
    return false;
  }
  *host = s.substr(0, colon);
  // inet_pton reads dotted numbers only and looks up no names, so localhost is replaced before the
  // test.
  if (*host == "localhost") *host = "127.0.0.1";
  in_addr addr{};
  if (inet_pton(AF_INET, host->c_str(), &addr) != 1 || (ntohl(addr.s_addr) >> 24) != 127) {
    *error = "--web serves a loopback address only (127.0.0.1), not \"" + s.substr(0, colon) +
             "\": the page carries the caller's password unencrypted";
    return false;
  }
  *port = static_cast<int>(n);
  return true;
}

// The number stays text, so leading zeros and the length survive. The loop alone would accept an
// empty string, hence the first test.
bool Digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// Expects a fresh Options: fields no option touches keep what they held, and the checks after the
// loop read *o rather than args, so a script left from an earlier parse would clash with a new
// --telnet. *error is written only on failure.
bool ParseOptions(const std::vector<std::string>& args, Options* o, std::string* error) {
  std::size_t i = 0;
  // Takes the next argument whatever it looks like, so "-C --help" names a folder called --help
  // and "-C --" swallows the separator. It leaves i on the value, and the loop's own ++i then
  // steps to the next option.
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
      // Everything after the separator goes to the door unread, even a second --. If nothing
      // follows, door is empty and is refused below; break, unlike return, lets those checks run.
      o->door.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (a == "-h" || a == "--help") {
      // Returning true here skips the checks after the loop, so door may be empty on success: look
      // at help and version before using the rest.
      o->help = true;
      return true;
    } else if (a == "--version") {
      o->version = true;
      return true;
    } else if (a == "-C") {
      if (!value(a, &o->node_dir)) return false;
    } else if (a == "--line") {
      if (!value(a, &v)) return false;
      if (v == "sim") {
        o->line = Options::LineKind::kSim;
      } else if (v == "serial") {
        o->line = Options::LineKind::kSerial;
      } else {
        *error = "--line is sim or serial, not \"" + v + "\"";
        return false;
      }
    } else if (a == "--door-output") {
      if (!value(a, &o->door_output)) return false;
    } else if (a == "--stats") {
      o->stats = true;
    } else if (a == "--any-cpu") {
      o->any_cpu = true;
    } else if (a == "--key-wait-ms") {
      if (!number(a, &n)) return false;
      o->driver.key_wait_ms = static_cast<int>(n);
    } else if (a == "--key-times") {
      if (!value(a, &o->key_times)) return false;
    } else if (a == "--script") {
      if (!value(a, &o->script)) return false;
      o->caller = Options::CallerKind::kScript;
    } else if (a == "--telnet") {
      if (!number(a, &n)) return false;
      // Refusing 0 also keeps telnet_port != 0 usable below as the sign that --telnet was given.
      if (n < 1 || n > 65535) {
        *error = "--telnet needs a port from 1 to 65535";
        return false;
      }
      o->telnet_port = static_cast<int>(n);
      o->caller = Options::CallerKind::kTelnet;
    } else if (a == "--web") {
      if (!value(a, &v) || !LoopbackAddress(v, &o->web_host, &o->web_port, error)) return false;
      o->caller = Options::CallerKind::kWeb;
    } else if (a == "--web-root") {
      if (!value(a, &o->web_root)) return false;
    } else if (a == "--charset") {
      Charset c;
      if (!value(a, &v)) return false;
      if (!ParseCharset(v, &c)) {
        *error = "--charset is cp437 or utf8, not \"" + v + "\"";
        return false;
      }
      o->charset = c;
    } else if (a == "--caller-modem") {
      if (!value(a, &o->caller_modem)) return false;
      o->caller = Options::CallerKind::kModem;
      o->sim.caller_dials = true;
    } else if (a == "--bbs-number") {
      if (!digits(a, &o->sim.bbs_number)) return false;
    } else if (a == "--caller-log") {
      if (!value(a, &o->caller_log)) return false;
    } else if (a == "--number") {
      if (!digits(a, &v)) return false;
      if (v.size() != 10) {
        *error = "--number needs ten digits (area code, exchange, line), not \"" + v + "\"";
        return false;
      }
      o->sim.caller_number = v;
    } else if (a == "--route") {
      if (!digits(a, &v)) return false;
      o->sim.extra_numbers.push_back(v);
    } else if (a == "--busy") {
      if (!digits(a, &v)) return false;
      o->sim.busy_numbers.push_back(v);
    } else if (a == "--unrouted") {
      if (!value(a, &v)) return false;
      // With both words checked here, the single comparison below is enough: anything other than
      // busy must be no-answer. --report and --flow work the same way.
      if (v != "busy" && v != "no-answer") {
        *error = "--unrouted is busy or no-answer, not \"" + v + "\"";
        return false;
      }
      o->sim.unrouted_busy = v == "busy";
    } else if (a == "--rate") {
      if (!value(a, &o->sim.rate)) return false;
    } else if (a == "--answer-after") {
      if (!number(a, &n)) return false;
      o->sim.answer_after_rings = static_cast<int>(n);
    } else if (a == "--report") {
      if (!value(a, &v)) return false;
      if (v != "held" && v != "lost") {
        *error = "--report is held or lost, not \"" + v + "\"";
        return false;
      }
      o->sim.report = v == "held" ? ConnectReport::kHeld : ConnectReport::kLost;
    } else if (a == "--dial-ms") {
      if (!number(a, &o->sim.dial_ms)) return false;
    } else if (a == "--ring-ms") {
      if (!number(a, &o->sim.ring_ms)) return false;
    } else if (a == "--handshake-ms") {
      if (!number(a, &o->sim.handshake_ms)) return false;
    } else if (a == "--carrier-wait-ms") {
      if (!number(a, &o->sim.carrier_wait_ms)) return false;
    } else if (a == "--guard-ms") {
      if (!number(a, &o->sim.guard_ms)) return false;
    } else if (a == "--fast") {
      // Position matters, since these are plain assignments: "--fast --ring-ms 900" leaves ring_ms
      // at 900 and "--ring-ms 900 --fast" leaves it at 500. The carrier wait and the guard time
      // are left alone.
      o->sim.dial_ms = 300;
      o->sim.ring_ms = 500;
      o->sim.handshake_ms = 300;
    } else if (a == "--device") {
      if (!value(a, &o->serial.device)) return false;
    } else if (a == "--lock-dir") {
      if (!value(a, &o->serial.lock_dir)) return false;
    } else if (a == "--flow") {
      if (!value(a, &v)) return false;
      if (v != "rtscts" && v != "none") {
        *error = "--flow is rtscts or none, not \"" + v + "\"";
        return false;
      }
      o->serial.hardware_flow = v == "rtscts";
    } else if (a == "--carrier") {
      if (!value(a, &v)) return false;
      if (v == "auto") {
        o->serial.carrier = SerialOptions::CarrierFrom::kAuto;
      } else if (v == "dcd") {
        o->serial.carrier = SerialOptions::CarrierFrom::kDcd;
      } else if (v == "codes") {
        o->serial.carrier = SerialOptions::CarrierFrom::kResultCodes;
      } else {
        *error = "--carrier is auto, dcd or codes, not \"" + v + "\"";
        return false;
      }
    } else if (a == "--hangup-ms") {
      if (!number(a, &n)) return false;
      o->serial.hangup_ms = static_cast<int>(n);
    } else if (a == "--stop-grace-ms") {
      if (!number(a, &o->stop.grace_ms)) return false;
    } else if (a == "--stop-step-ms") {
      if (!number(a, &o->stop.step_ms)) return false;
    } else if (!a.empty() && a[0] != '-') {
      // Most likely the door itself, given without the -- that starts it.
      *error = "\"" + a + "\" is not an option; the door and its arguments follow --: doordrv " +
               "[options] -- " + a;
      return false;
    } else {
      *error = "unknown option \"" + a + "\"";
      // An empty argument ends up here too: the !a.empty() test above guards a[0] and keeps it out
      // of the advice about the door.
      return false;
    }
  }
  // One caller on the line: two caller options would leave one silently unused.
  std::vector<std::string> callers;
  // The names are pushed in this fixed order, not the order typed, so "--telnet 2323 --script
  // s.txt" and its reverse give one message. An option given twice counts once, and its last value
  // stands.
  if (!o->script.empty()) callers.push_back("--script");
  if (o->telnet_port != 0) callers.push_back("--telnet");
  if (!o->web_host.empty()) callers.push_back("--web");
  if (!o->caller_modem.empty()) callers.push_back("--caller-modem");
  if (callers.size() > 1) {
    if (callers[0] == "--script" && callers[1] == "--telnet")
      *error =
          "--script and --telnet conflict: the caller is a script or a telnet client, not both";
    else
      *error = callers[0] + " and " + callers[1] + " conflict: the line has one caller, not both";
    return false;
  }
  if (o->door.empty()) {
    *error = "no door program given (doordrv [options] -- PROGRAM [ARGS])";
    return false;
  }
  // Checked here, not in the loop, since --web and --answer-after may come in either order; 0
  // would wait for someone to type ATA.
  if (o->caller == Options::CallerKind::kWeb && o->sim.answer_after_rings == 0) {
    *error = "--web: the browser's modem answers by itself (--answer-after 1 or more)";
    return false;
  }
  // --device may stand before or after --line serial, so this too waits for the end. --device
  // alone does not choose the serial line.
  if (o->line == Options::LineKind::kSerial && o->serial.device.empty()) {
    *error = "--line serial needs --device PATH";
    return false;
  }
  return true;
}

}  // namespace torniq::doordrv
