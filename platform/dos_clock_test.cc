// DOS date and time and the BIOS timer, read from a virtual wall clock.
#include "platform/dos_clock.h"

#include <gtest/gtest.h>

#include "platform/virtual_clock_fake.h"

namespace torniq {
namespace {

constexpr int64_t kSecond = 1'000'000;

// A clock that stands still between the test's own moves.
struct StillClock {
  StillClock(DosDate date, DosTime time) {
    source.poll_step_micros = 0;
    source.Set(date, time);
  }
  VirtualClock source;
  DosClock clock{source};
};

TEST(DosClockTest, TicksSinceMidnightAtKnownTimes) {
  struct Case {
    const char* name;
    DosTime time;
    uint32_t ticks;
  } cases[] = {
      {"midnight", {0, 0, 0, 0}, 0},
      {"one tick is about 55 ms", {0, 0, 0, 6}, 1},
      {"one hour", {1, 0, 0, 0}, 65543},  // 1573040 / 24, rounded down
      {"noon is half the day", {12, 0, 0, 0}, 786520},
      {"last hundredth of the day", {23, 59, 59, 99}, 1573039},
  };
  for (const auto& c : cases) {
    StillClock t({2026, 3, 1}, c.time);
    EXPECT_EQ(t.clock.ReadClockService().ticks, c.ticks) << c.name;
    EXPECT_EQ(t.clock.TickCount(), c.ticks) << c.name;
  }
}

TEST(DosClockTest, MidnightFlagIsSetOnceAndClearedByTheRead) {
  StillClock t({2026, 3, 1}, {23, 59, 59, 50});
  EXPECT_EQ(t.clock.ReadClockService().midnight, 0);
  t.source.Advance(kSecond);
  ClockServiceReading after = t.clock.ReadClockService();
  EXPECT_EQ(after.midnight, 1);
  EXPECT_EQ(after.ticks, 9u);  // 0.50 s after midnight
  EXPECT_EQ(t.clock.ReadClockService().midnight, 0);
  t.source.Advance(3600 * kSecond);
  EXPECT_EQ(t.clock.ReadClockService().midnight, 0);
}

TEST(DosClockTest, TickCountLeavesTheMidnightFlagForTheClockService) {
  StillClock t({2026, 3, 1}, {23, 59, 59, 50});
  t.clock.ReadClockService();
  t.source.Advance(kSecond);
  EXPECT_EQ(t.clock.TickCount(), 9u);
  EXPECT_EQ(t.clock.ReadClockService().midnight, 1);
}

TEST(DosClockTest, DosDateStaysBehindAfterClockServiceMidnightUntilSet) {
  StillClock t({2026, 12, 31}, {23, 59, 59, 0});
  EXPECT_EQ(t.clock.GetDate(), (DosDate{2026, 12, 31}));
  t.source.Advance(2 * kSecond);
  ASSERT_EQ(t.clock.ReadClockService().midnight, 1);
  // The midnight went to the clock service's reader, not to DOS.
  EXPECT_EQ(t.clock.GetDate(), (DosDate{2026, 12, 31}));
  EXPECT_EQ(t.clock.GetTime(), (DosTime{0, 0, 1, 0}));
  t.clock.SetDate({2027, 1, 1});
  EXPECT_EQ(t.clock.GetDate(), (DosDate{2027, 1, 1}));
  // The set date runs on with the clock from then on.
  t.source.Advance(24 * 3600 * kSecond);
  EXPECT_EQ(t.clock.GetDate(), (DosDate{2027, 1, 2}));
}

TEST(DosClockTest, MidnightSeenFirstByDosReadAdvancesTheDateByItself) {
  struct Case {
    const char* name;
    bool by_time;  // the first read after midnight is a time read
  } cases[] = {{"date read", false}, {"time read", true}};
  for (const auto& c : cases) {
    StillClock t({2024, 2, 28}, {23, 59, 59, 99});
    EXPECT_EQ(t.clock.GetDate(), (DosDate{2024, 2, 28})) << c.name;
    t.source.Advance(kSecond);
    if (c.by_time) {
      EXPECT_EQ(t.clock.GetTime(), (DosTime{0, 0, 0, 99})) << c.name;
    }
    EXPECT_EQ(t.clock.GetDate(), (DosDate{2024, 2, 29})) << c.name;
    // The clock service does not report the midnight DOS has already seen.
    EXPECT_EQ(t.clock.ReadClockService().midnight, 0) << c.name;
    EXPECT_EQ(t.clock.GetDate(), (DosDate{2024, 2, 29})) << c.name;
  }
}

TEST(DosClockTest, SetDateOnlyMovesTheDosDate) {
  StillClock t({2026, 6, 15}, {8, 30, 0, 0});
  t.clock.SetDate({1999, 12, 31});
  EXPECT_EQ(t.clock.GetDate(), (DosDate{1999, 12, 31}));
  EXPECT_EQ(t.clock.GetTime(), (DosTime{8, 30, 0, 0}));
  EXPECT_EQ(t.clock.TickCount(), 557118u);  // 08:30 of 1573040 a day
}

TEST(DosClockTest, GetTimeGivesHundredthsRoundedDown) {
  StillClock t({2026, 3, 1}, {10, 20, 30, 45});
  EXPECT_EQ(t.clock.GetTime(), (DosTime{10, 20, 30, 45}));
  t.source.Advance(9'999);  // still inside the same hundredth
  EXPECT_EQ(t.clock.GetTime(), (DosTime{10, 20, 30, 45}));
  t.source.Advance(1);
  EXPECT_EQ(t.clock.GetTime(), (DosTime{10, 20, 30, 46}));
  t.source.Advance(54 * 10'000);
  EXPECT_EQ(t.clock.GetTime(), (DosTime{10, 20, 31, 0}));
}

TEST(DosClockTest, TickTimeStepsWithTheBiosTick) {
  // A tick is 86,400 s / 1,573,040 = 54,925.4 us; the time stays at the
  // start of the tick it is in.
  struct Case {
    const char* name;
    int64_t micros;  // after midnight
    DosTime time;
  } cases[] = {
      {"midnight", 0, {0, 0, 0, 0}},
      {"the last microsecond of the first tick", 54'925, {0, 0, 0, 0}},
      {"the second tick begins", 54'926, {0, 0, 0, 5}},
      {"the third", 109'851, {0, 0, 0, 10}},
      {"tick 18, the last of the first second", 999'999, {0, 0, 0, 98}},
      {"tick 19", 1'043'585, {0, 0, 1, 4}},
      {"tick 677835 starts 10:20:30.4226", 37'230'450'000, {10, 20, 30, 42}},
      // Tick 15972 starts 0.51 us before 00:14:37.27: its first whole
      // microsecond is the hundredth's first (one of 80 such ticks a day).
      {"tick 15972 starts at 00:14:37.270000", 877'270'000, {0, 14, 37, 27}},
      {"the day's last tick", 86'399'999'999, {23, 59, 59, 94}},
  };
  for (const auto& c : cases) {
    StillClock t({2026, 3, 1}, {0, 0, 0, 0});
    t.source.Advance(c.micros);
    EXPECT_EQ(t.clock.GetTickTime(), c.time) << c.name;
    // The next step a polling loop waits for is the next tick.
    EXPECT_EQ(t.clock.MicrosToNextPolledStep(), t.clock.MicrosToNextTick()) << c.name;
  }
}

TEST(DosClockTest, DayNumbersRoundTrip) {
  EXPECT_EQ(DosClock::DayNumber({1970, 1, 1}), 0);
  EXPECT_EQ(DosClock::DayNumber({2000, 3, 1}), 11017);
  EXPECT_EQ(DosClock::DateOfDay(11017), (DosDate{2000, 3, 1}));
  EXPECT_EQ(DosClock::DateOfDay(DosClock::DayNumber({2100, 2, 28}) + 1), (DosDate{2100, 3, 1}));
}

}  // namespace
}  // namespace torniq
