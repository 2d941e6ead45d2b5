// The caller's modem on the simulated line.
//
// In command mode (no connection stands, or after the escape) it takes the
// caller's keys as commands: it echoes them (E1; backspace takes back the
// last character, LF is ignored), and a line that holds AT and ends with CR
// is run through the Hayes command set (hayes_command.h).  A line without
// AT gets no answer.  E, V, Q, Z, S0 (its rings before answering by
// itself) and the accepted no-ops are its own business: it answers OK or
// ERROR.  A (answer), D (dial), H (hang up) and O (back on line) concern the
// line: they are handed to the line, which answers them through Result.
//
// In data mode (a connection stands) the keys go to the line; the escape
// (guard time, "+++", guard time) gives OK and command mode with the
// connection standing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "doordrv/line/caller.h"
#include "doordrv/line/hayes_command.h"

namespace torniq::doordrv {

struct CallerCommand {
  enum class Kind { kAnswer, kDial, kHangUp, kOnline } kind = Kind::kAnswer;
  std::string number;  // kDial: the digits dialled
};

class CallerModem {
 public:
  CallerModem(Caller& caller, int auto_answer_rings, int64_t guard_ms);

  // The caller's keys at now_ms.  Data for the line is appended to *to_line,
  // commands for the line to *commands, in order.
  void Keys(std::string_view keys, int64_t now_ms, std::string* to_line,
            std::vector<CallerCommand>* commands);
  // True once when an escape completes at now_ms (the modem is then in
  // command mode and has said OK).
  bool Escaped(int64_t now_ms);
  // When Escaped may next become true (the largest value: never).
  int64_t NextEventMs() const { return escape_.NextMs(guard_ms_); }

  // A result on the caller's screen, in its words or digits.
  void Result(std::string_view text);
  // A connection stands: data mode.  Dropped: command mode, a half-typed
  // command forgotten.
  void Connected(int64_t now_ms);
  void Dropped();
  // Back to data mode on the standing connection (ATO).
  void Online(int64_t now_ms) { Connected(now_ms); }

  bool data_mode() const { return data_mode_; }
  // S0: rings before it answers by itself; 0: only ATA answers.
  int auto_answer() const { return settings_.s0; }
  void set_auto_answer(int rings) { settings_.s0 = rings; }

 private:
  void RunLine(const std::string& line, std::vector<CallerCommand>* commands);

  static constexpr std::size_t kCommandMax = 255;

  Caller& caller_;
  int64_t guard_ms_;
  ModemSettings settings_;
  bool data_mode_ = false;
  std::string command_;  // the command line being typed
  EscapeGuard escape_;
};

}  // namespace torniq::doordrv
