// A faster clock for the project's end-to-end tests, for the door and for
// doordrv alike.
//
// The setting is the environment variable TORNIQ_TEST_CLOCK_RATE, a whole
// number from 1 to 100: the clock runs that many times faster than real
// time.  It is honoured only together with TORNIQ_TESTING=1, the marker a
// test run sets; set without the marker (or to a malformed value) it is
// refused with a message, and the program does not start, so a stray
// setting can never shorten a sysop's real waits unnoticed.  Unset, the
// clock is the real one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_clock.h"

namespace torniq {

inline constexpr char kTestClockRateVariable[] = "TORNIQ_TEST_CLOCK_RATE";
inline constexpr char kTestMarkerVariable[] = "TORNIQ_TESTING";

using EnvGetter = std::function<std::optional<std::string>(std::string_view)>;

// The clock rate the environment asks for: 1 when the setting is unset;
// 0 with a message in *error when it is refused.
int TestClockRate(const EnvGetter& env, std::string* error);

// The process environment, for TestClockRate.
std::optional<std::string> ProcessEnv(std::string_view name);

// A clock source that runs `rate` times as fast as `real`, from the moment
// it is made.  Waits on it take 1/rate of their length in real time.
class ScaledClockSource : public ClockSource {
 public:
  ScaledClockSource(ClockSource& real, int rate);
  int64_t NowMicros() override;
  int64_t RealMicros(int64_t micros) const override;

 private:
  ClockSource& real_;
  int64_t rate_;
  int64_t start_;
};

}  // namespace torniq
