// The modem-reply scanner on any bytes from a modem: the same results
// however the bytes are split; each result's line holds no line end, came
// from the input, and parses to the same result on its own; only a connect
// result carries a rate, and a verbose one the rate written in its line.
//
// Input: byte 0 seeds where the reads are split; the rest is what the
// modem sent.
#include <cstddef>
#include <cstdint>

#include "doordrv/line/modem_reply.h"
#include "fuzz/fuzz_rig.h"

using namespace torniq;
using namespace torniq::fuzz;
using namespace torniq::doordrv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string in = Str(data + 1, size - 1);

  ModemReplyScanner whole;
  const std::vector<ModemReply> all = whole.Feed(in);

  ModemReplyScanner split;
  std::vector<ModemReply> pieces;
  unsigned seed = data[0] | 1u;
  for (std::size_t at = 0; at < in.size();) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t n = std::min<std::size_t>(in.size() - at, (seed >> 16) % 9);
    for (ModemReply& r : split.Feed(std::string_view(in).substr(at, n))) pieces.push_back(r);
    at += n;
  }
  FUZZ_CHECK(all == pieces, "results differ when the bytes are split");

  for (const ModemReply& r : all) {
    FUZZ_CHECK(r.line.find_first_of("\r\n") == std::string::npos, "a line end in " + Shown(r.line));
    FUZZ_CHECK(in.find(r.line) != std::string::npos, "a line not sent: " + Shown(r.line));
    ModemReply again;
    FUZZ_CHECK(ParseModemReply(r.line, &again) && again == r, "reparse differs: " + Shown(r.line));
    FUZZ_CHECK(r.rate == 0 || ConnectsLine(r.result), "a rate on a result that is no connect");
    FUZZ_CHECK(!(ConnectsLine(r.result) && EndsAttempt(r.result)),
               "a connect that ends the attempt");
    if (r.result == ModemResult::kConnect && r.line.size() > 8) {
      FUZZ_CHECK(r.line.find(std::to_string(r.rate)) != std::string::npos,
                 "rate " + std::to_string(r.rate) + " is not in " + Shown(r.line));
    }
  }
  return 0;
}
