// A sysop text of any bytes shown to a plain or an ANSI caller, the carrier
// lost at a chosen test.  Compared with a model of the display rules: each
// byte with its top bit cleared; CR ends a line on both screens, and so does
// a LF alone (a LF whose byte before is a CR, with or without its top bit,
// belongs to that CR, even when a colour code took the CR); a backslash and
// the next two bytes as they stand (1Ah past the end) are one colour code;
// other bytes below 20h are dropped; 1Ah ends the file.
//
// Input: byte 0 bit 0 = ANSI caller; byte 1 = the carrier test (1-based)
// that finds the line dropped, 0 = never; the rest is the file.
#include <cstddef>
#include <cstdint>

#include "fuzz/colour_model.h"
#include "fuzz/fuzz_rig.h"
#include "fuzz/text_rules.h"

using namespace torniq;
using namespace torniq::fuzz;

namespace {

ShownText ModelShowFile(std::string_view whole, bool ansi) {
  const std::string_view file = UpToCtrlZ(whole);
  ShownText out{"\r\n", "\r\n"};
  auto raw = [&](std::size_t at) { return at < file.size() ? file[at] : '\x1A'; };
  for (std::size_t i = 0; i < file.size();) {
    const char c = static_cast<char>(file[i] & 0x7F);
    if (file[i] == '\n' && i > 0 && (file[i - 1] & 0x7F) == '\r') {
      ++i;
      continue;
    }
    if (AtLineEnd(file, i) || c == '\r') {
      out.caller += "\r\n";
      out.local += "\r\n";
      if (AtLineEnd(file, i)) {
        TakeLineEnd(file, i);
      } else {
        ++i;
      }
    } else if (c == '\\') {
      const char code[3] = {'\\', raw(i + 1), raw(i + 2)};
      const ShownText shown = ModelShowText(std::string_view(code, 3), ansi);
      out.caller += shown.caller;
      out.local += shown.local;
      i += 3;
    } else {
      if (static_cast<uint8_t>(c) >= 0x20) {
        out.caller += c;
        out.local += c;
      }
      ++i;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool ansi = data[0] & 1;
  const int drop_at = data[1];
  const std::string file = Str(data + 2, size - 2);

  TerminalRig rig;
  rig.Ansi(ansi);
  rig.p.WriteFile("intro.txt", file);
  rig.DropCarrierAtTest(drop_at);
  const int code = ExitCodeOf([&] { rig.files.ShowFile("intro.txt"); });
  FUZZ_CHECK(rig.files.LastFileStatus() == 0, "the file did not open");

  const ShownText want = ModelShowFile(file, ansi);
  CheckShown(rig, code, want);
  FUZZ_CHECK(code == -1 || (drop_at > 0 && drop_at <= rig.carrier_tests),
             "ended with the carrier up");
  return 0;
}
