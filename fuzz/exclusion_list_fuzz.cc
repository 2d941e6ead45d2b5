// exclude.cfg on any bytes: the check is compared with a model of the
// matching rule (a line excludes every dial string it begins; at most 255
// characters of a line count; an empty line stands for "ERROROUT"; lines
// end as text_rules.h says; 1Ah ends the list), then
// the append with a model of the append (at the end, or at the first 1Ah
// among the last 128 bytes; a CR LF first when the last line has no line
// end;
// the file cut after the new entry).  After the append every earlier entry
// still stands whole and the new dial string is refused.
//
// Input: up to the first LF, the dial string (each byte as a digit, at most
// 15, at least one); after it the file.  A second dial string, checked
// before and after the append, is the dial string's last digits.
#include <cstddef>
#include <cstdint>

#include "callback/exclusion_list.h"
#include "fuzz/fuzz_rig.h"
#include "fuzz/text_rules.h"

using namespace torniq;
using namespace torniq::fuzz;

namespace {

bool ModelExcluded(std::string_view whole, std::string_view dial) {
  const std::string_view file = UpToCtrlZ(whole);
  std::size_t p = 0;
  while (p < file.size()) {
    std::size_t end = p;
    while (end < file.size() && !AtLineEnd(file, end)) ++end;
    std::string_view line = file.substr(p, std::min<std::size_t>(end - p, 255));
    p = end;
    TakeLineEnd(file, p);
    if (line.empty()) line = "ERROROUT";
    if (dial.substr(0, line.size()) == line) return true;
  }
  return false;
}

// Where the append writes: the first 1Ah among the last 128 bytes, or the end.
std::size_t AppendAt(const std::string& file) {
  const std::size_t from = file.size() > 128 ? file.size() - 128 : 0;
  const std::size_t z = file.find('\x1A', from);
  return z == std::string::npos ? file.size() : z;
}

std::string ModelAppend(const std::string& file, std::string_view dial) {
  std::string out = file.substr(0, AppendAt(file));
  if (!out.empty() && !EndsItsLine(out.back())) out += "\r\n";
  return out + std::string(dial) + "\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string input = Str(data, size);
  const std::size_t lf = input.find('\n');
  if (lf == std::string::npos || lf == 0) return 0;
  std::string dial;
  for (std::size_t i = 0; i < lf && dial.size() < 15; ++i) {
    dial += static_cast<char>('0' + static_cast<uint8_t>(input[i]) % 10);
  }
  const std::string other = dial.substr(dial.size() / 2);
  const std::string file = input.substr(lf + 1);

  FakePlatform p;
  LocalConsole console(p.console);
  p.WriteFile("exclude.cfg", file);
  for (const std::string& d : {dial, other}) {
    bool got = false;
    FUZZ_CHECK(ExitCodeOf([&] { got = IsExcluded(p.dos, console, d); }) == -1, "the check ended");
    FUZZ_CHECK(got == ModelExcluded(file, d), "check of " + d + " in " + Shown(file));
  }

  FUZZ_CHECK(ExitCodeOf([&] { AppendExcluded(p.dos, console, dial); }) == -1, "the append ended");
  const std::string after = p.ReadFile("exclude.cfg");
  const std::string want = ModelAppend(file, dial);
  FUZZ_CHECK(after == want, "append of " + dial + " to " + Shown(file) + " gave " + Shown(after));
  FUZZ_CHECK(p.console.log.empty(), "console: " + Shown(p.console.log));

  bool now = false;
  FUZZ_CHECK(ExitCodeOf([&] { now = IsExcluded(p.dos, console, dial); }) == -1, "the check ended");
  // The new entry is read unless a 1Ah before it ends the list (the append
  // looks for one only among the file's last 128 bytes), or a last line
  // ended by a LF alone, which the reader does not take for a line end,
  // joins it.
  const std::string kept = file.substr(0, AppendAt(file));
  const bool joined = !kBareLfEndsLine && !kept.empty() && kept.back() == '\n';
  if (kept.find('\x1A') == std::string::npos && !joined) {
    FUZZ_CHECK(now, "the appended " + dial + " is not refused: " + Shown(after));
  }
  // An entry that refused the other dial string before still refuses it.
  bool other_now = false;
  FUZZ_CHECK(ExitCodeOf([&] { other_now = IsExcluded(p.dos, console, other); }) == -1,
             "check ended");
  if (ModelExcluded(file, other))
    FUZZ_CHECK(other_now, "an earlier entry stopped refusing " + other);
  return 0;
}
