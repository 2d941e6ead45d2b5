/*
 * Reads torniq.cfg front to back into a DoorConfig: six numbers, three modem strings and a switch.
 * No line number is tracked, so the order of the calls in ReadDoorConfig is the file format.
 * ReadNumberLine and ReadTextLine both finish by skipping the rest of their line, which leaves the
 * next call at a line start.
 */
#include "callback/door_config.h"

#include <optional>
#include <string_view>

#include "hostdata/text_helpers.h"
#include "platform/program_end.h"
#include "platform/text_file.h"
#include "terminal/colour_output.h"

namespace torniq {

namespace {

constexpr std::size_t kNumberRunMax = 32;
constexpr std::size_t kModemStringMax = 10;
constexpr std::size_t kSwitchLineMax = 255;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The "$" is tested before the sign and neither branch looks for the other, so "-$10" and "$-10"
// are both refused.
std::optional<uint32_t> ParseWholeNumber(std::string_view run) {
  uint32_t value = 0;
  if (!run.empty() && run.front() == '$') {
    run.remove_prefix(1);
    if (run.empty()) return std::nullopt;
    for (char c : run) {
      int d = HexDigit(c);
      if (d < 0) return std::nullopt;
      value = value * 16 + static_cast<uint32_t>(d);
    }
    return value;
  }
  bool negative = false;
  if (!run.empty() && (run.front() == '+' || run.front() == '-')) {
    negative = run.front() == '-';
    run.remove_prefix(1);
  }
  if (run.empty()) return std::nullopt;
  for (char c : run) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  // Unsigned negation wraps and keeps the low bits: "-1" gives FFFFFFFFh, which a 16-bit field
  // stores as FFFFh.
  return negative ? 0u - value : value;
}

namespace {

// Reads one number: blanks, control bytes and line ends before it are
// passed over, so an empty line moves the number to the next line.  The end
// of the file before any byte gives 0.  Then the rest of the line goes.
uint32_t ReadNumberLine(TextFile& file, LocalConsole& console) {
  while (!file.Eof() && file.Peek() <= 0x20) file.ReadByte();
  Bytes run;
  while (run.size() < kNumberRunMax && !file.Eof() && file.Peek() > 0x20) {
    run.push_back(static_cast<char>(file.ReadByte()));
  }
  uint32_t value = 0;
  // The run is empty just at the end of the file, since the skipping loop above otherwise stops at
  // a byte above 20h.
  if (!run.empty()) {
    std::optional<uint32_t> parsed = ParseWholeNumber(run);
    if (!parsed) {
      RuntimeError(console, dos_error::kInvalidNumericFormat,
                   std::string(kDoorConfigFile) + " (number)");
    }
    value = *parsed;
  }
  // Drops words after the number, as in "12 days", and whatever a run holds past kNumberRunMax.
  file.SkipLine();
  return value;
}

// Unlike before a number, an empty line here is itself the value, and leading blanks stay in the
// text.
Bytes ReadTextLine(TextFile& file, std::size_t max) {
  Bytes text = file.ReadText(max);
  file.SkipLine();
  return text;
}

}  // namespace

DoorConfig ReadDoorConfig(Dos& dos, LocalConsole& console) {
  TextFile file(dos, console, kDoorConfigFile);
  file.OpenRead();
  DoorConfig config;
  config.AccessValueA = static_cast<uint16_t>(ReadNumberLine(file, console));
  config.AccessValueB = static_cast<uint16_t>(ReadNumberLine(file, console));
  config.AccessValueC = static_cast<uint8_t>(ReadNumberLine(file, console));
  config.AccessValueD = static_cast<uint16_t>(ReadNumberLine(file, console));
  config.AccessValueE = static_cast<uint16_t>(ReadNumberLine(file, console));
  config.ExpiryDays = static_cast<int16_t>(ReadNumberLine(file, console));
  config.DialCommand = ReadTextLine(file, kModemStringMax);
  config.HangupString1 = ReadTextLine(file, kModemStringMax);
  config.HangupString2 = ReadTextLine(file, kModemStringMax);
  Bytes add = UpperCopy(ReadTextLine(file, kSwitchLineMax));
  StrTrim(add);
  // The whole trimmed line must match, so "yes" and "true." both give false.
  config.AddToExclude = add == "TRUE";
  file.Close();
  return config;
}

}  // namespace torniq
