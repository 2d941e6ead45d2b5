/*
 * Turns the modem's byte stream into results. Feed gathers bytes into a partial line that survives
 * between calls, and at a CR or LF passes it to ParseModemReply, which tries the exact codes, then
 * the exact words, then CONNECT with a rate. Matching is case-sensitive, and *reply is written
 * only on success.
 */
#include "doordrv/line/modem_reply.h"

#include <cctype>

namespace torniq::doordrv {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool AllDigits(std::string_view s) {
  // Without this, "CONNECT /ARQ" would pass with no digits and be reported as rate 0.
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

struct Numeric {
  std::string_view code;
  ModemResult result;
  uint32_t rate;
};

constexpr Numeric kNumeric[] = {
    {"0", ModemResult::kOk, 0},         {"1", ModemResult::kConnect, 300},
    {"2", ModemResult::kRing, 0},       {"3", ModemResult::kNoCarrier, 0},
    {"4", ModemResult::kError, 0},      {"5", ModemResult::kConnect, 1200},
    {"6", ModemResult::kNoDialtone, 0}, {"7", ModemResult::kBusy, 0},
    {"8", ModemResult::kNoAnswer, 0},   {"10", ModemResult::kConnect, 2400},
};

struct Word {
  std::string_view text;
  ModemResult result;
};

constexpr Word kWords[] = {
    {"OK", ModemResult::kOk},
    {"RING", ModemResult::kRing},
    {"NO CARRIER", ModemResult::kNoCarrier},
    {"ERROR", ModemResult::kError},
    {"NO DIALTONE", ModemResult::kNoDialtone},
    {"NO DIAL TONE", ModemResult::kNoDialtone},
    {"BUSY", ModemResult::kBusy},
    {"NO ANSWER", ModemResult::kNoAnswer},
};

}  // namespace

bool ParseModemReply(std::string_view line, ModemReply* reply) {
  const std::string_view text = Trim(line);
  ModemReply r;
  r.line = std::string(text);
  for (const Numeric& n : kNumeric) {
    // The whole line must match, so "10" is not taken for "1", and "12" is no result.
    if (text == n.code) {
      r.result = n.result;
      r.rate = n.rate;
      *reply = r;
      return true;
    }
  }
  for (const Word& w : kWords) {
    if (text == w.text) {
      r.result = w.result;
      *reply = r;
      return true;
    }
  }
  constexpr std::string_view kConnect = "CONNECT";
  if (text.substr(0, kConnect.size()) != kConnect) return false;
  std::string_view rest = text.substr(kConnect.size());
  if (rest.empty()) {
    r.result = ModemResult::kConnect;
    r.rate = 300;
    *reply = r;
    return true;
  }
  if (rest.front() != ' ') return false;  // CONNECTED, CONNECTING...
  rest = Trim(rest);
  // For "14400/ARQ" end is 5, leaving "14400"; with no slash or blank, end is npos and substr
  // takes everything.
  const std::size_t end = rest.find_first_of("/ ");
  const std::string_view digits = rest.substr(0, end);
  // Six digits give at most 999999, so the sum below cannot overflow uint32_t.
  if (!AllDigits(digits) || digits.size() > 6) return false;
  uint32_t rate = 0;
  for (char c : digits) rate = rate * 10 + static_cast<uint32_t>(c - '0');
  r.result = ModemResult::kConnect;
  r.rate = rate;
  *reply = r;
  return true;
}

bool ConnectsLine(ModemResult result) { return result == ModemResult::kConnect; }

bool EndsAttempt(ModemResult result) {
  switch (result) {
    case ModemResult::kNoCarrier:
    case ModemResult::kError:
    case ModemResult::kNoDialtone:
    case ModemResult::kBusy:
    case ModemResult::kNoAnswer:
      return true;
    default:
      return false;
  }
}

std::vector<ModemReply> ModemReplyScanner::Feed(std::string_view bytes) {
  std::vector<ModemReply> out;
  for (char c : bytes) {
    if (c == '\r' || c == '\n') {
      ModemReply reply;
      // The LF of a CR LF pair finds partial_ already empty and reports nothing.
      if (!overlong_ && !partial_.empty() && ParseModemReply(partial_, &reply)) {
        out.push_back(reply);
      }
      partial_.clear();
      overlong_ = false;
      continue;
    }
    // A modem's result line is short; a longer run without a line end is not
    // one, and is not kept.
    if (partial_.size() < kMaxLine) {
      partial_.push_back(c);
    } else {
      // The first 80 bytes stay in partial_, but the flag keeps them from being parsed when the
      // line ends.
      overlong_ = true;
    }
  }
  return out;
}

}  // namespace torniq::doordrv
