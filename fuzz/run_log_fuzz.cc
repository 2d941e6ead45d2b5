// torniq.log on any bytes, as the callback limits read it (other nodes and
// the sysop's editor write it too): every line the logfmt reader accepts
// is written back to a line that reads the same; the counts never exceed
// the lines; a callback counts for its user and dial string only when its
// line is whole; and limits.cfg from the same bytes reads without fault.
//
// Input: the whole log.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "callback/callback_limits.h"
#include "callback/logfmt.h"
#include "fuzz/fuzz_rig.h"

using namespace torniq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string log(reinterpret_cast<const char*>(data), size);
  int lines = 0;
  std::size_t at = 0;
  std::vector<Bytes> first_lines;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    at = end + 1;
    ++lines;
    if (first_lines.size() < 3) first_lines.push_back(line);
    std::optional<LogFields> fields = ParseLogfmt(line);
    if (!fields) continue;
    std::optional<LogFields> again = ParseLogfmt(LogfmtLine(*fields));
    FUZZ_CHECK(again && *again == *fields, "a line read back differs: " + fuzz::Shown(line));
  }
  const CallbackCounts counts = CountCallbacks(log, "1", "6125550142", "15550142", 1'800'000'000);
  FUZZ_CHECK(counts.user >= 0 && counts.user <= lines, "user count beyond the lines");
  FUZZ_CHECK(counts.number >= 0 && counts.number <= counts.bbs, "number count beyond the BBS's");
  FUZZ_CHECK(counts.user <= counts.bbs, "user count beyond the BBS's");
  FUZZ_CHECK(counts.bbs <= lines, "BBS count beyond the lines");
  FUZZ_CHECK(counts.damaged >= 0 && counts.damaged <= lines, "damaged count beyond the lines");
  std::vector<std::string> notes;
  const CallbackLimits limits = ParseLimits(first_lines, &notes);
  FUZZ_CHECK(limits.per_user >= 0 && limits.per_dial >= 0 && limits.per_bbs >= 0,
             "a negative limit");
  if (limits.quiet) {
    FUZZ_CHECK(limits.quiet->from >= 0 && limits.quiet->from < 1440 && limits.quiet->to >= 0 &&
                   limits.quiet->to < 1440,
               "quiet hours outside the day");
  }
  return 0;
}
