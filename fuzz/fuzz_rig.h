// What the fuzz targets share: a check that aborts with a message (libFuzzer
// then saves the input), the door's end as an exception, and the terminal
// parts of one run over the fake platform.
//
// A target is a thin adapter: it turns the input into a call of the door's
// own code and compares the outcome with what the rules say.  Anything the
// rules do not decide is only run, for the sanitizers to watch.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "doorlink/door_link.h"
#include "hostdata/host_config_record.h"
#include "hostdata/host_run_test.h"  // ExitCodeOf, HostRun
#include "platform/fake_platform_fake.h"
#include "platform/local_console.h"
#include "platform/program_end.h"
#include "terminal/colour_output.h"
#include "terminal/line_input.h"
#include "terminal/text_file_display.h"

namespace torniq::fuzz {

// Stops the run with `what`: a finding.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

// Fails with `what` when `ok` is false; `what` is built only then, so a
// message that shows the bytes costs nothing on the inputs that pass.
#define FUZZ_CHECK(ok, what)               \
  do {                                     \
    if (!(ok)) ::torniq::fuzz::Fail(what); \
  } while (0)

// Printable form of bytes for a failure message.
inline std::string Shown(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// a-z as A-Z, every other byte as it is.
inline char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

inline std::string Str(const uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// The door's common exit path as the terminal parts see it: counts and
// unwinds like the real EndDoor.
struct CountingEnd : DoorEnd {
  int calls = 0;
  [[noreturn]] void EndDoor() override {
    ++calls;
    throw ProgramEnd{0};
  }
};

// The door's output and input over the fake platform, the link started.
// CallerAnsi is byte 693, CallerRip byte 6159 of the host record.
struct TerminalRig {
  TerminalRig() {
    link.DoorLinkInit();
    p.driver.calls.clear();
  }
  void Ansi(bool on) { host.bytes[693] = on ? 1 : 0; }
  void Rip(bool on) { host.bytes[6159] = on ? 1 : 0; }
  // The nth carrier test (1-based) finds the line dropped; 0: none does.
  void DropCarrierAtTest(int n) {
    p.driver.on_call = [this, n](FakeDriver& d, DriverCall& call) {
      if (call.Is(wire::DriverFunction::kCarrier) && ++carrier_tests == n)
        d.carrier = false, call.out.bx = 0;
    };
  }

  FakePlatform p;
  LocalConsole console{p.console};
  ExitChain exits;
  DoorLink link{p.dos, console, exits};
  HostConfig host;
  CountingEnd end;
  ColourOutput out{console, link, host, end};
  LineInput input{out};
  TextFileDisplay files{out, p.dos};
  int carrier_tests = 0;
};

}  // namespace torniq::fuzz
