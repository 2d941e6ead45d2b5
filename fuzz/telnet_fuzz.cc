// The telnet decoder on any bytes from a client: the same keys and answers
// however the bytes are split across reads; answers are whole negotiation
// commands, at most one per command received; no LF reaches the door; and
// the keys, encoded again for the wire, decode to themselves.
//
// Input: byte 0 seeds where the reads are split; the rest is what the
// client sent.
#include <cstddef>
#include <cstdint>

#include "doordrv/callers/telnet.h"
#include "fuzz/fuzz_rig.h"

using namespace torniq;
using namespace torniq::fuzz;
using torniq::doordrv::TelnetCodec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string in = Str(data + 1, size - 1);

  TelnetCodec whole;
  whole.Start();
  std::string keys, reply;
  whole.Decode(in, keys, reply);

  TelnetCodec split;
  split.Start();
  std::string split_keys, split_reply;
  unsigned seed = data[0] | 1u;
  for (std::size_t at = 0; at < in.size();) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t n = std::min<std::size_t>(in.size() - at, (seed >> 16) % 7);
    split.Decode(std::string_view(in).substr(at, n), split_keys, split_reply);
    at += n;
  }
  FUZZ_CHECK(keys == split_keys,
             "keys differ when split: " + Shown(keys) + " / " + Shown(split_keys));
  FUZZ_CHECK(reply == split_reply, "answers differ when split");

  FUZZ_CHECK(keys.find('\n') == std::string::npos, "a LF reached the door: " + Shown(keys));
  FUZZ_CHECK(reply.size() % 3 == 0, "an answer that is not a whole command: " + Shown(reply));
  std::size_t commands = 0;
  for (std::size_t i = 0; i + 1 < in.size(); ++i) {
    const uint8_t verb = static_cast<uint8_t>(in[i + 1]);
    commands += static_cast<uint8_t>(in[i]) == 0xFF && verb >= 0xFB && verb <= 0xFE;
  }
  FUZZ_CHECK(reply.size() / 3 <= commands, "more answers than negotiations: " + Shown(reply));
  for (std::size_t i = 0; i < reply.size(); i += 3) {
    const uint8_t verb = static_cast<uint8_t>(reply[i + 1]);
    FUZZ_CHECK(static_cast<uint8_t>(reply[i]) == 0xFF && verb >= 0xFB && verb <= 0xFE,
               "a malformed answer: " + Shown(reply));
  }

  // Through the wire and back the keys stay the same, but for a NUL right
  // after a CR (a lone LF gives a CR, and a NUL may follow it), which the
  // decoder takes for the second half of an Enter.
  std::string want;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == '\0' && i > 0 && keys[i - 1] == '\r') continue;
    want += keys[i];
  }
  TelnetCodec again;
  std::string round, round_reply;
  again.Decode(TelnetCodec::Encode(keys), round, round_reply);
  FUZZ_CHECK(round == want, "encode and decode changed " + Shown(keys) + " into " + Shown(round));
  FUZZ_CHECK(round_reply.empty(), "data alone drew an answer");
  return 0;
}
