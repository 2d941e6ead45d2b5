/*
 * Runs DoorLink against a fake platform whose driver logs interrupt calls and far byte writes, and
 * checks the registers sent and what the link makes of the answers. DoorLinkInit itself calls
 * function 199 when a driver is present, so tests that compare exact call lists first mark where
 * start-up ended. An on_call hook changes an answer before the link stores it. The later tests
 * break the link or run the exit chain, and check what the exit handler still sends.
 */
#include "doorlink/door_link.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/test_kit_test.h"
#include "platform/fake_platform_fake.h"
#include "platform/local_console.h"
#include "platform/program_end.h"

namespace torniq {
namespace {

using test_kit::HasSubstr;

class DoorLinkTest : public ::testing::Test {
 protected:
  // Left to the tests rather than done in a constructor, so that they can first change the vector,
  // set a hook or install an earlier exit handler.
  void Init() { link.DoorLinkInit(); }
  // Interrupt calls made after start-up (vector read and function 199).
  std::vector<DriverCall> CallsAfterInit() const {
    // Without MarkInit the start is 0 and the start-up call is included.
    return std::vector<DriverCall>(p.driver.calls.begin() + init_calls_, p.driver.calls.end());
  }
  void MarkInit() { init_calls_ = p.driver.calls.size(); }

  // The order of these members matters: link keeps references to p.dos, console and exits, so they
  // must be built before it and destroyed after it. The handler that Init installs in exits points
  // back at link, so the chain may be run only while link lives.
  FakePlatform p;
  LocalConsole console{p.console};
  ExitChain exits;
  DoorLink link{p.dos, console, exits};
  std::size_t init_calls_ = 0;
};

TEST_F(DoorLinkTest, VectorSignatureDecidesWhetherADriverIsPresent) {
  struct Case {
    const char* name;
    // Both halves must match: the right offset 0x736C in segment 1 is no driver.
    FarPtr vector;
    bool present;
  };
  const Case cases[] = {
      {"signature", {0x0000, 0x736C}, true},
      {"empty vector", {0x0000, 0x0000}, false},
      {"wrong segment", {0x0001, 0x736C}, false},
      {"a real handler", {0xF000, 0x1234}, false},
  };
  // Each row needs a platform and link of its own, because the vector is read during DoorLinkInit
  // and the counts below start from zero.
  for (const Case& c : cases) {
    FakePlatform fp;
    LocalConsole lc{fp.console};
    ExitChain ex;
    DoorLink dl{fp.dos, lc, ex};
    fp.driver.vector79 = c.vector;
    dl.DoorLinkInit();
    EXPECT_EQ(dl.DriverPresent(), c.present) << c.name;
    EXPECT_EQ(fp.driver.vector_reads, 1) << c.name;
    if (c.present) {
      ASSERT_EQ(fp.driver.calls.size(), 1u) << c.name;
      EXPECT_EQ(fp.driver.calls[0].intno, 0x7E);
      EXPECT_EQ(fp.driver.calls[0].in.ax, 199);
      // CX goes out as 0, so a signature found there afterwards is the driver's answer and not a
      // leftover.
      EXPECT_EQ(fp.driver.calls[0].in.cx, 0);
      // The area is the AX:BX of the fake's answer to function 199.
      EXPECT_EQ(dl.DriverDataArea(), (FarPtr{0x1234, 0x0010}));
    } else {
      EXPECT_TRUE(fp.driver.calls.empty()) << c.name;
      EXPECT_TRUE(dl.DriverDataArea().IsNull()) << c.name;
    }
  }
}

TEST_F(DoorLinkTest, WithoutADriverNothingIsCalledAndTheFallbacksHold) {
  p.driver.vector79 = FarPtr{0, 0};
  Init();
  link.DoorOpenPort(2, 5, 0x1234, 0);
  // Port 2 was asked for, but without a driver the number stays 0, which is why the close below
  // and the exit handler have nothing to release.
  EXPECT_EQ(link.OpenPortNumber(), 0);
  EXPECT_TRUE(link.DoorCarrier());
  EXPECT_TRUE(link.DoorSwitchState());
  EXPECT_FALSE(link.DoorKeyReady());
  EXPECT_TRUE(link.DoorDriverInfo().IsNull());
  link.DoorSendChar('A');
  const uint8_t block[] = {'x', 'y'};
  link.DoorSendBlock(block);
  link.DoorPurgeInput();
  link.DoorSwitchChange();
  link.DoorHangUp();
  link.DoorClosePort();
  link.DoorOutput().Write("AT\r\n");
  // The exit handler is installed without a driver too, and must stay silent.
  exits.Run();
  EXPECT_TRUE(p.driver.calls.empty());
  EXPECT_TRUE(p.driver.byte_writes.empty());
}

TEST_F(DoorLinkTest, OpenPortPassesTheArgumentsSignExtended) {
  Init();
  MarkInit();
  link.DoorOpenPort(2, 9, 0xABCD, 1);
  // 0x85 and 0xFF have their top bit set, so they must arrive as 0xFF85 and 0xFFFF, while the 9
  // and 1 above keep a zero high byte. The setting is a full word and passes unchanged.
  link.DoorOpenPort(3, 0x85, 0x0001, 0xFF);
  auto calls = CallsAfterInit();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].in.ax, 0x0000);
  EXPECT_EQ(calls[0].in.bx, 0x0002);
  EXPECT_EQ(calls[0].in.cx, 0x0009);
  EXPECT_EQ(calls[0].in.dx, 0xABCD);
  EXPECT_EQ(calls[0].in.si, 0x0001);
  EXPECT_EQ(calls[1].in.bx, 0x0003);
  EXPECT_EQ(calls[1].in.cx, 0xFF85);
  EXPECT_EQ(calls[1].in.si, 0xFFFF);
  // Opening port 3 over port 2 replaces the number without a close call: the log holds just the
  // two opens.
  EXPECT_EQ(link.OpenPortNumber(), 3);
}

TEST_F(DoorLinkTest, PortZeroOpensNothingAndLeavesNothingToClose) {
  Init();
  MarkInit();
  // The open returns before its interrupt and leaves the number at 0, so the close finds no port.
  link.DoorOpenPort(0, 5, 0, 0);
  link.DoorClosePort();
  EXPECT_TRUE(CallsAfterInit().empty());
}

TEST_F(DoorLinkTest, ClosingTwiceMakesOneCloseCall) {
  Init();
  link.DoorOpenPort(1, 5, 0, 0);
  link.DoorClosePort();
  // The first close set the port number back to 0, so this one raises no interrupt.
  link.DoorClosePort();
  EXPECT_EQ(p.driver.Count(1), 1);
  EXPECT_EQ(link.OpenPortNumber(), 0);
}

TEST_F(DoorLinkTest, BooleanQueriesCompareTheWholeBxWithOne) {
  Init();
  struct Case {
    uint16_t bx;
    bool expected;
  };
  // 0x0101 has a low byte of 1 and must still be false, which a test of BL alone would get wrong.
  for (Case c : {Case{1, true}, Case{0, false}, Case{2, false}, Case{0x0101, false}}) {
    // Functions 2, 4 and 11 are the three queries below. The hook holds c by reference, so it is
    // set again for each row and must not run after the loop.
    p.driver.on_call = [&](FakeDriver&, DriverCall& call) {
      if (call.in.ax == 2 || call.in.ax == 4 || call.in.ax == 11) call.out.bx = c.bx;
    };
    EXPECT_EQ(link.DoorCarrier(), c.expected) << c.bx;
    EXPECT_EQ(link.DoorKeyReady(), c.expected) << c.bx;
    EXPECT_EQ(link.DoorSwitchState(), c.expected) << c.bx;
  }
}

TEST_F(DoorLinkTest, TheRegisterImageKeepsStaleWordsAndStoresTheAnswer) {
  Init();
  // The driver answers function 2 with odd values in every word; the next
  // call carries them as the stale words of its image, the flags included.
  p.driver.on_call = [](FakeDriver&, DriverCall& call) {
    // Only function 2 is changed, so what the next request carries can be traced to this answer.
    if (call.in.ax == 2) {
      call.out =
          Regs{0x0002, 0x0001, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x0ACE};
    }
  };
  link.DoorCarrier();
  // 0xFF must go out as 0x00FF: a character is widened without its sign, unlike the rate code.
  link.DoorSendChar(0xFF);
  const DriverCall& send = p.driver.calls.back();
  // AX and BX are set anew for function 6; the other words are those function 2 answered.
  EXPECT_EQ(send.in,
            (Regs{0x0006, 0x00FF, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x0ACE}));
  // The send's own answer has now replaced the image, so the flags are no longer the 0x0ACE it
  // carried out.
  EXPECT_EQ(link.DoorRegisters().flags, p.driver.flags_out);
}

TEST_F(DoorLinkTest, BlockSendUsesLiveRegistersAndLeavesTheImageAlone) {
  Init();
  link.DoorCarrier();
  // A copy is needed: DoorRegisters returns a reference to the image, which would compare equal to
  // itself at the end.
  Regs before = link.DoorRegisters();
  // If the block send stored its answer, this BX would show up in the image and fail the last
  // check.
  p.driver.on_call = [](FakeDriver&, DriverCall& call) { call.out.bx = 0x9999; };
  const std::string bytes = "\x1b[1;33m";
  link.DoorSendBlock(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  const DriverCall& call = p.driver.calls.back();
  EXPECT_EQ(call.in.ax, 0x000F);
  // The escape sequence is 7 bytes long, so BX is 7.
  EXPECT_EQ(call.in.bx, bytes.size());
  // CX:DX carries a fixed far address; the bytes themselves travel beside the registers and are
  // checked as call.block.
  EXPECT_EQ(call.in.cx, DoorLink::kBlockAddress.seg);
  EXPECT_EQ(call.in.dx, DoorLink::kBlockAddress.off);
  EXPECT_EQ(call.block, bytes);
  EXPECT_EQ(link.DoorRegisters(), before);
}

TEST_F(DoorLinkTest, DriverInfoWithoutSignatureIsNull) {
  p.driver.answer_signature = false;
  p.driver.on_call = [](FakeDriver&, DriverCall& call) {
    if (call.in.ax == 199) {
      // AX and BX look like a usable address, but the word in CX is not the signature, so the pair
      // must be dropped.
      call.out.ax = 0x1234;
      call.out.bx = 0x5678;
      call.out.cx = 0x736D;
    }
  };
  Init();
  EXPECT_TRUE(link.DriverDataArea().IsNull());
  // With a null data area there is no byte 9 to clear, yet the hang-up call itself is still made.
  link.DoorHangUp();
  EXPECT_TRUE(p.driver.byte_writes.empty());
  EXPECT_EQ(p.driver.Count(3), 1);
}

TEST_F(DoorLinkTest, HangUpClearsByteNineOfTheDataAreaFirst) {
  Init();
  MarkInit();
  link.DoorHangUp();
  ASSERT_EQ(p.driver.byte_writes.size(), 1u);
  // The fake's area starts at 0x1234:0x0010, and offset 0x0010 + 9 = 0x0019.
  EXPECT_EQ(p.driver.byte_writes[0].first, (FarPtr{0x1234, 0x0019}));
  EXPECT_EQ(p.driver.byte_writes[0].second, 0);
  ASSERT_EQ(CallsAfterInit().size(), 1u);
  EXPECT_EQ(CallsAfterInit()[0].in.ax, 3);
}

TEST_F(DoorLinkTest, OutputDeviceSendsEachCharacterAsWritten) {
  Init();
  MarkInit();
  link.DoorOutput().Write("AT");
  link.DoorOutput().Write("\r\n");
  auto calls = CallsAfterInit();
  // Four characters make four calls: the device holds one character at a time and sends it before
  // taking the next.
  ASSERT_EQ(calls.size(), 4u);
  const uint16_t expected[] = {0x41, 0x54, 0x0D, 0x0A};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(calls[i].in.ax, 6);
    EXPECT_EQ(calls[i].in.bx, expected[i]);
  }
  // Reading goes the other way through the input device, one DoorGetKey per character.
  p.driver.Type("k");
  EXPECT_EQ(link.DoorInput().ReadChar(), 'k');
}

TEST_F(DoorLinkTest, ExitHandlerClosesAnOpenPortOnceAndHandsOn) {
  std::vector<std::string> order;
  // Installed before the link's handler, to show that the chain goes on past it.
  exits.Install([&] { order.push_back("earlier handler"); });
  Init();
  link.DoorOpenPort(1, 5, 0, 0);
  // A run-time error after the port was opened: the program ends and the
  // chain runs.
  try {
    RuntimeError(console, 100, "test");
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.code, 100);
  }
  // RuntimeError is not given the exit chain, so the test runs it by hand.
  exits.Run();
  order.push_back("after chain");
  EXPECT_EQ(p.driver.Count(1), 1);
  EXPECT_EQ(order, (std::vector<std::string>{"earlier handler", "after chain"}));
  EXPECT_THAT(p.console.log, HasSubstr("Runtime error 100 at test"));
}

// A link of its own, started, with port 1 open: for tables of cases.
struct OpenLink {
  // The members declared below are already built when this body runs. An OpenLink must not be
  // copied: its link refers to its own platform and console, and its exit chain to that link.
  OpenLink() {
    link.DoorLinkInit();
    link.DoorOpenPort(1, 5, 0, 0);
  }
  FakePlatform p;
  LocalConsole console{p.console};
  ExitChain exits;
  DoorLink link{p.dos, console, exits};
};

// Wherever the link breaks, the call that finds it writes one line and ends
// the program (exit 2); the exit handler then makes no driver call.
TEST_F(DoorLinkTest, ABrokenLinkEndsTheProgramAtOnce) {
  struct Case {
    const char* name;
    std::function<void(DoorLink&)> call;
  };
  const Case cases[] = {
      {"carrier test", [](DoorLink& l) { l.DoorCarrier(); }},
      {"key poll", [](DoorLink& l) { l.DoorKeyReady(); }},
      {"purge", [](DoorLink& l) { l.DoorPurgeInput(); }},
      {"send char", [](DoorLink& l) { l.DoorSendChar('x'); }},
      {"send block",
       [](DoorLink& l) {
         const uint8_t b[] = {'a', 'b'};
         l.DoorSendBlock(b);
       }},
      {"hang-up", [](DoorLink& l) { l.DoorHangUp(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenLink own;
    FakePlatform& fp = own.p;
    ExitChain& ex = own.exits;
    DoorLink& dl = own.link;
    // With port 1 open as well, the exit handler has both a hang-up and a close to make, so the
    // broken link has to silence both.
    dl.HangUpAtExit();
    // Set after the port was opened, so the failure is first met by the call under test.
    fp.driver.broken = true;  // the driver has gone
    // Stays -1 if the call returns without ending the program.
    int code = -1;
    try {
      c.call(dl);
    } catch (const ProgramEnd& end) {
      code = end.code;
    }
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(dl.LinkBroken());
    // Counted after the failure, so it does not matter whether the failing request itself was
    // logged.
    const std::size_t calls = fp.driver.calls.size();
    const std::size_t writes = fp.driver.byte_writes.size();
    ex.Run();
    EXPECT_EQ(fp.driver.calls.size(), calls);
    EXPECT_EQ(fp.driver.byte_writes.size(), writes);
    // Compared after the chain has run, so a second report from the exit handler would show too.
    EXPECT_EQ(fp.console.log, "\r\nLost the link to the door driver: ending the door.\r\n");
  }
}

// The exit handler hangs up before it closes the port only once the line
// may be off hook, and not at all after the port was closed.
TEST_F(DoorLinkTest, ExitHandlerHangsUpAnOpenPortAfterTheCallback) {
  struct Case {
    const char* name;
    bool callback_placed;
    bool port_closed_before;
    // Function numbers in the order expected: 3 hangs up, 1 closes the port.
    std::vector<uint16_t> exit_calls;
  };
  const Case cases[] = {
      {"before the callback", false, false, {1}},
      {"after the callback", true, false, {3, 1}},
      {"after EndDoor closed the port", true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenLink own;
    FakePlatform& fp = own.p;
    ExitChain& ex = own.exits;
    DoorLink& dl = own.link;
    if (c.callback_placed) dl.HangUpAtExit();
    // Closing resets the port number to 0, so the mark set by HangUpAtExit leads to no hang-up on
    // its own.
    if (c.port_closed_before) dl.DoorClosePort();
    // Taken after the close above, so that its call is not counted as the exit handler's.
    const std::size_t before = fp.driver.calls.size();
    const std::size_t writes = fp.driver.byte_writes.size();
    ex.Run();
    std::vector<uint16_t> got;
    for (std::size_t i = before; i < fp.driver.calls.size(); ++i)
      got.push_back(fp.driver.calls[i].in.ax);
    // The order counts as well: {3, 1} means the modem is hung up while the port is still open.
    EXPECT_EQ(got, c.exit_calls);
    // Byte 9 of the data area is cleared before the hang-up, as always.
    EXPECT_EQ(fp.driver.byte_writes.size() - writes, c.exit_calls.size() == 2 ? 1u : 0u);
  }
}

}  // namespace
}  // namespace torniq
