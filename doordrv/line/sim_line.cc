#include "doordrv/line/sim_line.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>

namespace torniq::doordrv {

namespace {

constexpr const char* kCallerRoute = "caller";
constexpr const char* kBusyRoute = "busy";
constexpr const char* kNoRoute = "none";
constexpr std::size_t kCommandMax = 255;
constexpr std::size_t kToDoorMax = 64 * 1024;

// The modem's own lines on the caller's screen.
constexpr const char* kRingLine = "\r\nRING\r\n";
constexpr const char* kNoCarrierLine = "\r\nNO CARRIER\r\n";

// The numeric form (ATV0) of a verbose result.
const char* NumericResult(const std::string& text) {
  if (text == "OK") return "0";
  if (text.rfind("CONNECT", 0) == 0) return "1";
  if (text == "RING") return "2";
  if (text == "NO CARRIER") return "3";
  if (text == "ERROR") return "4";
  if (text == "NO DIALTONE") return "6";
  if (text == "BUSY") return "7";
  if (text == "NO ANSWER") return "8";
  return "4";
}

// The number after a command letter; -1 when no digit follows.
int Number(const std::string& s, std::size_t* i) {
  if (*i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[*i]))) return -1;
  int n = 0;
  while (*i < s.size() && std::isdigit(static_cast<unsigned char>(s[*i]))) {
    n = std::min(n * 10 + (s[*i] - '0'), 99999);
    ++*i;
  }
  return n;
}

// Where the command after "AT" starts, or npos when the line holds no AT.
std::size_t AfterAt(const std::string& line) {
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(line[i])) == 'A' &&
        std::toupper(static_cast<unsigned char>(line[i + 1])) == 'T')
      return i + 2;
  }
  return std::string::npos;
}

}  // namespace

SimLine::SimLine(Clock& clock, Caller& caller, const SimOptions& options)
    : clock_(clock), caller_(caller), options_(options) {}

std::string SimLine::Route(const std::string& digits) const {
  const std::vector<std::string>& busy = options_.busy_numbers_;
  if (std::find(busy.begin(), busy.end(), digits) != busy.end()) return kBusyRoute;
  const std::string& n = options_.caller_number_;
  if (n.size() == 10 && (digits == "1" + n || digits == "1" + n.substr(3) || digits == n.substr(3)))
    return kCallerRoute;
  const std::vector<std::string>& extra = options_.extra_numbers_;
  if (std::find(extra.begin(), extra.end(), digits) != extra.end()) return kCallerRoute;
  return options_.unrouted_busy_ ? kBusyRoute : kNoRoute;
}

bool SimLine::Open(const PortRequest&, std::string*) {
  Advance();
  return true;
}

bool SimLine::Carrier() {
  Advance();
  return connected_;
}

void SimLine::HangUp() {
  Advance();
  // Dropping DTR ends a call under way without a result and puts the modem
  // in command mode.
  call_ = CallStage::kNone;
  if (connected_) Drop();
  door_mode_ = DoorMode::kCommand;
  command_.clear();
  pluses_ = 0;
}

size_t SimLine::Read(std::string* out, size_t max_bytes, int timeout_ms) {
  Advance();
  int64_t deadline = clock_.NowMs() + timeout_ms;
  const bool was_connected = connected_;
  for (;;) {
    if (!held_report_.empty() && connected_) {
      to_door_ += held_report_;
      held_report_.clear();
    }
    if (!to_door_.empty()) {
      std::size_t n = std::min(max_bytes, to_door_.size());
      out->append(to_door_, 0, n);
      to_door_.erase(0, n);
      return n;
    }
    int64_t now = clock_.NowMs();
    // A carrier that changed is the door's to see at its next carrier test.
    if (now >= deadline || connected_ != was_connected) return 0;
    int64_t wait = std::max<int64_t>(1, std::min(deadline, NextEventMs()) - now);
    std::string keys;
    caller_.Keys(&keys, static_cast<int>(std::min<int64_t>(wait, deadline - now)));
    TakeCallerKeys(keys);
    Advance();
  }
}

void SimLine::Write(std::string_view bytes) {
  Advance();
  int64_t now = clock_.NowMs();
  std::string online;
  for (char c : bytes) {
    switch (door_mode_) {
      case DoorMode::kOnline:
        // The escape: guard time of silence, three pluses each within the
        // guard time of the one before; Advance completes it after another
        // guard time of silence.  The pluses reach the caller like any data.
        if (c == '+') {
          if (pluses_ == 0) {
            if (now - last_door_byte_ms_ >= options_.guard_ms_) pluses_ = 1;
          } else if (pluses_ < 3 && now - plus_ms_ < options_.guard_ms_) {
            ++pluses_;
          } else {
            pluses_ = 0;
          }
          plus_ms_ = now;
        } else {
          pluses_ = 0;
        }
        last_door_byte_ms_ = now;
        online.push_back(c);
        break;
      case DoorMode::kDialling:
        // The line feed of the CR LF that ended the dial command is no key;
        // any other byte aborts the call, as a key does on a dialling modem.
        if (skip_lf_ && c == '\n') {
          skip_lf_ = false;
          break;
        }
        EndCall("NO CARRIER");
        break;
      case DoorMode::kCommand:
      case DoorMode::kOnlineCommand:
        DoorCommandByte(c);
        break;
    }
  }
  if (!online.empty()) caller_.Show(online);
}

void SimLine::Purge() {
  Advance();
  to_door_.clear();
}

void SimLine::Advance() {
  std::string keys;
  caller_.Keys(&keys, 0);
  TakeCallerKeys(keys);

  bool hung_up = caller_.HungUp();
  if (hung_up && !caller_was_hung_up_) {
    if (connected_) {
      // What the caller typed and the door has not read leaves with him.
      to_door_.clear();
      Drop();
      Result("NO CARRIER");
    } else if (call_ == CallStage::kHandshake) {
      EndCall("NO CARRIER");
    }
  }
  caller_was_hung_up_ = hung_up;

  int64_t now = clock_.NowMs();
  if (pluses_ == 3 && now - plus_ms_ >= options_.guard_ms_) {
    pluses_ = 0;
    if (connected_ && door_mode_ == DoorMode::kOnline) {
      door_mode_ = DoorMode::kOnlineCommand;
      Result("OK");
    }
  }

  while (call_ != CallStage::kNone && now >= call_next_ms_) {
    int64_t give_up = call_start_ms_ + options_.carrier_wait_ms_;
    if (call_ == CallStage::kHandshake) {
      Connect();
    } else if (call_ == CallStage::kDialling && route_ == kBusyRoute) {
      EndCall("BUSY");
    } else if (now >= give_up) {
      EndCall("NO ANSWER");
    } else {
      call_ = CallStage::kRinging;
      if (route_ == kCallerRoute) {
        caller_.Show(kRingLine);
        ++rings_;
        if (options_.answer_after_rings_ > 0 && rings_ >= options_.answer_after_rings_ &&
            !caller_.HungUp()) {
          call_ = CallStage::kHandshake;
          call_next_ms_ = now + options_.handshake_ms_;
          continue;
        }
      }
      call_next_ms_ = std::min(now + options_.ring_ms_, give_up);
    }
  }
}

int64_t SimLine::NextEventMs() const {
  int64_t next = std::numeric_limits<int64_t>::max();
  if (pluses_ == 3) next = plus_ms_ + options_.guard_ms_;
  if (call_ != CallStage::kNone) next = std::min(next, call_next_ms_);
  return next;
}

void SimLine::TakeCallerKeys(const std::string& keys) {
  std::string echo;
  for (char c : keys) {
    if (connected_) {
      // A modem's buffer is finite: keys beyond it are lost, as on an
      // overrun, so a caller who floods the line cannot fill the memory.
      if (door_mode_ == DoorMode::kOnline && to_door_.size() < kToDoorMax) to_door_.push_back(c);
      continue;  // while the door's modem is in command mode the data is lost
    }
    // On hook, the caller types to its own modem, which echoes.
    echo.push_back(c);
    if (c == '\r') {
      caller_.Show(echo);
      echo.clear();
      std::string line;
      line.swap(caller_command_);
      CallerCommand(line);
    } else if (c == '\b') {
      if (!caller_command_.empty()) caller_command_.pop_back();
    } else if (c != '\n' && caller_command_.size() < kCommandMax) {
      caller_command_.push_back(c);
    }
  }
  if (!echo.empty()) caller_.Show(echo);
}

void SimLine::CallerCommand(const std::string& line) {
  std::size_t at = AfterAt(line);
  if (at == std::string::npos) return;
  char first =
      at < line.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(line[at]))) : 0;
  if (first == 'A') {
    if (call_ == CallStage::kRinging && route_ == kCallerRoute) {
      call_ = CallStage::kHandshake;
      call_next_ms_ = clock_.NowMs() + options_.handshake_ms_;
    } else {
      caller_.Show(kNoCarrierLine);
    }
  } else if (first == 'D') {
    caller_.Show("\r\nNO DIALTONE\r\n");
  } else {
    caller_.Show("\r\nOK\r\n");
  }
}

void SimLine::DoorCommandByte(char c) {
  if (echo_) to_door_.push_back(c);
  if (c == '\r') {
    std::string line;
    line.swap(command_);
    DoorCommand(line);
  } else if (c == '\b') {
    if (!command_.empty()) command_.pop_back();
  } else if (c != '\n' && command_.size() < kCommandMax) {
    command_.push_back(c);
  }
}

void SimLine::DoorCommand(const std::string& line) {
  std::size_t at = AfterAt(line);
  if (at == std::string::npos) return;  // no AT: not a command, no answer
  std::string cmd = line.substr(at);
  std::size_t i = 0;
  while (i < cmd.size()) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(cmd[i++])));
    int n;
    switch (c) {
      case ' ':
        break;
      case 'D':
        StartDial(cmd.substr(i));
        return;
      case 'H':
        n = Number(cmd, &i);
        if (n <= 0) {
          if (connected_) Drop();
          door_mode_ = DoorMode::kCommand;
        }
        break;
      case 'O':
        Number(cmd, &i);
        if (!connected_) {
          Result("NO CARRIER");
          return;
        }
        door_mode_ = DoorMode::kOnline;
        Result(("CONNECT " + options_.rate_).c_str());
        return;
      case 'A':
        Result("NO CARRIER");  // nobody is calling the door's modem
        return;
      case 'Z':
        Number(cmd, &i);
        echo_ = verbose_ = true;
        quiet_ = false;
        break;
      case 'E':
        echo_ = Number(cmd, &i) > 0;
        break;
      case 'V':
        verbose_ = Number(cmd, &i) > 0;
        break;
      case 'Q':
        quiet_ = Number(cmd, &i) == 1;
        break;
      case 'B':
      case 'C':
      case 'F':
      case 'I':
      case 'L':
      case 'M':
      case 'N':
      case 'P':
      case 'T':
      case 'W':
      case 'X':
      case 'Y':
        Number(cmd, &i);
        break;
      case '&':
      case '\\':
      case '%':
        if (i >= cmd.size() || !std::isalpha(static_cast<unsigned char>(cmd[i]))) {
          Result("ERROR");
          return;
        }
        ++i;
        Number(cmd, &i);
        break;
      case 'S': {
        int reg = Number(cmd, &i);
        if (reg < 0 || i >= cmd.size() || (cmd[i] != '=' && cmd[i] != '?')) {
          Result("ERROR");
          return;
        }
        if (cmd[i++] == '=') {
          int value = std::max(0, Number(cmd, &i));
          if (reg == 7) options_.carrier_wait_ms_ = value * 1000LL;
          if (reg == 0) options_.answer_after_rings_ = value;
        } else {
          int value = reg == 7 ? static_cast<int>(options_.carrier_wait_ms_ / 1000) : 0;
          char text[16];
          std::snprintf(text, sizeof text, "%03d", value);
          to_door_ += std::string("\r\n") + text + "\r\n";
        }
        break;
      }
      default:
        Result("ERROR");
        return;
    }
  }
  Result("OK");
}

void SimLine::StartDial(const std::string& dial) {
  std::string digits;
  for (char c : dial)
    if (std::isdigit(static_cast<unsigned char>(c))) digits.push_back(c);
  if (digits.empty() || connected_) {
    Result(connected_ ? "ERROR" : "NO CARRIER");
    return;
  }
  route_ = Route(digits);
  call_ = CallStage::kDialling;
  call_start_ms_ = clock_.NowMs();
  call_next_ms_ = call_start_ms_ + options_.dial_ms_;
  rings_ = 0;
  door_mode_ = DoorMode::kDialling;
  skip_lf_ = true;
}

void SimLine::EndCall(const char* result) {
  call_ = CallStage::kNone;
  door_mode_ = DoorMode::kCommand;
  Result(result);
}

void SimLine::Connect() {
  call_ = CallStage::kNone;
  connected_ = true;
  door_mode_ = DoorMode::kOnline;
  pluses_ = 0;
  last_door_byte_ms_ = clock_.NowMs();
  std::string report = "CONNECT " + options_.rate_;
  caller_.Show("\r\n" + report + "\r\n");
  if (options_.report_ == ConnectReport::kHeld) {
    std::string saved;
    saved.swap(to_door_);
    Result(report.c_str());
    held_report_.swap(to_door_);
    to_door_.swap(saved);
  } else {
    Result(report.c_str());
  }
}

void SimLine::Drop() {
  connected_ = false;
  door_mode_ = DoorMode::kCommand;
  held_report_.clear();
  pluses_ = 0;
  caller_command_.clear();
  caller_.Show(kNoCarrierLine);
  caller_.LineDropped();
}

void SimLine::Result(const char* text) {
  if (quiet_) return;
  std::string t = text;
  if (verbose_)
    to_door_ += "\r\n" + t + "\r\n";
  else
    to_door_ += std::string(NumericResult(t)) + "\r";
}

}  // namespace torniq::doordrv
