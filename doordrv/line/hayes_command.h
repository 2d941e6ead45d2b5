// The Hayes command set both simulated modems take: the door's modem and
// the caller's.
//
// A command line holds "AT" (in either case) somewhere and ends with CR;
// what follows the AT is a run of commands, each a letter and its digits:
//   D...      dial what follows (the rest of the line)
//   H, H0     hang up (H1 takes the line off hook: nothing here)
//   O         back to data mode
//   A         answer
//   Z         echo, words, results back on
//   E0/1 V0/1 Q0/1   echo, words or digits, results off
//   Sn=v      set register n (S0: rings before answering; S7: seconds to
//             wait for a connection); Sn? shows S7
//   &x \x %x  and B C F I L M N P T W X Y with digits: accepted, no effect
// Anything else is an error.  The modem itself decides what D, A, O and H
// mean for its line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace torniq::doordrv {

struct ModemSettings {
  bool echo = true;     // E: command characters echoed
  bool verbose = true;  // V: results in words, else in digits
  bool quiet = false;   // Q: no results at all
  int s0 = 0;           // rings before the modem answers by itself; 0: never
  int s7 = 40;          // seconds to wait for a connection
};

struct ModemCommands {
  // How the line ended: OK, ERROR, or the command that ends a line.
  enum class End { kOk, kError, kDial, kAnswer, kOnline } end = End::kOk;
  bool hang_up = false;  // H or H0 came before the end
  std::string dial;      // kDial: everything after the D
  std::string shown;     // what Sn? queries answered, in order
};

// Where the commands after "AT" start, or npos when the line holds no AT.
std::size_t AfterAt(std::string_view line);

// Runs the commands that follow an AT against *settings.
ModemCommands RunModemCommands(std::string_view commands, ModemSettings* settings);

// A result as the modem sends it with these settings: CR LF text CR LF in
// words, the code and CR in digits, nothing when quiet.
std::string ResultLine(const ModemSettings& settings, std::string_view text);

}  // namespace torniq::doordrv

namespace torniq::doordrv {

// The escape from data mode to command mode with the connection standing:
// the guard time of silence, three pluses each within the guard time of the
// one before, and the guard time of silence again.  The pluses are data like
// any other; only the timing makes them the escape.
class EscapeGuard {
 public:
  // A byte of data passed at now_ms.
  void Byte(char c, int64_t now_ms, int64_t guard_ms);
  // True once, when three pluses have been followed by the guard time of
  // silence.
  bool Complete(int64_t now_ms, int64_t guard_ms);
  // When Complete would next become true (the largest value: never).
  int64_t NextMs(int64_t guard_ms) const;
  // Data mode begins (or ends) at now_ms: no escape under way.
  void Reset(int64_t now_ms) {
    pluses_ = 0;
    last_byte_ms_ = now_ms;
  }
  // No escape under way; the silence before it keeps counting.
  void Cancel() { pluses_ = 0; }

 private:
  int pluses_ = 0;
  int64_t plus_ms_ = 0;
  int64_t last_byte_ms_ = -1000000;
};

}  // namespace torniq::doordrv
