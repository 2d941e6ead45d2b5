#include "doordrv/link/driver.h"

#include <gtest/gtest.h>

#include <sstream>

#include "doordrv/line/line_fake.h"

namespace torniq::doordrv {
namespace {

// Words a function does not name must come back exactly as sent.
constexpr Regs kStale{0, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888, 0x9999};

Regs With(uint16_t ax, Regs r = kStale) {
  r.ax = ax;
  return r;
}

class DriverTest : public ::testing::Test {
 protected:
  FakeLine line_;
  std::ostringstream errors_;
  DriverOptions options_;
  Driver driver_{line_, options_, errors_};
};

TEST_F(DriverTest, VectorHoldsTheSignatureOnlyAt79h) {
  EXPECT_EQ(driver_.ReadVector(0x79), (FarPtr{0x0000, 0x736C}));
  EXPECT_EQ(driver_.ReadVector(0x7E), (FarPtr{0, 0}));
  EXPECT_EQ(driver_.ReadVector(0x00), (FarPtr{0, 0}));
}

TEST_F(DriverTest, BooleanQueriesAnswerInBxAndKeepTheOtherWords) {
  struct Case {
    const char* name;
    uint16_t function;
    bool carrier, switch_on;
    uint16_t bx;
  } cases[] = {
      {"carrier up", 2, true, true, 1},     {"carrier down", 2, false, true, 0},
      {"switch on", 11, true, true, 1},     {"switch off", 11, true, false, 0},
      {"no key waiting", 4, true, true, 0},
  };
  for (const Case& c : cases) {
    line_.carrier = c.carrier;
    line_.switch_on = c.switch_on;
    Regs out = driver_.Interrupt(0x7E, With(c.function), {});
    Regs expected = With(c.function);
    expected.bx = c.bx;
    EXPECT_EQ(out, expected) << c.name;
  }
}

TEST_F(DriverTest, KeyReadyWaitsTheConfiguredTimeThenKeysComeOutInOrder) {
  EXPECT_EQ(driver_.Interrupt(0x7E, With(4), {}).bx, 0);
  EXPECT_EQ(line_.read_timeouts.back(), 300);
  line_.incoming = "ab\xFF";
  EXPECT_EQ(driver_.Interrupt(0x7E, With(4), {}).bx, 1);
  // The driver takes one byte at a time: the rest stays in the line, which
  // drops it when the caller leaves.
  EXPECT_EQ(line_.incoming, "b\xFF");
  // A byte already fetched answers function 4 without asking the line again.
  size_t reads = line_.read_timeouts.size();
  EXPECT_EQ(driver_.Interrupt(0x7E, With(4), {}).bx, 1);
  EXPECT_EQ(line_.read_timeouts.size(), reads);
  EXPECT_EQ(driver_.Interrupt(0x7E, With(5), {}).bx, 0x0061);
  EXPECT_EQ(driver_.Interrupt(0x7E, With(5), {}).bx, 0x0062);
  EXPECT_EQ(driver_.Interrupt(0x7E, With(5), {}).bx, 0x00FF);
  // A key asked for blindly: nothing waits, BX = 0, and the line is not waited on.
  EXPECT_EQ(driver_.Interrupt(0x7E, With(5), {}).bx, 0);
  EXPECT_EQ(line_.read_timeouts.back(), 0);
}

// The benchmark's key latency counts each key once, when function 4 first
// hands it over.
TEST_F(DriverTest, EachKeyIsReportedOnceWhenFunction4FirstAnswersIt) {
  int reported = 0;
  DriverOptions options;
  options.key_answered = [&] { ++reported; };
  Driver driver(line_, options, errors_);
  driver.Interrupt(0x7E, With(4), {});
  EXPECT_EQ(reported, 0);
  line_.incoming = "ab";
  driver.Interrupt(0x7E, With(4), {});
  driver.Interrupt(0x7E, With(4), {});  // the same byte again
  EXPECT_EQ(reported, 1);
  driver.Interrupt(0x7E, With(5), {});
  driver.Interrupt(0x7E, With(4), {});
  EXPECT_EQ(reported, 2);
}

TEST_F(DriverTest, PurgeDropsBytesTheDriverAlreadyFetched) {
  line_.incoming = "xyz";
  ASSERT_EQ(driver_.Interrupt(0x7E, With(4), {}).bx, 1);
  driver_.Interrupt(0x7E, With(9), {});
  EXPECT_EQ(line_.log.back(), "purge");
  EXPECT_EQ(driver_.Interrupt(0x7E, With(4), {}).bx, 0);
}

TEST_F(DriverTest, SendCharTakesBlAndBlockTakesTheFollowingBytes) {
  Regs r = With(6);
  r.bx = 0x12FF;  // BH is not part of the character
  EXPECT_EQ(driver_.Interrupt(0x7E, r, {}), r);
  Regs block = With(15);
  block.bx = 4;
  EXPECT_EQ(driver_.Interrupt(0x7E, block, "AT\r\n"), block);
  EXPECT_EQ(line_.written, std::string("\xFF"
                                       "AT\r\n"));
}

TEST_F(DriverTest, OpenPassesTheRegistersOnAndReportsAnUnusableLineOnce) {
  Regs r = With(0);
  r.bx = 1;
  r.cx = 0xFFF7;  // rate code sign-extended
  r.dx = 0x0203;
  r.si = 0xFFFF;
  line_.open_error = "no such device";
  driver_.Interrupt(0x7E, r, {});
  driver_.Interrupt(0x7E, r, {});
  ASSERT_EQ(line_.opened.size(), 2u);
  EXPECT_EQ(line_.opened[0].port, 1);
  EXPECT_EQ(line_.opened[0].rate_code, -9);
  EXPECT_EQ(line_.opened[0].setting, 0x0203);
  EXPECT_EQ(line_.opened[0].rate_locked, -1);
  EXPECT_EQ(errors_.str(), "doordrv: the line cannot be opened: no such device\n");
}

TEST_F(DriverTest, CloseHangUpAndSwitchReachTheLine) {
  driver_.Interrupt(0x7E, With(1), {});
  driver_.Interrupt(0x7E, With(3), {});
  driver_.Interrupt(0x7E, With(12), {});
  EXPECT_EQ(line_.log, (std::vector<std::string>{"close", "hangup"}));
  EXPECT_FALSE(line_.switch_on);
}

TEST_F(DriverTest, DriverInfoGivesTheDataAreaAndTheSignatureInCx) {
  Regs out = driver_.Interrupt(0x7E, With(199, Regs{}), {});
  EXPECT_EQ(out, (Regs{0x9FC0, 0x0010, 0x736C, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(DriverTest, UnknownFunctionsAndOtherInterruptsComeBackUnchanged) {
  EXPECT_EQ(driver_.Interrupt(0x7E, With(7), {}), With(7));
  EXPECT_EQ(driver_.Interrupt(0x7E, With(200), {}), With(200));
  EXPECT_EQ(driver_.Interrupt(0x21, With(2), {}), With(2));
  EXPECT_EQ(driver_.CallCount(2), 0u);
  EXPECT_TRUE(line_.log.empty());
}

TEST_F(DriverTest, CallCountsNameEachFunctionCalledInNumberOrder) {
  EXPECT_EQ(driver_.CallCounts(), "");
  EXPECT_EQ(driver_.CallsInWords(), "none");
  for (uint16_t f : {199, 2, 2, 15, 6, 6, 6, 0, 1, 3, 4, 5, 9, 11, 12, 7, 300})
    driver_.Interrupt(0x7E, With(f), {});
  driver_.Interrupt(0x21, With(4), {});  // another interrupt is not a driver call
  // The numbers leave out what the interface does not define.
  EXPECT_EQ(driver_.CallCounts(), " 0:1 1:1 2:2 3:1 4:1 5:1 6:3 9:1 11:1 12:1 15:1 199:1");
  EXPECT_EQ(driver_.CallsInWords(),
            "1 open port, 1 close port, 2 carrier test, 1 hang up, 1 key waiting, 1 get key, "
            "3 send character, 1 function 7, 1 purge input, 1 switch state, 1 switch toggle, "
            "1 send block, 1 driver info");
}

TEST_F(DriverTest, DataAreaWritesLandOnlyInsideTheArea) {
  driver_.WriteByte({0x9FC0, 0x0019}, 0x00);  // byte 9
  driver_.WriteByte({0x9FC0, 0x0010}, 0xAB);  // byte 0
  driver_.WriteByte({0x9FC1, 0x0002}, 0xCD);  // byte 2, another spelling of the address
  driver_.WriteByte({0x9FC0, 0x000F}, 0xEE);  // one below
  driver_.WriteByte({0x9FC0, 0x0030}, 0xEE);  // one past the 32 bytes
  EXPECT_EQ(driver_.DataAreaByte(0), 0xAB);
  EXPECT_EQ(driver_.DataAreaByte(2), 0xCD);
  for (std::size_t i : {1, 3, 9, 31}) EXPECT_EQ(driver_.DataAreaByte(i), 0) << i;
  // Nothing beside the area took the writes outside it.
  for (uint16_t f = 0; f < 256; ++f) EXPECT_EQ(driver_.CallCount(f), 0u) << f;
}

}  // namespace
}  // namespace torniq::doordrv
