#include "doordrv/line/hayes_command.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace torniq::doordrv {
namespace {

struct EscapeCase {
  const char* name;
  std::vector<int64_t> plus_ms;  // three pluses, each at its time; the last byte before at 0
  bool escapes;                  // after a second of silence that follows them
};

// With a guard time of 1000 ms: the escape needs the guard time of silence
// before the first plus (exactly that is enough) and each plus within the
// guard time of the one before.
TEST(EscapeGuardTest, TheGuardTimeAroundAndBetweenThePluses) {
  const EscapeCase cases[] = {
      {"a second of silence, then pluses close together", {1000, 1100, 1200}, true},
      {"just under a second of silence", {999, 1100, 1200}, false},
      {"pluses 999 ms apart", {1000, 1999, 2998}, true},
      {"the second plus 1500 ms after the first", {1000, 2500, 2600}, false},
      {"the third plus 1500 ms after the second", {1000, 1100, 2600}, false},
  };
  for (const EscapeCase& c : cases) {
    EscapeGuard guard;
    guard.Reset(0);
    guard.Byte('x', 0, 1000);
    for (int64_t at : c.plus_ms) guard.Byte('+', at, 1000);
    const int64_t last = c.plus_ms.back();
    EXPECT_FALSE(guard.Complete(last + 999, 1000)) << c.name;
    EXPECT_EQ(guard.Complete(last + 1000, 1000), c.escapes) << c.name;
  }
}

}  // namespace
}  // namespace torniq::doordrv
