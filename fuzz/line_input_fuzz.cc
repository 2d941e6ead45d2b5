// The line editor and the two key waits on any keys.  EditField is compared
// with a model of the editing rules; PressReturn and AskContinueQuit must
// end exactly as the keys decide.  When the keys run out the line drops, so
// every wait ends.
//
// Input: byte 0 = what runs (0-1: EditField in echo mode 0 or 1, 2:
// PressReturn, 3: AskContinueQuit); bytes 1-2 = EditField's maximum, a
// signed 16-bit little-endian number; the rest are the keys, typed after the
// wait's purge of the input (PressReturn does not purge: typed ahead).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_rig.h"

using namespace torniq;
using namespace torniq::fuzz;

namespace {

struct Edited {
  bool returned = false;
  std::string field;
  std::string echo;  // to the caller and to the local console alike
};

// RETURN ends the field; backspace takes the last character back (nothing
// on an empty field); any other byte is a character while the field has
// room for it (at most 255, nothing for a maximum of 0 or less).
Edited ModelEditField(std::string_view keys, bool masked, int max_length) {
  const std::size_t max = max_length <= 0 ? 0 : std::min(max_length, 255);
  Edited e;
  for (char k : keys) {
    if (k == '\r') {
      e.returned = true;
      return e;
    }
    if (k == '\b') {
      if (!e.field.empty()) {
        e.field.pop_back();
        e.echo += "\b \b";
      }
      continue;
    }
    if (e.field.size() >= max) continue;
    e.field += k;
    e.echo += masked ? '.' : k;
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int what = data[0] % 4;
  const int16_t max_length = static_cast<int16_t>(data[1] | data[2] << 8);
  const std::string keys = Str(data + 3, size - 3);

  TerminalRig rig;
  FakeDriver& d = rig.p.driver;
  // Typed ahead, then purged by every wait but PressReturn's.
  d.Type("zz");
  bool typed = false;
  d.on_call = [&](FakeDriver& drv, DriverCall& call) {
    if (call.Is(wire::DriverFunction::kPurgeInput) && !typed) {
      drv.Type(keys);
      typed = true;
    }
    if (call.Is(wire::DriverFunction::kKeyWaiting) && drv.keys.empty() && typed)
      drv.carrier = false;
  };
  if (what == 2) {
    d.keys.clear();
    d.Type(keys);
    typed = true;
  }

  Bytes field;
  const int code = ExitCodeOf([&] {
    switch (what) {
      case 0:
      case 1:
        field = rig.input.EditField(what, max_length);
        break;
      case 2:
        rig.input.PressReturn();
        break;
      default:
        rig.input.AskContinueQuit();
        break;
    }
  });
  FUZZ_CHECK(code == -1 || (code == 0 && rig.end.calls == 1), "a wait ended other than by EndDoor");

  if (what <= 1) {
    const Edited want = ModelEditField(keys, what == 1, max_length);
    FUZZ_CHECK((code == -1) == want.returned, "EditField returned without RETURN, or not with it");
    if (want.returned)
      FUZZ_CHECK(field == want.field, "field " + Shown(field) + ", want " + Shown(want.field));
    FUZZ_CHECK(d.sent == want.echo, "caller got " + Shown(d.sent) + ", want " + Shown(want.echo));
    FUZZ_CHECK(rig.p.console.log == want.echo,
               "local shows " + Shown(rig.p.console.log) + ", want " + Shown(want.echo));
  } else if (what == 2) {
    const bool has_return = keys.find('\r') != std::string::npos;
    FUZZ_CHECK((code == -1) == has_return, "PressReturn ended other than at the first RETURN");
    const std::string_view tail = "\r\n";
    FUZZ_CHECK(!has_return || d.sent.ends_with(tail), "no CR LF after the RETURN");
  } else {
    const std::size_t first = keys.find_first_of("CcQq");
    const bool cont = first != std::string::npos && (keys[first] == 'C' || keys[first] == 'c');
    FUZZ_CHECK((code == -1) == cont, "AskContinueQuit did not follow the first C or Q");
    const std::string_view echo = cont ? "Continue" : "Quit";
    if (first != std::string::npos) FUZZ_CHECK(d.sent.ends_with(echo), "no echo of the answer");
  }
  return 0;
}
