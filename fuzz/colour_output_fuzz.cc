// ShowText on any text, for a plain or an ANSI caller, with the carrier lost
// at a chosen test.  What the caller and the local console get is compared
// with the colour-code model.
//
// Input: byte 0 bit 0 = ANSI caller; byte 1 = the carrier test (1-based)
// that finds the line dropped, 0 = never; the rest is the text.
#include <cstddef>
#include <cstdint>

#include "fuzz/colour_model.h"
#include "fuzz/fuzz_rig.h"

using namespace torniq;
using namespace torniq::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool ansi = data[0] & 1;
  const int drop_at = data[1];
  const std::string text = Str(data + 2, size - 2);

  TerminalRig rig;
  rig.Ansi(ansi);
  rig.DropCarrierAtTest(drop_at);
  const int code = ExitCodeOf([&] { rig.out.ShowText(text); });

  const ShownText want = ModelShowText(text, ansi);
  CheckShown(rig, code, want);
  FUZZ_CHECK(code == -1 || (drop_at > 0 && drop_at <= rig.carrier_tests),
             "ended with the carrier up");
  return 0;
}
