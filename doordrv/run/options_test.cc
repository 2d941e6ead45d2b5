#include "doordrv/run/options.h"

#include <gtest/gtest.h>

namespace torniq::doordrv {
namespace {

TEST(OptionsTest, SimulatedLineSettings) {
  Options o;
  std::string error;
  ASSERT_TRUE(ParseOptions({"-C",         "/node",         "--script", "s.txt",    "--number",
                            "5125550100", "--route",       "5551234",  "--busy",   "5552000",
                            "--unrouted", "busy",          "--rate",   "2400/ARQ", "--answer-after",
                            "0",          "--report",      "lost",     "--fast",   "--guard-ms",
                            "0",          "--key-wait-ms", "2",        "--",       "torniq",
                            "-x"},
                           &o, &error))
      << error;
  EXPECT_EQ(o.node_dir, "/node");
  EXPECT_EQ(o.caller, Options::CallerKind::kScript);
  EXPECT_EQ(o.sim.caller_number, "5125550100");
  EXPECT_EQ(o.sim.extra_numbers, std::vector<std::string>{"5551234"});
  EXPECT_EQ(o.sim.busy_numbers, std::vector<std::string>{"5552000"});
  EXPECT_TRUE(o.sim.unrouted_busy);
  EXPECT_EQ(o.sim.rate, "2400/ARQ");
  EXPECT_EQ(o.sim.answer_after_rings, 0);
  EXPECT_EQ(o.sim.report, ConnectReport::kLost);
  EXPECT_EQ(o.sim.dial_ms, 300);
  EXPECT_EQ(o.sim.ring_ms, 500);
  EXPECT_EQ(o.sim.guard_ms, 0);
  EXPECT_EQ(o.driver.key_wait_ms, 2);
  EXPECT_EQ(o.door, (std::vector<std::string>{"torniq", "-x"}));
}

TEST(OptionsTest, CallerModemPlacesTheFirstCall) {
  Options o;
  std::string error;
  ASSERT_TRUE(ParseOptions({"--caller-modem", "modem", "--bbs-number", "5551000", "--", "torniq"},
                           &o, &error))
      << error;
  EXPECT_EQ(o.caller, Options::CallerKind::kModem);
  EXPECT_EQ(o.caller_modem, "modem");
  EXPECT_TRUE(o.sim.caller_dials);
  EXPECT_EQ(o.sim.bbs_number, "5551000");
  EXPECT_FALSE(Options{}.sim.caller_dials);
}

TEST(OptionsTest, MistakesAreNamed) {
  struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{}, "no door program given (doordrv [options] -- PROGRAM [ARGS])"},
      {{"--"}, "no door program given (doordrv [options] -- PROGRAM [ARGS])"},
      {{"--frob", "--", "d"}, "unknown option \"--frob\""},
      {{"-C"}, "-C needs a value"},
      {{"--line", "isdn", "--", "d"}, "--line is sim or serial, not \"isdn\""},
      {{"--number", "555-0142", "--", "d"}, "--number needs digits, not \"555-0142\""},
      {{"--number", "5550142", "--", "d"},
       "--number needs ten digits (area code, exchange, line), not \"5550142\""},
      {{"--ring-ms", "-1", "--", "d"}, "--ring-ms needs a whole number of 0 or more, not \"-1\""},
      {{"--report", "kept", "--", "d"}, "--report is held or lost, not \"kept\""},
      {{"--unrouted", "ring", "--", "d"}, "--unrouted is busy or no-answer, not \"ring\""},
      {{"--line", "serial", "--", "d"}, "--line serial needs --device PATH"},
      {{"--bbs-number", "555-0100", "--", "d"}, "--bbs-number needs digits, not \"555-0100\""},
      {{"--caller-modem"}, "--caller-modem needs a value"},
  };
  for (const auto& c : cases) {
    Options o;
    std::string error;
    EXPECT_FALSE(ParseOptions(c.args, &o, &error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace torniq::doordrv
