// The result codes a Hayes-compatible modem sends in command mode.
//
// The serial backend feeds every byte the modem sends while no connection
// stands (after a hang-up, while the door dials) into a ModemReplyScanner.
// The scanner cuts them into lines at CR or LF in any combination (CR LF,
// LF CR, CR alone, LF alone: modems differ, and numeric results end with a
// bare CR) and reports each result it recognises.  The connection state it
// derives gives the line its carrier where the port has no DCD line to read
// (a pseudo-terminal, a three-wire cable); it also feeds the driver's log.
//
// Recognised, verbose (ATV1) and numeric (ATV0, the basic Hayes set):
//   OK 0, CONNECT 1 (CONNECT alone means 300), RING 2, NO CARRIER 3,
//   ERROR 4, CONNECT 1200 5, NO DIALTONE 6 (also NO DIAL TONE), BUSY 7,
//   NO ANSWER 8, CONNECT 2400 10; verbose CONNECT with any rate, with or
//   without a suffix after a slash or a blank (CONNECT 14400/ARQ).
// Anything else (the echo of a command, CARRIER, PROTOCOL, COMPRESSION
// reports, noise) is no result.  Bytes arriving while connected are the
// caller's, and are never scanned.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torniq::doordrv {

enum class ModemResult { kOk, kConnect, kRing, kNoCarrier, kError, kNoDialtone, kBusy, kNoAnswer };

struct ModemReply {
  ModemResult result = ModemResult::kOk;
  uint32_t rate = 0;  // kConnect: the line speed reported (300 for CONNECT alone)
  std::string line;   // the line as the modem sent it, without its ending
  bool operator==(const ModemReply&) const = default;
};

// Classifies one line (without its ending).  False when it is no result.
bool ParseModemReply(std::string_view line, ModemReply* reply);

// A connect result makes a connection; NO CARRIER, ERROR, NO DIALTONE, BUSY
// and NO ANSWER end the attempt.
bool ConnectsLine(ModemResult result);
bool EndsAttempt(ModemResult result);

class ModemReplyScanner {
 public:
  // Feeds bytes from the modem; returns the results completed by them.
  std::vector<ModemReply> Feed(std::string_view bytes);
  // Forgets a partial line (the input was purged or the mode changed).
  void Reset() {
    partial_.clear();
    overlong_ = false;
  }

 private:
  static constexpr std::size_t kMaxLine = 80;
  std::string partial_;
  bool overlong_ = false;
};

}  // namespace torniq::doordrv
