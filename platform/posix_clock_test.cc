// The clock and environment of the Linux DOS and BIOS layers: pacing of
// clock polls, the DOS date kept apart from the system clock, and the
// environment lookup.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>

#include "platform/bios_posix.h"
#include "platform/dos_clock.h"
#include "platform/dos_posix.h"
#include "platform/virtual_clock_fake.h"

namespace torniq {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

struct StillPlatform {
  StillPlatform() { source.poll_step_micros = 0; }
  std::unique_ptr<PosixDos> Dos(bool pace) {
    PosixDos::Options options;
    options.root = "/nonexistent-node-dir";
    options.pace_clock_polls = pace;
    return std::make_unique<PosixDos>(options, clock);
  }
  VirtualClock source;
  DosClock clock{source};
};

TEST(PosixDosClockTest, PollsInsideOneSecondArePaced) {
  StillPlatform p;
  auto dos = p.Dos(true);
  auto start = steady_clock::now();
  for (int i = 0; i < 11; ++i) dos->GetTime();  // the first poll is not paused
  EXPECT_GE(steady_clock::now() - start, milliseconds(10));
}

TEST(PosixDosClockTest, PollsInNewSecondsAreNotPaced) {
  StillPlatform p;
  auto dos = p.Dos(true);
  auto start = steady_clock::now();
  for (int i = 0; i < 200; ++i) {
    dos->GetTime();
    p.source.Advance(1'000'000);
  }
  // 200 paused polls would take at least 200 ms.
  EXPECT_LT(steady_clock::now() - start, milliseconds(200));
}

// With pacing on, the time of day is the tick's: it stays at the start of
// the BIOS tick it is in, as a DOS clock does.
TEST(PosixDosClockTest, TheTimeOfDayIsTheTickTime) {
  struct Case {
    const char* what;
    int64_t micros;  // after midnight
    DosTime time;
  };
  const Case cases[] = {
      {"00:00:00.07 lies in the second tick, which starts at .0549", 70'000, {0, 0, 0, 5}},
      {"tick 15972 starts 0.51 us before 00:14:37.27", 877'270'000, {0, 14, 37, 27}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StillPlatform p;
    p.source.Set({2026, 12, 22}, {0, 0, 0, 0});
    p.source.Advance(c.micros);
    EXPECT_EQ(p.Dos(true)->GetTime(), c.time);
  }
}

// A loop polling the time for its next change: the third read that would
// give the same time sleeps until the next tick and gives that tick's time.
TEST(PosixDosClockTest, TheThirdIdenticalReadGivesTheNextTick) {
  // The run's clock starts at the first microsecond of tick 15972
  // (00:14:37.27) and runs on real time; the next tick starts at .3249.
  const int64_t start = DosClock::DayNumber({2026, 12, 22}) * 86'400'000'000LL + 877'270'000;
  for (int attempt = 0; attempt < 5; ++attempt) {
    WallClockSource source(WallClockSource::SystemClocks{
        [start] { return start; },
        [] {
          return std::chrono::duration_cast<std::chrono::microseconds>(
                     steady_clock::now().time_since_epoch())
              .count();
        }});
    DosClock clock(source);
    PosixDos::Options options;
    options.root = "/nonexistent-node-dir";
    PosixDos dos(options, clock);
    const DosTime first = dos.GetTime();
    const DosTime second = dos.GetTime();
    // Two reads more than a tick apart (a machine that stalled): try again.
    if (!(first == (DosTime{0, 14, 37, 27})) || !(second == first)) continue;
    EXPECT_EQ(dos.GetTime(), (DosTime{0, 14, 37, 32}));
    return;
  }
  FAIL() << "no two reads fell inside one tick";
}

TEST(PosixDosClockTest, DateAndTimeComeFromTheSharedClock) {
  StillPlatform p;
  auto dos = p.Dos(false);
  p.source.Set({2026, 12, 22}, {14, 5, 9, 33});
  EXPECT_EQ(dos->GetDate(), (DosDate{2026, 12, 22}));
  EXPECT_EQ(dos->GetTime(), (DosTime{14, 5, 9, 33}));
  dos->SetDate({2030, 1, 2});
  EXPECT_EQ(dos->GetDate(), (DosDate{2030, 1, 2}));
  EXPECT_EQ(p.clock.GetDate(), (DosDate{2030, 1, 2}));  // one DOS date for all readers
  EXPECT_EQ(dos->Version().major, 7);
  EXPECT_EQ(dos->Version().minor, 10);
}

TEST(PosixDosClockTest, EnvironmentFromOptionsOrFromTheProcess) {
  StillPlatform p;
  PosixDos::Options options;
  options.env = [](std::string_view name) -> std::optional<std::string> {
    if (name == "SLBBS") return "C:\\SLBBS";
    return std::nullopt;
  };
  PosixDos mapped(options, p.clock);
  EXPECT_EQ(mapped.GetEnv("SLBBS"), "C:\\SLBBS");
  EXPECT_EQ(mapped.GetEnv("HOME"), std::nullopt);

  ::setenv("TORNIQ_CLOCK_TEST_VAR", "node 3", 1);
  PosixDos process(PosixDos::Options{}, p.clock);
  EXPECT_EQ(process.GetEnv("TORNIQ_CLOCK_TEST_VAR"), "node 3");
  ::unsetenv("TORNIQ_CLOCK_TEST_VAR");
  EXPECT_EQ(process.GetEnv("TORNIQ_CLOCK_TEST_VAR"), std::nullopt);
}

TEST(WallClockSourceTest, GivesLocalTime) {
  WallClockSource wall;
  time_t now = ::time(nullptr);
  tm local{};
  ::localtime_r(&now, &local);
  int64_t expected = (static_cast<int64_t>(now) + local.tm_gmtoff) * 1'000'000;
  EXPECT_NEAR(static_cast<double>(wall.NowMicros()), static_cast<double>(expected), 5e6);
}

// The system's two clocks as the test moves them: the local wall time may
// step (a change of the clocks, an NTP step); the monotonic clock only runs.
struct SteppingSystem {
  int64_t wall = 0;
  int64_t monotonic = 5'000'000'000;  // unrelated to the wall, as on Linux
  void Run(int64_t micros) {
    wall += micros;
    monotonic += micros;
  }
  WallClockSource::SystemClocks Clocks() {
    return {[this] { return wall; }, [this] { return monotonic; }};
  }
};

int64_t LocalMicros(DosDate date, DosTime time) {
  return DosClock::DayNumber(date) * 86'400'000'000LL +
         ((time.hour * 60 + time.minute) * 60 + time.second) * 1'000'000LL +
         time.hundredths * 10'000LL;
}

// A step of the system's wall clock during the run changes nothing the
// door sees: its time goes on from the start's local time by the monotonic
// clock alone.
TEST(WallClockSourceTest, AStepOfTheSystemClockChangesNothingInTheRun) {
  struct Case {
    const char* what;
    int64_t step;
  };
  const Case cases[] = {
      {"fall-back", -3'600'000'000LL},
      {"spring-forward", 3'600'000'000LL},
      {"NTP step back", -2'000'000},
      {"NTP step forward", 30'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SteppingSystem system;
    system.wall = LocalMicros({2026, 11, 1}, {1, 59, 40, 0});
    WallClockSource source(system.Clocks());
    DosClock clock(source);
    system.Run(20'000'000);
    EXPECT_EQ(clock.GetTime(), (DosTime{2, 0, 0, 0}));
    system.wall += c.step;
    system.Run(42'250'000);
    EXPECT_EQ(clock.GetDate(), (DosDate{2026, 11, 1}));
    EXPECT_EQ(clock.GetTime(), (DosTime{2, 0, 42, 25}));
  }
}

// The run's own midnight comes when its local time reaches it, and the
// next run starts from the system's local time again.
TEST(WallClockSourceTest, MidnightPassesAtTheRunsMidnight) {
  SteppingSystem system;
  system.wall = LocalMicros({2026, 12, 31}, {23, 59, 59, 50});
  WallClockSource source(system.Clocks());
  DosClock clock(source);
  EXPECT_EQ(clock.GetDate(), (DosDate{2026, 12, 31}));
  system.wall -= 3'600'000'000LL;  // the system clock set back an hour
  system.Run(1'000'000);
  EXPECT_EQ(clock.GetDate(), (DosDate{2027, 1, 1}));
  EXPECT_EQ(clock.GetTime(), (DosTime{0, 0, 0, 50}));

  WallClockSource next(system.Clocks());
  DosClock next_clock(next);
  EXPECT_EQ(next_clock.GetDate(), (DosDate{2026, 12, 31}));
  EXPECT_EQ(next_clock.GetTime(), (DosTime{23, 0, 0, 50}));
}

TEST(PosixBiosTest, ReadsOfAnUnchangedTickArePaced) {
  StillPlatform p;
  PosixBios bios(p.clock);
  for (bool tick_count : {false, true}) {
    auto start = steady_clock::now();
    for (int i = 0; i < 11; ++i) {
      if (tick_count) {
        bios.TickCount();
      } else {
        bios.ReadClockService();
      }
    }
    EXPECT_GE(steady_clock::now() - start, milliseconds(10)) << "tick count " << tick_count;
  }
}

TEST(PosixBiosTest, EverySleepIsAnnouncedFirst) {
  // The announcement is where the driver link writes out what it holds.
  for (bool tick_count : {false, true}) {
    StillPlatform p;
    int announced = 0;
    PosixBios bios(p.clock, [&announced] { ++announced; });
    for (int i = 0; i < 5; ++i) {
      if (tick_count) {
        bios.TickCount();
      } else {
        bios.ReadClockService();
      }
    }
    EXPECT_EQ(announced, 3) << "tick count " << tick_count;  // reads 3, 4 and 5 sleep
  }
}

// A loop polling the wall clock for the next tick: the third read of an
// unchanged tick sleeps until the boundary and gives the next tick, so the
// loop sees the change without spinning.
TEST(PosixBiosTest, ThirdReadOfAnUnchangedTickGivesTheNextTick) {
  WallClockSource wall;
  DosClock clock(wall);
  PosixBios bios(clock);
  uint32_t first = 0, second = 1;
  while (first != second) {  // two reads inside one tick
    first = bios.ReadClockService().ticks;
    second = bios.ReadClockService().ticks;
  }
  uint32_t third = bios.ReadClockService().ticks;
  EXPECT_TRUE(third == second + 1 || third == 0) << second << " then " << third;
}

TEST(DosClockStepTest, MicrosToTheNextStep) {
  VirtualClock source;
  source.poll_step_micros = 0;
  DosClock clock(source);
  struct Case {
    DosTime at;
    int64_t extra_micros;
    int64_t to_tick, to_hundredth;
  };
  // Tick k begins at ceil(k * 86400e6 / 1573040) microseconds after midnight.
  const Case cases[] = {
      {{0, 0, 0, 0}, 0, 54926, 10000},
      {{0, 0, 0, 0}, 54926, 54925, 5074},
      {{0, 0, 0, 1}, 2300, 54926 - 12300, 7700},
  };
  for (const Case& c : cases) {
    source.Set({2026, 12, 22}, c.at);
    source.Advance(c.extra_micros);
    EXPECT_EQ(clock.MicrosToNextTick(), c.to_tick) << c.extra_micros;
    EXPECT_EQ(clock.MicrosToNextHundredth(), c.to_hundredth) << c.extra_micros;
  }
}

TEST(DosClockStepTest, TheNextStepOfTheClockPolledLast) {
  VirtualClock source;
  source.poll_step_micros = 0;
  DosClock clock(source);
  source.Set({2026, 12, 22}, {0, 0, 0, 1});
  source.Advance(2300);  // 12,300 us after midnight
  EXPECT_EQ(clock.MicrosToNextPolledStep(), -1) << "nothing polled yet";
  struct Case {
    const char* poll;
    void (*read)(DosClock&);
    int64_t to_step;
  } cases[] = {
      {"DOS time", [](DosClock& c) { c.GetTime(); }, 7700},
      {"tick count", [](DosClock& c) { c.TickCount(); }, 54926 - 12300},
      {"DOS date (no counting clock)", [](DosClock& c) { c.GetDate(); }, 54926 - 12300},
      {"DOS time again", [](DosClock& c) { c.GetTime(); }, 7700},
      {"clock service", [](DosClock& c) { c.ReadClockService(); }, 54926 - 12300},
  };
  for (const Case& c : cases) {
    c.read(clock);
    EXPECT_EQ(clock.MicrosToNextPolledStep(), c.to_step) << "after a read of the " << c.poll;
  }
}

TEST(PosixBiosTest, ClockServiceReportsMidnightOnce) {
  StillPlatform p;
  p.source.Set({2026, 12, 31}, {23, 59, 59, 90});
  PosixBios bios(p.clock);
  EXPECT_EQ(bios.ReadClockService().midnight, 0);
  p.source.Advance(200'000);
  ClockServiceReading r = bios.ReadClockService();
  EXPECT_EQ(r.midnight, 1);
  EXPECT_EQ(r.ticks, 1u);  // 0.10 s after midnight
  EXPECT_EQ(bios.ReadClockService().midnight, 0);
  EXPECT_EQ(bios.TickCount(), 1u);
}

}  // namespace
}  // namespace torniq
