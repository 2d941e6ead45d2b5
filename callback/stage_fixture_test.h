// What the tests of the callback stages share: every module of a run wired
// over the fake platform, the modem-and-caller model on its driver, and an
// EndDoor that only records that it was reached.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "callback/door_parts.h"
#include "doorlink/door_link.h"
#include "hostdata/host_files.h"
#include "hostdata/shared_access.h"
#include "hostdata/user_data.h"
#include "multitask/multitasker.h"
#include "platform/fake_platform_fake.h"
#include "platform/local_console.h"
#include "platform/program_end.h"
#include "terminal/colour_output.h"
#include "terminal/line_input.h"
#include "terminal/screens.h"
#include "terminal/text_file_display.h"
#include "testing/testbridge/sim_modem_fake.h"

namespace torniq {

struct StageEnd : DoorEnd {
  int calls = 0;
  [[noreturn]] void EndDoor() override {
    ++calls;
    throw ProgramEnd{0};
  }
};

class StageTest : public ::testing::Test {
 protected:
  StageTest() {
    multitask.InitMultitasker();
    shared.InitSharedAccess();
    host.InitHostConfig();
    user.InitUserFile();
    link.DoorLinkInit();
  }
  ~StageTest() override { exits.Run(); }
  // A stage stuck at a key wait its script never answers has been ended by
  // the modem's watchdog; say where it was.
  void TearDown() override { EXPECT_EQ(modem.stuck, ""); }

  // Host configuration bytes at their documented offsets.
  void SetHostByte(std::size_t offset, uint8_t value) { host.config().bytes[offset] = value; }

  // Runs `stage`; true when it ended the door (EndDoor) rather than returning.
  template <typename F>
  bool Ends(F stage) {
    try {
      stage();
      return false;
    } catch (const ProgramEnd& e) {
      EXPECT_EQ(e.code, 0);
      return true;
    }
  }

  FakePlatform p;
  SimModem modem{p.driver, p.clock};
  LocalConsole console{p.console};
  ExitChain exits;
  Multitask multitask{p.probes, p.bios, p.dos};
  SharedAccess shared{p.dos, console, multitask};
  HostFiles host{p.dos, console, shared, multitask};
  UserData user{shared, host, exits};
  DoorLink link{p.dos, console, exits};
  StageEnd end;
  ColourOutput out{console, link, host.config(), end};
  LineInput input{out};
  TextFileDisplay files{out, p.dos};
  Screens screens{out, input, files};
  RunState state;
  DoorParts parts{p.dos, console, exits, multitask, shared,  host, user,
                  link,  out,     input, files,     screens, end,  state};
};

}  // namespace torniq
