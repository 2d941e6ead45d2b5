#include "doordrv/line/sim_line.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace torniq::doordrv {

namespace {

constexpr const char* kCallerRoute = "caller";
constexpr const char* kBusyRoute = "busy";
constexpr const char* kNoRoute = "none";
constexpr std::size_t kCommandMax = 255;
constexpr std::size_t kToDoorMax = 64 * 1024;

}  // namespace

SimLine::SimLine(Clock& clock, Caller& caller, const SimOptions& options)
    : clock_(clock),
      caller_(caller),
      options_(options),
      caller_modem_(caller, options.answer_after_rings, options.guard_ms) {
  if (options_.caller_dials) {
    connected_ = false;
    awaiting_call_ = true;
    door_mode_ = DoorMode::kCommand;
  } else {
    caller_modem_.Connected(clock_.NowMs());
  }
}

bool SimLine::AwaitCall(int timeout_ms) {
  Advance();
  int64_t deadline =
      timeout_ms < 0 ? std::numeric_limits<int64_t>::max() : clock_.NowMs() + timeout_ms;
  while (!connected_) {
    int64_t now = clock_.NowMs();
    if (now >= deadline) return false;
    int64_t wait = std::clamp<int64_t>(std::min(deadline, NextEventMs()) - now, 1, 1000);
    std::string keys;
    caller_.Keys(&keys, static_cast<int>(wait));
    TakeCallerKeys(keys);
    Advance();
  }
  return true;
}

std::string SimLine::Route(const std::string& digits) const {
  const std::vector<std::string>& busy = options_.busy_numbers;
  if (std::find(busy.begin(), busy.end(), digits) != busy.end()) return kBusyRoute;
  const std::string& n = options_.caller_number;
  // "1" appended to, not prefixed by operator+: the prefix form makes g++ 12
  // at -O3 warn of an overlapping copy that cannot happen (-Wrestrict).
  if (n.size() == 10 && (digits == std::string("1").append(n) ||
                         digits == std::string("1").append(n, 3) || digits == n.substr(3)))
    return kCallerRoute;
  const std::vector<std::string>& extra = options_.extra_numbers;
  if (std::find(extra.begin(), extra.end(), digits) != extra.end()) return kCallerRoute;
  return options_.unrouted_busy ? kBusyRoute : kNoRoute;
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
  door_escape_.Cancel();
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
        // The pluses of an escape reach the caller like any data; Advance
        // completes it after the guard time of silence.
        door_escape_.Byte(c, now, options_.guard_ms);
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
    } else if (awaiting_call_) {
      call_ = CallStage::kNone;  // the caller's own call to the BBS ends
    } else if (call_ == CallStage::kHandshake) {
      EndCall("NO CARRIER");
    }
  }
  caller_was_hung_up_ = hung_up;

  int64_t now = clock_.NowMs();
  if (door_escape_.Complete(now, options_.guard_ms) && connected_ &&
      door_mode_ == DoorMode::kOnline) {
    door_mode_ = DoorMode::kOnlineCommand;
    Result("OK");
  }
  caller_modem_.Escaped(now);

  while (call_ != CallStage::kNone && now >= call_next_ms_) {
    int64_t give_up = call_start_ms_ + options_.carrier_wait_ms;
    if (call_ == CallStage::kIncoming) {
      // The host's modem answers on the first ring; the handshake follows.
      call_ = CallStage::kHandshake;
      call_next_ms_ = now + options_.handshake_ms;
    } else if (call_ == CallStage::kHandshake) {
      Connect();
    } else if (call_ == CallStage::kDialling && route_ == kBusyRoute) {
      EndCall("BUSY");
    } else if (now >= give_up) {
      EndCall("NO ANSWER");
    } else {
      call_ = CallStage::kRinging;
      if (route_ == kCallerRoute) {
        caller_modem_.Result("RING");
        ++rings_;
        int auto_answer = caller_modem_.auto_answer();
        if (auto_answer > 0 && rings_ >= auto_answer && !caller_.HungUp()) {
          call_ = CallStage::kHandshake;
          call_next_ms_ = now + options_.handshake_ms;
          continue;
        }
      }
      call_next_ms_ = std::min(now + options_.ring_ms, give_up);
    }
  }
}

int64_t SimLine::NextEventMs() const {
  int64_t next = std::min(door_escape_.NextMs(options_.guard_ms), caller_modem_.NextEventMs());
  if (call_ != CallStage::kNone) next = std::min(next, call_next_ms_);
  return next;
}

int SimLine::IdleWaitMs() {
  const int64_t now = clock_.NowMs();
  int64_t wait = caller_.WaitMs();
  const int64_t next = NextEventMs();
  if (next != std::numeric_limits<int64_t>::max()) {
    const int64_t line_wait = std::max<int64_t>(0, next - now);
    wait = wait < 0 ? line_wait : std::min(wait, line_wait);
  }
  if (wait < 0) return -1;
  return static_cast<int>(std::min<int64_t>(clock_.RealMs(wait), std::numeric_limits<int>::max()));
}

void SimLine::TakeCallerKeys(const std::string& keys) {
  if (keys.empty()) return;
  std::string to_line;
  std::vector<CallerCommand> commands;
  caller_modem_.Keys(keys, clock_.NowMs(), &to_line, &commands);
  // While the door's modem is in command mode the caller's data is lost.
  // A modem's buffer is finite: keys beyond it are lost, as on an overrun,
  // so a caller who floods the line cannot fill the memory.
  if (connected_ && door_mode_ == DoorMode::kOnline)
    to_door_.append(to_line, 0, kToDoorMax - std::min(kToDoorMax, to_door_.size()));
  CallerCommands(commands);
}

void SimLine::CallerCommands(const std::vector<CallerCommand>& commands) {
  for (const CallerCommand& command : commands) {
    switch (command.kind) {
      case CallerCommand::Kind::kAnswer:
        if (call_ == CallStage::kRinging && route_ == kCallerRoute) {
          call_ = CallStage::kHandshake;
          call_next_ms_ = clock_.NowMs() + options_.handshake_ms;
        } else {
          caller_modem_.Result("NO CARRIER");
        }
        break;
      case CallerCommand::Kind::kDial:
        CallerDials(command.number);
        break;
      case CallerCommand::Kind::kHangUp:
        if (awaiting_call_) {
          call_ = CallStage::kNone;
        } else if (connected_) {
          Drop(false);
          Result("NO CARRIER");
        }
        break;
      case CallerCommand::Kind::kOnline:
        if (connected_) {
          caller_modem_.Online(clock_.NowMs());
          caller_modem_.Result("CONNECT " + options_.rate);
        } else {
          caller_modem_.Result("NO CARRIER");
        }
        break;
    }
  }
}

// The simulated network takes no calls from the caller, except the one call
// to the BBS that starts a run the caller's modem places.
void SimLine::CallerDials(const std::string& digits) {
  const std::string& bbs = options_.bbs_number;
  if (!options_.caller_dials) {
    caller_modem_.Result("NO DIALTONE");
  } else if (digits.empty() || connected_) {
    caller_modem_.Result(connected_ ? "ERROR" : "NO CARRIER");
  } else if (!digits.ends_with(bbs) || bbs.empty()) {
    caller_modem_.Result("NO ANSWER");
  } else if (!awaiting_call_ || call_ != CallStage::kNone) {
    caller_modem_.Result("BUSY");  // the BBS's line is in use by the door
  } else {
    call_ = CallStage::kIncoming;
    call_start_ms_ = clock_.NowMs();
    call_next_ms_ = call_start_ms_ + options_.dial_ms;
  }
}

void SimLine::DoorCommandByte(char c) {
  if (door_settings_.echo) to_door_.push_back(c);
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
  // The door's S7 is the line's wait for a connection; its S0 is, here, the
  // caller's modem's auto-answer.
  door_settings_.s7 = static_cast<int>(options_.carrier_wait_ms / 1000);
  door_settings_.s0 = caller_modem_.auto_answer();
  ModemSettings before = door_settings_;
  ModemCommands run = RunModemCommands(std::string_view(line).substr(at), &door_settings_);
  if (door_settings_.s7 != before.s7) options_.carrier_wait_ms = door_settings_.s7 * 1000LL;
  if (door_settings_.s0 != before.s0) caller_modem_.set_auto_answer(door_settings_.s0);
  to_door_ += run.shown;
  if (run.hang_up) {
    if (connected_) Drop();
    door_mode_ = DoorMode::kCommand;
  }
  switch (run.end) {
    case ModemCommands::End::kDial:
      StartDial(run.dial);
      break;
    case ModemCommands::End::kOnline:
      if (!connected_) {
        Result("NO CARRIER");
        break;
      }
      door_mode_ = DoorMode::kOnline;
      Result(("CONNECT " + options_.rate).c_str());
      break;
    case ModemCommands::End::kAnswer:
      Result("NO CARRIER");  // nobody is calling the door's modem
      break;
    case ModemCommands::End::kError:
      Result("ERROR");
      break;
    case ModemCommands::End::kOk:
      Result("OK");
      break;
  }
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
  call_next_ms_ = call_start_ms_ + options_.dial_ms;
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
  door_escape_.Reset(clock_.NowMs());
  caller_modem_.Connected(clock_.NowMs());
  std::string report = "CONNECT " + options_.rate;
  caller_modem_.Result(report);
  if (awaiting_call_) {
    // The host answered the caller's call and passes it to the door: the
    // door's modem reports nothing to the door.
    awaiting_call_ = false;
    return;
  }
  std::string door_report = options_.connect_bytes;
  if (door_report.empty()) {
    std::string saved;
    saved.swap(to_door_);
    Result(report.c_str());
    door_report.swap(to_door_);
    to_door_.swap(saved);
  }
  if (options_.report == ConnectReport::kHeld) {
    held_report_ = door_report;
  } else {
    to_door_ += door_report;
  }
}

void SimLine::Drop(bool tell_caller) {
  connected_ = false;
  door_mode_ = DoorMode::kCommand;
  held_report_.clear();
  door_escape_.Cancel();
  caller_modem_.Dropped();
  if (tell_caller) caller_modem_.Result("NO CARRIER");
  caller_.LineDropped();
}

void SimLine::Result(const char* text) { to_door_ += ResultLine(door_settings_, text); }

}  // namespace torniq::doordrv
