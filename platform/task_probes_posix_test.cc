// What the Linux layer answers to the multitasker probes and releases.
#include "platform/task_probes_posix.h"

#include <gtest/gtest.h>

#include <chrono>

namespace torniq {
namespace {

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
    PosixTaskProbes probes;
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
    PosixTaskProbes probes;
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

}  // namespace
}  // namespace torniq
