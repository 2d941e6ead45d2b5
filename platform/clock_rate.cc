/*
 * Reads a clock rate from the environment and runs a clock at that rate. TestClockRate checks the
 * setting through the getter it is given; ScaledClockSource multiplies the time since its
 * construction, and divides waits back into real time.
 */
#include "platform/clock_rate.h"

#include <charconv>
#include <cstdlib>

namespace torniq {

namespace {
constexpr int kMaxRate = 100;
}

int TestClockRate(const EnvGetter& env, std::string* error) {
  const std::optional<std::string> value = env(kTestClockRateVariable);
  if (!value) return 1;
  if (env(kTestMarkerVariable) != std::optional<std::string>("1")) {
    *error = std::string(kTestClockRateVariable) +
             " is set, but it is a setting for the project's tests only and is refused "
             "outside them (a test run also sets " +
             kTestMarkerVariable + "=1); unset it";
    return 0;
  }
  int rate = 0;
  const char* end = value->data() + value->size();
  const auto r = std::from_chars(value->data(), end, rate);
  // from_chars stops at the first non-digit, so "20x" parses as 20 and only the end check refuses
  // it.
  if (r.ec != std::errc() || r.ptr != end || rate < 1 || rate > kMaxRate) {
    *error = std::string(kTestClockRateVariable) + " must be a whole number from 1 to " +
             std::to_string(kMaxRate) + ", not \"" + *value + "\"";
    return 0;
  }
  return rate;
}

std::optional<std::string> ProcessEnv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

ScaledClockSource::ScaledClockSource(ClockSource& real, int rate)
    : real_(real), rate_(rate < 1 ? 1 : rate), start_(real.NowMicros()) {}

// Only elapsed time is scaled, so the clock starts level with the real one.
int64_t ScaledClockSource::NowMicros() { return start_ + (real_.NowMicros() - start_) * rate_; }

int64_t ScaledClockSource::RealMicros(int64_t micros) const {
  // Rounded up so a wait never ends early: 54,925 at rate 20 gives 2,747, not 2,746.
  return micros <= 0 ? micros : (micros + rate_ - 1) / rate_;
}

}  // namespace torniq
