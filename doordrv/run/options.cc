/*
 * Turns doordrv's command line into an Options value, and builds the usage text from the same
 * table that drives the parse. ParseOptions looks each argument up in kRows and calls the row's
 * apply function, which checks the value and stores it in Options or writes the error message.
 * What follows -- becomes the door's command. CheckTogether then runs on the finished result,
 * because the options it compares may come in either order. Options are applied as they are read,
 * so a later one overwrites an earlier one that sets the same field.
 */
#include "doordrv/run/options.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>

namespace torniq::doordrv {

namespace {

// One option as the parser reads it: its name, and its value when it takes one.
struct Arg {
  // References, not copies: the strings belong to ParseOptions' argument list or to its static
  // empty string, and an Arg lives only for the one apply call.
  const std::string& name;
  const std::string& value;
  std::string* error;
};

// The whole string must be a decimal number: "12x" stops at the x and is refused, as are an empty
// string, a leading blank or +, and a number too large for int64_t. "-5" parses but fails the last
// test. *v may have been written even when the result is false, so callers use it only after true.
bool Int(const std::string& s, int64_t* v) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && *v >= 0;
}

bool Number(const Arg& a, int64_t* out) {
  if (Int(a.value, out)) return true;
  *a.error = a.name + " needs a whole number of 0 or more, not \"" + a.value + "\"";
  return false;
}

bool Number(const Arg& a, int* out) {
  // Being an int64_t, n selects the overload above, so this is not a call to itself.
  int64_t n = 0;
  if (!Number(a, &n)) return false;
  *out = static_cast<int>(n);
  return true;
}

// The value stays text, so leading zeros survive and its length is not bound by an integer's
// range. An empty value is refused.
bool Digits(const Arg& a) {
  bool all = !a.value.empty();
  for (char c : a.value)
    if (c < '0' || c > '9') all = false;
  if (!all) *a.error = a.name + " needs digits, not \"" + a.value + "\"";
  return all;
}

// A value that must be one of a few words: its index in `words`, or false
// with "NAME is A or B, not ...".
bool Word(const Arg& a, std::initializer_list<const char*> words, std::size_t* index) {
  std::size_t i = 0;
  for (const char* w : words) {
    if (a.value == w) {
      *index = i;
      return true;
    }
    ++i;
  }
  std::string list;
  i = 0;
  for (const char* w : words) {
    // The last word is joined by "or" and those between by commas: three words give "auto, dcd or
    // codes", where i = 1 adds the comma and i = 2, with i + 1 equal to the size, adds the "or".
    if (i > 0) list += i + 1 == words.size() ? " or " : ", ";
    list += w;
    ++i;
  }
  *a.error = a.name + " is " + list + ", not \"" + a.value + "\"";
  return false;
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
  // Replaced by the number without a name lookup; inet_pton takes only dotted addresses, so
  // another host name fails below.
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

using Apply = bool (*)(Options& o, const Arg& a);

// One row per option: what the parser does with it and what the usage
// says of it.  The usage is the rows' texts in order, each section's
// heading before its first row; a row whose text is empty is told in the
// text of the row before it.
struct Row {
  const char* section;  // a heading the usage prints before this row, or nullptr
  const char* name;
  const char* alias;  // another name for it, or nullptr
  // When true, the parser takes the next argument as the value whatever it looks like, even one
  // that starts with a dash.
  bool takes_value;
  const char* usage;
  // Returns false to end the parse, and must then have written *a.error, since ParseOptions adds
  // no message of its own.
  Apply apply;
};

constexpr char kUsageHead[] =
    "usage: doordrv [options] -- DOOR [ARGS...]\n"
    "Serves one run of DOOR as its door driver, on doordrv.sock in the node directory.\n";

// The lambdas capture nothing, so they convert to plain function pointers and the table can be
// constexpr. Many are one expression: an assignment of true gives the result itself, while ",
// true" discards the stored value and reports success. A new option needs only a row here, but its
// place decides where the usage shows it.
constexpr Row kRows[] = {
    {nullptr, "--help", "-h", false,
     "  --help, --version      this text, or the version, on standard output\n",
     [](Options& o, const Arg&) { return o.help = true; }},
    {nullptr, "--version", nullptr, false, "",
     [](Options& o, const Arg&) { return o.version = true; }},
    {nullptr, "-C", nullptr, true,
     "  -C DIR                 the node directory (default: the current directory)\n",
     [](Options& o, const Arg& a) { return o.node_dir = a.value, true; }},
    {nullptr, "--line", nullptr, true,
     "  --line sim|serial      the line: a simulated phone line (default) or a real modem\n",
     [](Options& o, const Arg& a) {
       std::size_t i = 0;
       if (!Word(a, {"sim", "serial"}, &i)) return false;
       o.line = i == 0 ? Options::LineKind::kSim : Options::LineKind::kSerial;
       return true;
     }},
    {nullptr, "--door-output", nullptr, true,
     "  --door-output FILE     the door's screen (its standard output and error) to FILE\n",
     [](Options& o, const Arg& a) { return o.door_output = a.value, true; }},
    {nullptr, "--stats", nullptr, false,
     "  --stats                driver calls per function on standard error at the end\n",
     [](Options& o, const Arg&) { return o.stats = true; }},
    {nullptr, "--key-wait-ms", nullptr, true,
     "  --key-wait-ms N        how long function 4 waits for a key before 'none' (300)\n",
     [](Options& o, const Arg& a) { return Number(a, &o.driver.key_wait_ms); }},
    {nullptr, "--key-times", nullptr, true,
     "  --key-times FILE       the monotonic time (us) of each key function 4 hands over\n",
     [](Options& o, const Arg& a) { return o.key_times = a.value, true; }},
    {nullptr, "--on-end", nullptr, true,
     "  --on-end COMMAND       run COMMAND (its words, no shell) after the door ends, with\n"
     "                         TORNIQ_OUTCOME, TORNIQ_EXIT... in its environment\n",
     [](Options& o, const Arg& a) {
       // Refuses blanks alone, the same spaces and tabs CommandWords splits at, since such a value
       // would leave the hook without a word to run.
       if (a.value.find_first_not_of(" \t") == std::string::npos) {
         *a.error = "--on-end needs a command";
         return false;
       }
       o.on_end = a.value;
       return true;
     }},
    {nullptr, "--on-end-ms", nullptr, true,
     "  --on-end-ms N          how long the --on-end command may run before it is ended\n"
     "                         (30000)\n",
     [](Options& o, const Arg& a) { return Number(a, &o.on_end_ms); }},
    {nullptr, "--any-cpu", nullptr, false,
     "  --any-cpu              let the kernel move doordrv and the door between processors\n"
     "                         (by default both stay on the one doordrv starts on)\n",
     [](Options& o, const Arg&) { return o.any_cpu = true; }},

    {"simulated line:\n", "--script", nullptr, true,
     "  --script FILE          the caller is a script (see docs/doordrv.md); else the terminal\n",
     [](Options& o, const Arg& a) {
       // The kind says who the caller is, and the stored file name lets CheckTogether notice a
       // second caller option, as the kind alone would just be overwritten.
       o.script = a.value;
       o.caller = Options::CallerKind::kScript;
       return true;
     }},
    {nullptr, "--telnet", nullptr, true,
     "  --telnet PORT          the caller is a telnet client on 127.0.0.1:PORT (one caller\n"
     "                         option only)\n",
     [](Options& o, const Arg& a) {
       int64_t n = 0;
       if (!Number(a, &n)) return false;
       // Port 0 has to be refused here, because CheckTogether reads a telnet_port of 0 as "no
       // --telnet given".
       if (n < 1 || n > 65535) {
         *a.error = "--telnet needs a port from 1 to 65535";
         return false;
       }
       o.telnet_port = static_cast<int>(n);
       o.caller = Options::CallerKind::kTelnet;
       return true;
     }},
    {nullptr, "--web", nullptr, true,
     "  --web HOST:PORT        the caller is a browser: a terminal page on a loopback\n"
     "                         address (127.0.0.1:8025), its modem answering by itself\n",
     [](Options& o, const Arg& a) {
       if (!LoopbackAddress(a.value, &o.web_host, &o.web_port, a.error)) return false;
       o.caller = Options::CallerKind::kWeb;
       return true;
     }},
    {nullptr, "--web-root", nullptr, true,
     "  --web-root DIR         where the page's files are (default: ../share/torniq/web\n"
     "                         from the program's folder, or web/ beside it in a build)\n",
     [](Options& o, const Arg& a) { return o.web_root = a.value, true; }},
    {nullptr, "--charset", nullptr, true,
     "  --charset cp437|utf8   what the caller's terminal takes: code page 437 as it is,\n"
     "                         or UTF-8 glyphs (terminal: the locale's; telnet: cp437)\n",
     [](Options& o, const Arg& a) {
       // Has no value until ParseCharset succeeds, so it is read only after that.
       Charset c;
       if (!ParseCharset(a.value, &c)) {
         *a.error = "--charset is cp437 or utf8, not \"" + a.value + "\"";
         return false;
       }
       o.charset = c;
       return true;
     }},
    {nullptr, "--caller-log", nullptr, true,
     "  --caller-log FILE      every byte the caller's screen was sent, raw\n",
     [](Options& o, const Arg& a) { return o.caller_log = a.value, true; }},
    {nullptr, "--caller-modem", nullptr, true,
     "  --caller-modem PATH    the caller is a terminal program on a pseudo-terminal\n"
     "                         linked at PATH: it dials the BBS with its AT commands\n",
     [](Options& o, const Arg& a) {
       // Besides naming the caller, this switches the simulated line to a caller who dials in
       // first; the two settings belong together.
       o.caller_modem = a.value;
       o.caller = Options::CallerKind::kModem;
       o.sim.caller_dials = true;
       return true;
     }},
    {nullptr, "--bbs-number", nullptr, true,
     "  --bbs-number DIGITS    the number the caller's modem dials for the BBS (5550100)\n",
     [](Options& o, const Arg& a) { return Digits(a) && (o.sim.bbs_number = a.value, true); }},
    {nullptr, "--number", nullptr, true,
     "  --number DIGITS        the caller's ten-digit number (6125550142)\n",
     [](Options& o, const Arg& a) {
       if (!Digits(a)) return false;
       // Counted after the digits check, so ten bytes are ten digits here.
       if (a.value.size() != 10) {
         *a.error =
             "--number needs ten digits (area code, exchange, line), not \"" + a.value + "\"";
         return false;
       }
       o.sim.caller_number = a.value;
       return true;
     }},
    {nullptr, "--route", nullptr, true,
     "  --route DIGITS         another number that rings the caller (repeatable)\n",
     [](Options& o, const Arg& a) {
       // Adds to the list instead of replacing it, which makes the option repeatable. push_back
       // returns nothing, so the comma supplies the true that && needs, and a refused value is
       // never added.
       return Digits(a) && (o.sim.extra_numbers.push_back(a.value), true);
     }},
    {nullptr, "--busy", nullptr, true,
     "  --busy DIGITS          a number that answers BUSY (repeatable)\n",
     [](Options& o, const Arg& a) {
       return Digits(a) && (o.sim.busy_numbers.push_back(a.value), true);
     }},
    {nullptr, "--unrouted", nullptr, true,
     "  --unrouted busy|no-answer   what other numbers give (no-answer)\n",
     [](Options& o, const Arg& a) {
       std::size_t i = 0;
       if (!Word(a, {"busy", "no-answer"}, &i)) return false;
       // The index follows the order of the words in the call above, so swapping them would turn
       // the meaning round.
       o.sim.unrouted_busy = i == 0;
       return true;
     }},
    {nullptr, "--rate", nullptr, true,
     "  --rate TEXT            what follows CONNECT when the callback connects (14400)\n",
     [](Options& o, const Arg& a) { return o.sim.rate = a.value, true; }},
    {nullptr, "--answer-after", nullptr, true,
     "  --answer-after N       rings before the caller's modem answers; 0: type ATA (2)\n",
     [](Options& o, const Arg& a) { return Number(a, &o.sim.answer_after_rings); }},
    {nullptr, "--report", nullptr, true,
     "  --report held|lost     the door modem's connect report: held for the door's\n"
     "                         first key poll (default), or sent at once and purged\n",
     [](Options& o, const Arg& a) {
       std::size_t i = 0;
       if (!Word(a, {"held", "lost"}, &i)) return false;
       o.sim.report = i == 0 ? ConnectReport::kHeld : ConnectReport::kLost;
       return true;
     }},
    {nullptr, "--dial-ms", nullptr, true,
     "  --dial-ms --ring-ms --handshake-ms --carrier-wait-ms --guard-ms N\n"
     "                         the line's timing (1500 2000 1500 40000 1000)\n",
     [](Options& o, const Arg& a) { return Number(a, &o.sim.dial_ms); }},
    {nullptr, "--ring-ms", nullptr, true, "",
     [](Options& o, const Arg& a) { return Number(a, &o.sim.ring_ms); }},
    {nullptr, "--handshake-ms", nullptr, true, "",
     [](Options& o, const Arg& a) { return Number(a, &o.sim.handshake_ms); }},
    {nullptr, "--carrier-wait-ms", nullptr, true, "",
     [](Options& o, const Arg& a) { return Number(a, &o.sim.carrier_wait_ms); }},
    {nullptr, "--guard-ms", nullptr, true, "",
     [](Options& o, const Arg& a) { return Number(a, &o.sim.guard_ms); }},
    {nullptr, "--fast", nullptr, false,
     "  --fast                 dial 300, ring 500, handshake 300 ms\n",
     [](Options& o, const Arg&) {
       // Sets the same fields as --dial-ms, --ring-ms and --handshake-ms, so order counts: "--fast
       // --ring-ms 800" rings at 800 ms, while "--ring-ms 800 --fast" rings at 500. The carrier
       // wait and the guard time are left alone.
       o.sim.dial_ms = 300;
       o.sim.ring_ms = 500;
       o.sim.handshake_ms = 300;
       return true;
     }},

    {"serial line:\n", "--device", nullptr, true,
     "  --device PATH          the modem's port, such as /dev/ttyS0 (needed)\n",
     [](Options& o, const Arg& a) { return o.serial.device = a.value, true; }},
    {nullptr, "--lock-dir", nullptr, true,
     "  --lock-dir DIR         where the UUCP lock file goes (/var/lock)\n",
     [](Options& o, const Arg& a) { return o.serial.lock_dir = a.value, true; }},
    {nullptr, "--flow", nullptr, true, "  --flow rtscts|none     hardware flow control (rtscts)\n",
     [](Options& o, const Arg& a) {
       std::size_t i = 0;
       if (!Word(a, {"rtscts", "none"}, &i)) return false;
       o.serial.hardware_flow = i == 0;
       return true;
     }},
    {nullptr, "--carrier", nullptr, true,
     "  --carrier auto|dcd|codes  carrier from DCD, or from the modem's result codes\n"
     "                         (a cable without DCD); auto: DCD where the port has it\n",
     [](Options& o, const Arg& a) {
       using From = SerialOptions::CarrierFrom;
       // Must stand in the same order as the words given to Word below: "dcd" has index 1 and
       // picks kDcd.
       static constexpr From kFrom[] = {From::kAuto, From::kDcd, From::kResultCodes};
       std::size_t i = 0;
       if (!Word(a, {"auto", "dcd", "codes"}, &i)) return false;
       o.serial.carrier = kFrom[i];
       return true;
     }},
    {nullptr, "--hangup-ms", nullptr, true,
     "  --hangup-ms N          how long DTR drops for a hang-up (500)\n",
     [](Options& o, const Arg& a) { return Number(a, &o.serial.hangup_ms); }},

    {"ends from outside (SIGHUP, SIGTERM, SIGINT are passed on to the door):\n", "--stop-grace-ms",
     nullptr, true,
     "  --stop-grace-ms N      then SIGHUP to a door still running after N ms (5000)\n",
     [](Options& o, const Arg& a) { return Number(a, &o.stop.grace_ms); }},
    {nullptr, "--stop-step-ms", nullptr, true,
     "  --stop-step-ms N       then SIGTERM, then SIGKILL, N ms apart (3000)\n",
     [](Options& o, const Arg& a) { return Number(a, &o.stop.step_ms); }},
};

// Names must match in full, so neither a shortened name nor the form --line=sim is found. The
// pointer leads into the static table and stays valid; nullptr means no such option.
const Row* Find(const std::string& name) {
  for (const Row& r : kRows)
    if (name == r.name || (r.alias && name == r.alias)) return &r;
  return nullptr;
}

// What no single option can check: the options taken together.
bool CheckTogether(const Options& o, std::string* error) {
  // One caller on the line: two caller options would leave one silently unused.
  std::vector<std::string> callers;
  // Looks at the stored values, because o.caller holds only the last caller option applied. The
  // list has a fixed order, not the command line's: --web before --telnet still gives "--telnet
  // and --web". With three or more, the message names the first two.
  if (!o.script.empty()) callers.push_back("--script");
  if (o.telnet_port != 0) callers.push_back("--telnet");
  if (!o.web_host.empty()) callers.push_back("--web");
  if (!o.caller_modem.empty()) callers.push_back("--caller-modem");
  if (callers.size() > 1) {
    if (callers[0] == "--script" && callers[1] == "--telnet")
      *error =
          "--script and --telnet conflict: the caller is a script or a telnet client, not both";
    else
      *error = callers[0] + " and " + callers[1] + " conflict: the line has one caller, not both";
    return false;
  }
  // Empty both when -- is missing and when nothing follows it.
  if (o.door.empty()) {
    *error = "no door program given (doordrv [options] -- PROGRAM [ARGS])";
    return false;
  }
  // With 0 rings the caller must type ATA to answer. This cannot be checked in either row, as the
  // other option may come later.
  if (o.caller == Options::CallerKind::kWeb && o.sim.answer_after_rings == 0) {
    *error = "--web: the browser's modem answers by itself (--answer-after 1 or more)";
    return false;
  }
  // Checked after the parse so that --device may stand before or after --line serial. A device
  // given with the simulated line is not refused.
  if (o.line == Options::LineKind::kSerial && o.serial.device.empty()) {
    *error = "--line serial needs --device PATH";
    return false;
  }
  return true;
}

}  // namespace

const std::string& Usage() {
  // Built on the first call and kept, so the returned reference stays valid for later callers.
  static const std::string text = [] {
    std::string s = kUsageHead;
    for (const Row& r : kRows) {
      if (r.section) s += r.section;
      s += r.usage;
    }
    return s;
  }();
  return text;
}

std::vector<std::string> OptionNames() {
  std::vector<std::string> names;
  // Rows without usage text of their own, such as --ring-ms, are listed too; aliases such as -h
  // are not.
  for (const Row& r : kRows) names.push_back(r.name);
  return names;
}

// On false, *error holds the reason and *o keeps the options applied before the failure, so it
// should not be used. On true after --help or --version, CheckTogether has not run and the door
// may be empty.
bool ParseOptions(const std::vector<std::string>& args, Options* o, std::string* error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      // Takes the rest as it stands, so the door's own options, or a second --, are not read as
      // doordrv's. When -- is the last argument the range is empty and CheckTogether reports the
      // missing door.
      o->door.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    const Row* row = Find(a);
    if (!row) {
      // An empty argument has no first character to judge by and falls to the "unknown option"
      // message.
      if (!a.empty() && a[0] != '-') {
        // Most likely the door itself, given without the -- that starts it.
        *error = "\"" + a + "\" is not an option; the door and its arguments follow --: " +
                 "doordrv [options] -- " + a;
      } else {
        *error = "unknown option \"" + a + "\"";
      }
      return false;
    }
    // Static, so that the reference chosen below binds to a lasting string for options without a
    // value.
    static const std::string kNone;
    // Must come before ++i below, which would otherwise step past the end of the list when the
    // last argument lacks its value.
    if (row->takes_value && i + 1 >= args.size()) {
      *error = a + " needs a value";
      return false;
    }
    // Moves i onto the value, and the loop's own step then goes past it: in "--line sim --stats"
    // the next argument looked up is --stats.
    const std::string& value = row->takes_value ? args[++i] : kNone;
    if (!row->apply(*o, Arg{a, value, error})) return false;
    // --help and --version end the parse: nothing after them is read.
    if (o->help || o->version) return true;
  }
  return CheckTogether(*o, error);
}

}  // namespace torniq::doordrv
