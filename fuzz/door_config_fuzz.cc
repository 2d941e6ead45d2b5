// torniq.cfg on any bytes, compared with a model of the file's reading
// rules written from them: ten lines, numbers on lines 1-6 (blanks and
// control bytes before a number passed over, a run of at most 32 bytes
// above 20h, a sign and decimal digits or "$" and hexadecimal digits, held
// as their low bits), texts of at most 10 characters on lines 7-9, the
// switch on line 10; lines end as text_rules.h says, 1Ah ends the file.
//
// Input: the whole file.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "callback/door_config.h"
#include "fuzz/fuzz_rig.h"
#include "fuzz/text_rules.h"

using namespace torniq;
using namespace torniq::fuzz;

namespace {

struct ModelConfig {
  bool malformed = false;  // a number line that holds no whole number
  uint32_t numbers[6] = {};
  std::string texts[3];
  bool add_to_exclude = false;
};

// The value of a run as a whole number, modulo 2^32, or nothing.
std::optional<uint32_t> WholeNumber(const std::string& run) {
  std::size_t i = 0;
  uint32_t base = 10;
  bool negative = false;
  if (!run.empty() && run[0] == '$') {
    base = 16;
    i = 1;
  } else if (!run.empty() && (run[0] == '+' || run[0] == '-')) {
    negative = run[0] == '-';
    i = 1;
  }
  if (i == run.size()) return std::nullopt;
  uint32_t v = 0;
  for (; i < run.size(); ++i) {
    const char c = run[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    v = v * base + digit;
  }
  return negative ? 0u - v : v;
}

ModelConfig ModelRead(std::string_view whole) {
  const std::string_view file = UpToCtrlZ(whole);
  std::size_t p = 0;
  const std::size_t n = file.size();
  auto u = [&](std::size_t at) { return static_cast<uint8_t>(file[at]); };
  auto skip_line = [&] {
    while (p < n && !AtLineEnd(file, p)) ++p;
    TakeLineEnd(file, p);
  };
  ModelConfig m;
  for (uint32_t& number : m.numbers) {
    while (p < n && u(p) <= 0x20) ++p;
    std::string run;
    while (p < n && u(p) > 0x20 && run.size() < 32) run += file[p++];
    if (!run.empty()) {
      std::optional<uint32_t> v = WholeNumber(run);
      if (!v) {
        m.malformed = true;
        return m;
      }
      number = *v;
    }
    skip_line();
  }
  auto text = [&](std::size_t max) {
    std::string t;
    while (p < n && !AtLineEnd(file, p)) {
      if (t.size() < max) t += file[p];
      ++p;
    }
    skip_line();
    return t;
  };
  for (std::string& t : m.texts) t = text(10);
  std::string sw = text(255);
  for (char& c : sw) c = Upper(c);
  const std::size_t first = sw.find_first_not_of(' ');
  sw = first == std::string::npos ? "" : sw.substr(first, sw.find_last_not_of(' ') - first + 1);
  m.add_to_exclude = sw == "TRUE";
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string file = Str(data, size);
  FakePlatform p;
  LocalConsole console(p.console);
  p.WriteFile("torniq.cfg", file);
  DoorConfig got;
  const int code = ExitCodeOf([&] { got = ReadDoorConfig(p.dos, console); });
  const ModelConfig want = ModelRead(file);

  if (want.malformed) {
    FUZZ_CHECK(code == 106, "a malformed number ends with 106, got " + std::to_string(code));
    FUZZ_CHECK(p.console.log.rfind("Runtime error 106 at ", 0) == 0,
               "no run-time error line: " + Shown(p.console.log));
    return 0;
  }
  FUZZ_CHECK(code == -1, "a well-formed file ended the program with " + std::to_string(code));
  FUZZ_CHECK(p.console.log.empty(), "reading wrote to the console: " + Shown(p.console.log));
  FUZZ_CHECK(got.AccessValueA == static_cast<uint16_t>(want.numbers[0]), "line 1");
  FUZZ_CHECK(got.AccessValueB == static_cast<uint16_t>(want.numbers[1]), "line 2");
  FUZZ_CHECK(got.AccessValueC == static_cast<uint8_t>(want.numbers[2]), "line 3");
  FUZZ_CHECK(got.AccessValueD == static_cast<uint16_t>(want.numbers[3]), "line 4");
  FUZZ_CHECK(got.AccessValueE == static_cast<uint16_t>(want.numbers[4]), "line 5");
  FUZZ_CHECK(got.ExpiryDays == static_cast<int16_t>(static_cast<uint16_t>(want.numbers[5])),
             "line 6");
  FUZZ_CHECK(got.DialCommand == want.texts[0], "dial command " + Shown(got.DialCommand));
  FUZZ_CHECK(got.HangupString1 == want.texts[1], "hang-up 1 " + Shown(got.HangupString1));
  FUZZ_CHECK(got.HangupString2 == want.texts[2], "hang-up 2 " + Shown(got.HangupString2));
  FUZZ_CHECK(got.AddToExclude == want.add_to_exclude, "line 10 switch");
  return 0;
}
