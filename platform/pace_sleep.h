// The sleep behind every paced wait of the Linux layer: until a clock's next
// step, a little past it, so the read after the sleep gives the new value.
#pragma once

#include <cstdint>

namespace torniq {

// How far past the step a paced sleep ends.
inline constexpr int64_t kPaceMarginMicros = 200;

// Sleeps `real_micros` plus the margin, resuming after signals.  Nothing
// when real_micros is negative.
void SleepPastStep(int64_t real_micros);

}  // namespace torniq
