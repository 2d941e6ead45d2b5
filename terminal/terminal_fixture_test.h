// What the tests of the terminal presentation share: the fake platform with
// a scripted caller, the door's output and input over it, and a small model
// of what a caller receives for a text with colour codes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "doorlink/door_link.h"
#include "hostdata/host_config_record.h"
#include "platform/fake_platform_fake.h"
#include "platform/local_console.h"
#include "platform/program_end.h"
#include "terminal/colour_output.h"
#include "terminal/line_input.h"
#include "terminal/screens.h"
#include "terminal/text_file_display.h"

namespace torniq {

struct RecordingEnd : DoorEnd {
  int calls = 0;
  [[noreturn]] void EndDoor() override {
    ++calls;
    throw ProgramEnd{0};
  }
};

// The bytes a caller receives for `text` shown with ShowText: "\cr" is
// CR LF, a colour code is its SGR sequence for an ANSI caller and nothing
// otherwise.  Only the lower-case codes the screens use are known here.
inline std::string CallerBytes(std::string_view text, bool ansi) {
  struct Code {
    const char* code;
    const char* sgr;
  };
  static const Code kCodes[] = {
      {"bk", "0;30"}, {"bl", "0;34"}, {"gr", "0;32"}, {"lb", "1;34"},
      {"rd", "0;31"}, {"mg", "0;35"}, {"br", "0;33"}, {"gy", "0;37"},
      {"dg", "1;30"}, {"lg", "1;32"}, {"lc", "1;36"}, {"lr", "1;31"},
      {"lm", "1;35"}, {"wh", "1;37"}, {"cy", "0;36"}, {"ye", "1;33"},
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    std::string_view code = text.substr(i + 1, 2);
    i += 2;
    if (code == "cr") {
      out += "\r\n";
      continue;
    }
    bool known = false;
    for (const Code& c : kCodes) {
      if (code != c.code) continue;
      known = true;
      if (ansi) out += std::string("\x1b[") + c.sgr + "m";
    }
    EXPECT_TRUE(known) << "unknown code in expectation: " << code;
  }
  return out;
}

class TerminalTest : public ::testing::Test {
 protected:
  TerminalTest() {
    // A test whose caller never sends the awaited key would poll forever: the
    // line drops after a generous number of empty polls, which ends the door.
    p.driver.on_call = [this](FakeDriver& d, DriverCall& call) {
      if (call.in.ax == 9 && !after_purge_.empty()) {
        d.Type(after_purge_);
        after_purge_.clear();
      }
      if (also_on_call) also_on_call(d, call);
      if (call.in.ax != 4 || !d.keys.empty()) return;
      if (++idle_polls_ > 100000) d.carrier = false;
    };
  }
  void Start() {
    link.DoorLinkInit();
    p.driver.calls.clear();  // each test sees only its own driver calls
  }
  void SetUp() override { Start(); }

  // CallerAnsi is byte 693 and CallerRip byte 6159 of CONFIG.SL2.
  void Ansi(bool on) { host.bytes[693] = on ? 1 : 0; }
  void Rip(bool on) { host.bytes[6159] = on ? 1 : 0; }

  // Keys the caller types right after the next purge of the input.
  void TypeAfterPurge(std::string keys) { after_purge_ = std::move(keys); }

  // Runs `step`, which is expected to end the door; true when it did so
  // through EndDoor.
  template <typename F>
  bool EndsTheDoor(F step) {
    int before = end.calls;
    try {
      step();
    } catch (const ProgramEnd& e) {
      return e.code == 0 && end.calls == before + 1;
    }
    return false;
  }

  // A test's own addition to the scripted driver, run after every call.
  std::function<void(FakeDriver&, DriverCall&)> also_on_call;

  FakePlatform p;
  LocalConsole console{p.console};
  ExitChain exits;
  DoorLink link{p.dos, console, exits};
  HostConfig host;
  RecordingEnd end;
  ColourOutput out{console, link, host, end};
  LineInput input{out};
  TextFileDisplay files{out, p.dos};
  Screens screens{out, input, files};

 private:
  int idle_polls_ = 0;
  std::string after_purge_;
};

}  // namespace torniq
