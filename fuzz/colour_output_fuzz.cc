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
  int carrier_tests = 0;
  rig.p.driver.on_call = [&](FakeDriver& d, DriverCall& call) {
    if (call.in.ax == 2 && ++carrier_tests == drop_at) d.carrier = false, call.out.bx = 0;
  };
  const int code = ExitCodeOf([&] { rig.out.ShowText(text); });

  const ShownText want = ModelShowText(text, ansi);
  const std::string& sent = rig.p.driver.sent;
  const std::string& local = rig.p.console.log;
  if (code == -1) {
    Check(sent == want.caller, "caller got " + Shown(sent) + ", want " + Shown(want.caller));
    Check(local == want.local, "local shows " + Shown(local) + ", want " + Shown(want.local));
    Check(rig.end.calls == 0, "EndDoor without a lost carrier");
  } else {
    Check(code == 0 && rig.end.calls == 1, "a lost carrier ends the door through EndDoor");
    Check(drop_at > 0 && drop_at <= carrier_tests, "ended with the carrier up");
    Check(want.caller.compare(0, sent.size(), sent) == 0,
          "caller got " + Shown(sent) + ", not a beginning of " + Shown(want.caller));
    Check(want.local.compare(0, local.size(), local) == 0,
          "local shows " + Shown(local) + ", not a beginning of " + Shown(want.local));
  }
  return 0;
}
