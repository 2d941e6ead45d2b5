/*
 * Turns the DoorResult of an ended run into an exit code and the text of the result file.
 * ResultFileText prints the exit code it is handed and does not derive it, so a caller who wants
 * the outcome's code calls OutcomeExitCode first. Both texts are built line by line through
 * AddLine, which cleans key and value alike. The functions only compute: they write no file and
 * share no state beyond the constant table.
 */
#include "callback/door_result.h"

#include <array>
#include <string_view>

namespace torniq {

namespace {

constexpr std::size_t kValueMax = 64;

struct WordCode {
  std::string_view word;
  int code;
};

// One code per outcome word, apart from 1-9 and 100-106 (the door's host
// errors), 126-255 (what a shell reads as a program not run or a signal).
constexpr std::array<WordCode, 10> kOutcomeCodes{{
    {"verified", 0},
    {"quit", 10},
    {"no-answer", 11},
    {"wrong-password", 12},
    {"carrier-lost", 13},
    {"excluded", 20},
    {"service", 21},
    {"limit", 22},
    {"not-written", 30},
    {"link-lost", 31},
}};
constexpr int kOtherOutcomeCode = 39;

// Letters, digits and . _ + - stay; any other byte becomes _.
std::string Plain(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, kValueMax)) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '+' || c == '-';
    out.push_back(keep ? c : '_');
  }
  return out;
}

// TORNIQ_ and the key in capitals, its - as _.
std::string KeyOf(std::string_view key) {
  std::string out = "TORNIQ_";
  for (char c : Plain(key)) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out.push_back(c == '-' || c == '.' || c == '+' ? '_' : c);
  }
  return out;
}

// An LF inside a value becomes _, so one call adds exactly one line.
void AddLine(std::string& text, std::string_view key, std::string_view value) {
  text += KeyOf(key);
  text += '=';
  text += Plain(value);
  text += '\n';
}

}  // namespace

int OutcomeExitCode(const DoorResult& result) {
  const std::string& word = result.outcome.word;
  // These two words have no row in the table and must leave before the fallback: a SIGTERM run
  // keeps its 143 instead of getting 39.
  if (word == "host-error" || word == "signal") return result.exit_code;
  for (const WordCode& entry : kOutcomeCodes) {
    if (entry.word == word) return entry.code;
  }
  return kOtherOutcomeCode;
}

std::string ResultFileText(const DoorResult& result, int exit_code) {
  std::string step = result.step;
  for (const auto& [key, value] : result.outcome.detail) {
    // A "step" detail overrides the run's own step; the loop below skips it, so TORNIQ_STEP
    // appears once.
    if (key == "step") step = value;
  }
  std::string text;
  AddLine(text, "outcome", result.outcome.word);
  AddLine(text, "exit", std::to_string(exit_code));
  AddLine(text, "node", result.known ? std::to_string(result.node) : "");
  AddLine(text, "user", result.known ? std::to_string(result.user) : "");
  AddLine(text, "dial", result.dial);
  AddLine(text, "step", step);
  for (const auto& [key, value] : result.outcome.detail) {
    if (key != "step") AddLine(text, key, value);
  }
  return text;
}

std::string RunningResultText() {
  std::string text;
  AddLine(text, "outcome", "running");
  // Same keys and order as the fixed lines of ResultFileText; change both together.
  for (std::string_view key : {"exit", "node", "user", "dial", "step"}) AddLine(text, key, "");
  return text;
}

}  // namespace torniq
