// What the Linux layer answers to the multitasker probes and releases.
#include "platform/task_probes_posix.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/dos_clock.h"
#include "platform/dos_posix.h"
#include "platform/virtual_clock_fake.h"

namespace torniq {
namespace {

// A clock that stands still: no release has a step to sleep until.
struct StillClock {
  StillClock() { source.poll_step_micros = 0; }
  VirtualClock source;
  DosClock clock{source};
};

TEST(PosixTaskProbesTest, EveryReleaseIsAnnouncedBeforeItSleeps) {
  StillClock still;
  int announced = 0;
  PosixTaskProbes probes(still.clock, [&announced] { ++announced; });
  Regs release{.ax = 0x1680};
  probes.Interrupt(0x2F, release);
  Regs idle;
  probes.Interrupt(0x28, idle);
  Regs probe{.ax = 0x1600};
  probes.Interrupt(0x2F, probe);  // a probe does not sleep
  EXPECT_EQ(announced, 2);
}

TEST(PosixTaskProbesTest, EveryProbeFindsNothing) {
  struct Case {
    const char* name;
    uint8_t intno;
    Regs in;
    uint16_t ax_after;
  } cases[] = {
      {"DESQview answers AL FFh", 0x21, {.ax = 0x2B01, .cx = 0x4445, .dx = 0x5351}, 0x2BFF},
      {"Windows enhanced mode answers AL 00h", 0x2F, {.ax = 0x1600}, 0x1600},
      {"DOS version 7.10", 0x21, {.ax = 0x3000}, 0x0A07},
      {"Windows real or standard mode leaves AX 4680h", 0x2F, {.ax = 0x4680}, 0x4680},
      {"DoubleDOS answers AL 00h", 0x21, {.ax = 0xE4FF}, 0xE400},
      {"the multiplex release call is supported", 0x2F, {.ax = 0x1680}, 0x1600},
  };
  for (const auto& c : cases) {
    StillClock still;
    PosixTaskProbes probes(still.clock);
    Regs regs = c.in;
    probes.Interrupt(c.intno, regs);
    EXPECT_EQ(regs.ax, c.ax_after) << c.name;
    Regs rest = c.in;
    rest.ax = regs.ax;
    EXPECT_EQ(regs, rest) << c.name << ": other registers untouched";
  }
}

TEST(PosixTaskProbesTest, ReleasesGiveUpTheProcessorBriefly) {
  struct Case {
    const char* name;
    uint8_t intno;
    uint16_t ax;
  } cases[] = {
      {"multiplex release", 0x2F, 0x1680},
      {"DOS idle interrupt", 0x28, 0x0000},
      {"DESQview release", 0x15, 0x1000},
      {"DoubleDOS release", 0x21, 0xEE01},
  };
  for (const auto& c : cases) {
    StillClock still;  // no clock read yet: each release is brief
    PosixTaskProbes probes(still.clock);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
      Regs regs{.ax = c.ax};
      probes.Interrupt(c.intno, regs);
    }
    auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_GE(spent, std::chrono::milliseconds(5)) << c.name;
    EXPECT_LT(spent, std::chrono::seconds(1)) << c.name;
  }
}

// An idle wait releases between polls of its clock: the release lasts until
// that clock's next step, so the poll after it sees the step, on the clock
// the wait reads (ticks or the DOS time's hundredths).
TEST(PosixTaskProbesTest, AReleaseLastsUntilThePolledClockSteps) {
  WallClockSource wall;
  DosClock clock(wall);
  PosixTaskProbes probes(clock);
  for (uint32_t i = 0; i < 3; ++i) {
    uint32_t before = clock.TickCount();
    Regs regs{.ax = 0x1680};
    probes.Interrupt(0x2F, regs);
    uint32_t after = clock.TickCount();
    if (after < before) continue;  // midnight restarted the count
    // The next tick (the one after, should the step fall between the read
    // and the release).
    EXPECT_TRUE(after == before + 1 || after == before + 2) << before << " then " << after;
  }
  for (uint32_t i = 0; i < 3; ++i) {
    DosTime before = clock.GetTime();
    Regs regs{};
    probes.Interrupt(0x28, regs);
    DosTime after = clock.GetTime();
    EXPECT_FALSE(after == before) << int{before.hundredths};
  }
}

}  // namespace
}  // namespace torniq
