/*
 * Checks which settings of the test clock rate are accepted, and the arithmetic of a clock running
 * at such a rate. The settings come from a map instead of the process environment, and time from a
 * VirtualClock that the test advances by hand, so the results are exact.
 */
#include "platform/clock_rate.h"

#include <gtest/gtest.h>

#include <map>

#include "base/test_kit_test.h"
#include "platform/virtual_clock_fake.h"

namespace torniq {
namespace {

using test_kit::HasSubstr;

TEST(TestClockRateTest, HonouredOnlyWithTheTestMarker) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    int rate;  // 0: refused
  } cases[] = {
      {"unset", {}, 1},
      {"unset with the marker", {{"TORNIQ_TESTING", "1"}}, 1},
      {"with the marker", {{"TORNIQ_TEST_CLOCK_RATE", "20"}, {"TORNIQ_TESTING", "1"}}, 20},
      {"without the marker", {{"TORNIQ_TEST_CLOCK_RATE", "20"}}, 0},
      {"marker not 1", {{"TORNIQ_TEST_CLOCK_RATE", "20"}, {"TORNIQ_TESTING", "yes"}}, 0},
      {"empty marker", {{"TORNIQ_TEST_CLOCK_RATE", "20"}, {"TORNIQ_TESTING", ""}}, 0},
      {"zero", {{"TORNIQ_TEST_CLOCK_RATE", "0"}, {"TORNIQ_TESTING", "1"}}, 0},
      {"too fast", {{"TORNIQ_TEST_CLOCK_RATE", "101"}, {"TORNIQ_TESTING", "1"}}, 0},
      {"not a number", {{"TORNIQ_TEST_CLOCK_RATE", "20x"}, {"TORNIQ_TESTING", "1"}}, 0},
      {"empty", {{"TORNIQ_TEST_CLOCK_RATE", ""}, {"TORNIQ_TESTING", "1"}}, 0},
  };
  for (const Case& c : cases) {
    // A name not in the map gives no value, but an empty string is still a value: this keeps
    // "unset" (rate 1) apart from "empty" (refused).
    auto env = [&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    std::string error;
    EXPECT_EQ(TestClockRate(env, &error), c.rate) << c.name;
    if (c.rate == 0) {
      EXPECT_THAT(error, HasSubstr("TORNIQ_TEST_CLOCK_RATE")) << c.name;
    } else {
      EXPECT_EQ(error, "") << c.name;
    }
  }
}

// Waits round up: 54,925 / 20 is 2,746.25, and 2,746 real us would bring the scaled clock only
// 54,920 us on, short of the tick.
TEST(ScaledClockSourceTest, RunsRateTimesFasterAndItsWaitsTakeAShareOfRealTime) {
  VirtualClock real;
  // The exact comparisons below hold only if reading the clock does not move it.
  real.poll_step_micros = 0;
  const int64_t start = real.NowMicros();
  ScaledClockSource scaled(real, 20);
  EXPECT_EQ(scaled.NowMicros(), start);
  real.Advance(1'000);
  EXPECT_EQ(scaled.NowMicros(), start + 20'000);
  // A tick of the scaled clock (54,925 us) passes in 2,747 real us.
  EXPECT_EQ(scaled.RealMicros(54'925), 2'747);
  EXPECT_EQ(scaled.RealMicros(0), 0);
  EXPECT_EQ(real.RealMicros(54'925), 54'925);
}

}  // namespace
}  // namespace torniq
