#include "multitask/multitasker.h"

#include <gtest/gtest.h>

#include <deque>

#include "base/test_kit_test.h"
#include "platform/fake_platform_fake.h"

namespace torniq {
namespace {

using test_kit::PrintTo;

// In the last four rows several probes answer at once, and going down them the previous winner
// falls silent. That pins the probe order, not just the single answers.
TEST(InitMultitaskerTest, FirstProbeThatAnswersDecides) {
  struct Case {
    const char* name;
    // These are raw register answers. Silence is 0xFF for DESQview, 0x00 or 0x80 for enhanced
    // mode, a DOS major other than 20, a nonzero AX for real mode and 0x00 for DoubleDOS.
    uint8_t desqview_al, win_enhanced_al, dos_major;
    uint16_t win_real_ax;
    uint8_t doubledos_al;
    uint8_t expected;
  };
  const Case cases[] = {
      {"plain DOS", 0xFF, 0x00, 7, 0x4680, 0x00, 0},
      {"enhanced mode answer 80h is not Windows", 0xFF, 0x80, 7, 0x4680, 0x00, 0},
      {"DESQview", 0x01, 0x00, 7, 0x4680, 0x00, 2},
      {"Windows enhanced", 0xFF, 0x03, 7, 0x4680, 0x00, 4},
      {"OS/2", 0xFF, 0x00, 20, 0x4680, 0x00, 5},
      {"DOS 10 is not OS/2", 0xFF, 0x00, 10, 0x4680, 0x00, 0},
      {"Windows real or standard", 0xFF, 0x00, 7, 0x0000, 0x00, 3},
      {"DoubleDOS", 0xFF, 0x00, 7, 0x4680, 0x01, 1},
      {"every probe answers: DESQview wins", 0x01, 0x03, 20, 0x0000, 0x01, 2},
      {"all but DESQview: Windows enhanced wins", 0xFF, 0x03, 20, 0x0000, 0x01, 4},
      {"OS/2 before Windows real mode", 0xFF, 0x00, 20, 0x0000, 0x01, 5},
      {"Windows real mode before DoubleDOS", 0xFF, 0x00, 7, 0x0000, 0x01, 3},
  };
  for (const Case& c : cases) {
    FakePlatform p;
    p.probes.desqview_al = c.desqview_al;
    p.probes.win_enhanced_al = c.win_enhanced_al;
    p.probes.dos_major = c.dos_major;
    p.probes.win_real_ax = c.win_real_ax;
    p.probes.doubledos_al = c.doubledos_al;
    Multitask m(p.probes, p.bios, p.dos);
    // A method other than 0 is set first, so the check below proves that detection resets it.
    m.SetTimerMethod(2);
    m.InitMultitasker();
    EXPECT_EQ(m.Multitasker(), c.expected) << c.name;
    EXPECT_EQ(m.TimerMethod(), 0) << c.name;
    EXPECT_TRUE(m.UseReleaseCall()) << c.name;
  }
}

TEST(InitMultitaskerTest, DesqViewProbeCarriesItsSignatureRegisters) {
  FakePlatform p;
  Multitask m(p.probes, p.bios, p.dos);
  m.InitMultitasker();
  ASSERT_FALSE(p.probes.calls.empty());
  const auto& [intno, r] = p.probes.calls[0];
  EXPECT_EQ(intno, 0x21);
  EXPECT_EQ(r.ax, 0x2B01);
  EXPECT_EQ(r.cx, 0x4445);
  EXPECT_EQ(r.dx, 0x5351);
  EXPECT_EQ(r.es, 0x00B0);
  EXPECT_EQ(r.di, 0x0000);
}

// Detection and status come from the same call (AX E400h), so one fake answer serves both: 1 and 2
// are both detected as DoubleDOS, but only 2 leads to the EA00h call.
TEST(InitMultitaskerTest, DoubleDosStatusTwoMakesTheEaCall) {
  for (uint8_t status : {uint8_t{1}, uint8_t{2}}) {
    FakePlatform p;
    p.probes.doubledos_al = status;
    Multitask m(p.probes, p.bios, p.dos);
    m.InitMultitasker();
    EXPECT_EQ(m.DoubleDosStatus(), status);
    EXPECT_EQ(p.probes.Count(0x21, 0xEA00), status == 2 ? 1 : 0);
  }
}

TEST(GiveTimeSliceTest, EachEnvironmentReleasesItsOwnWay) {
  {
    FakePlatform p;
    p.probes.desqview_al = 0x01;
    Multitask m(p.probes, p.bios, p.dos);
    m.InitMultitasker();
    // Drops the calls detection made, so the counts below belong to GiveTimeSlice alone.
    p.probes.calls.clear();
    m.GiveTimeSlice();
    m.GiveTimeSlice();
    EXPECT_EQ(p.probes.Count(0x15, 0x1000), 2);
    EXPECT_EQ(p.probes.Count(0x2F), 0);
  }
  {
    FakePlatform p;
    p.probes.doubledos_al = 0x01;
    Multitask m(p.probes, p.bios, p.dos);
    m.InitMultitasker();
    p.probes.calls.clear();
    m.GiveTimeSlice();
    EXPECT_EQ(p.probes.Count(0x21, 0xEE01), 1);
  }
  {
    // Plain DOS without the release call: it is tried once, then only the
    // idle interrupt is used.
    FakePlatform p;
    p.probes.release_al = 0x80;
    Multitask m(p.probes, p.bios, p.dos);
    m.InitMultitasker();
    p.probes.calls.clear();
    m.GiveTimeSlice();
    m.GiveTimeSlice();
    m.GiveTimeSlice();
    // The first slice makes the release call, gets the nonzero answer, clears the flag and issues
    // interrupt 28h at once. The next two go straight to 28h, which gives one release call and
    // three idle interrupts.
    EXPECT_EQ(p.probes.Count(0x2F, 0x1680), 1);
    EXPECT_EQ(p.probes.Count(0x28), 3);
    EXPECT_FALSE(m.UseReleaseCall());
  }
  {
    FakePlatform p;
    Multitask m(p.probes, p.bios, p.dos);
    m.InitMultitasker();
    p.probes.calls.clear();
    m.GiveTimeSlice();
    // An answer of 0 means the release call worked, so the idle interrupt is not issued as well.
    EXPECT_EQ(p.probes.Count(0x2F, 0x1680), 1);
    EXPECT_EQ(p.probes.Count(0x28), 0);
  }
}

// Length of one clock tick in seconds, about 0.055.
constexpr double kTick = 1.0 / 18.2065;

// The host's timer methods, by the clock each one watches.
struct MethodCase {
  const char* name;
  uint8_t method;
};

const MethodCase kMethods[] = {
    {"Method0BiosClock", 0},
    {"Method1DosTime", 1},
    {"Method2TickCount", 2},
};

class IdleWaitTest : public ::testing::TestWithParam<MethodCase> {};

TEST_P(IdleWaitTest, WaitsAboutNTicks) {
  for (int n : {1, 5, 9, 10, 65}) {
    FakePlatform p;
    Multitask m(p.probes, p.bios, p.dos);
    m.InitMultitasker();
    m.SetTimerMethod(GetParam().method);
    double before = p.clock.ElapsedSeconds();
    m.IdleWait(static_cast<int16_t>(n));
    double waited = p.clock.ElapsedSeconds() - before;
    EXPECT_GE(waited, (n - 0.2) * kTick) << "n " << n;
    EXPECT_LE(waited, (n + 1.2) * kTick) << "n " << n;
    EXPECT_GT(p.probes.Count(0x2F, 0x1680), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, IdleWaitTest, ::testing::ValuesIn(kMethods),
                         test_kit::CaseName());

// The polling loops test their count at the end, so n = 0 still makes one poll and releases one
// slice.
TEST(IdleWaitEdgeTest, ZeroTicksStillWaitsForTheFirstChange) {
  for (int method : {0, 1, 2}) {
    FakePlatform p;
    Multitask m(p.probes, p.bios, p.dos);
    m.SetTimerMethod(static_cast<uint8_t>(method));
    m.IdleWait(0);
    EXPECT_EQ(p.probes.Count(0x2F, 0x1680), 1) << method;
  }
}

TEST(IdleWaitEdgeTest, AnUnknownMethodReturnsAtOnce) {
  FakePlatform p;
  Multitask m(p.probes, p.bios, p.dos);
  m.SetTimerMethod(3);
  m.IdleWait(100);
  EXPECT_TRUE(p.probes.calls.empty());
  EXPECT_EQ(p.bios.clock_service_reads + p.bios.tick_count_reads, 0);
}

// The hundredths a scripted DOS clock reports, one per read.
class ScriptedHundredths : public FakeDos {
 public:
  using FakeDos::FakeDos;
  // Once the script is used up the reading stays at 0 and no more time is counted, so a script
  // must be long enough for its wait to finish.
  DosTime GetTime() override {
    uint8_t h = script.empty() ? 0 : script.front();
    if (!script.empty()) script.pop_front();
    ++reads;
    return DosTime{10, 0, 0, h};
  }
  std::deque<uint8_t> script;
  int reads = 0;
};

TEST(IdleWaitEdgeTest, HundredthsPassingNinetyNineCountTheStepAcross) {
  FakePlatform p;
  ScriptedHundredths dos(*p.files, p.dos_clock, p.driver);
  // n = 2 is 11 hundredths: 95 -> 3 counts 8, 3 -> 5 counts 2, 5 -> 6 the last 1.
  dos.script = {50, 95, 3, 5, 6, 7, 8};
  Multitask m(p.probes, p.bios, dos);
  m.SetTimerMethod(1);
  m.IdleWait(2);
  // 50 is the first read and 95 the change that starts the count; three polls then use up the 11
  // hundredths, and 7 and 8 stay unread.
  EXPECT_EQ(dos.reads, 5);
}

struct WrapCase {
  const char* name;
  int method;
  DosTime start;
};

class IdleWaitWrapTest : public ::testing::TestWithParam<WrapCase> {};

// The low word of the tick count wraps at 65536 ticks (about 59:59.6 past
// each hour's start of a 65536-tick block); the count restarts at midnight.
// Either way the wait must end after about n ticks.
TEST_P(IdleWaitWrapTest, EndsAfterAboutNTicks) {
  const WrapCase& c = GetParam();
  FakePlatform p;
  p.clock.Set(DosDate{2026, 12, 22}, c.start);
  Multitask m(p.probes, p.bios, p.dos);
  m.SetTimerMethod(static_cast<uint8_t>(c.method));
  double before = p.clock.ElapsedSeconds();
  // 36 ticks are about 2 seconds, and the start times lie within a second of the wrap or midnight,
  // so the wait is sure to cross it.
  m.IdleWait(36);
  double waited = p.clock.ElapsedSeconds() - before;
  EXPECT_GE(waited, 35.8 * kTick) << c.name;
  // Allows a tick for the first change and another for method 0, which counts a step across the
  // wrap as one tick however long it was.
  EXPECT_LE(waited, 38.5 * kTick) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdleWaitWrapTest,
    ::testing::Values(WrapCase{"low word wraps, method 0", 0, DosTime{0, 59, 59, 0}},
                      WrapCase{"midnight, method 0", 0, DosTime{23, 59, 59, 50}},
                      WrapCase{"midnight, method 2", 2, DosTime{23, 59, 59, 50}},
                      WrapCase{"midnight, method 1", 1, DosTime{23, 59, 59, 50}}),
    test_kit::CaseName());

// A BIOS whose tick count follows a script, one value per read, and then
// goes on one tick at every read.
class ScriptedTicks : public Bios {
 public:
  // The reading never changes, so method 0 would wait for its first change forever; use this clock
  // with method 2 only.
  ClockServiceReading ReadClockService() override { return {}; }
  uint32_t TickCount() override {
    ++reads;
    // Going on by one tick lets a wait that outlasts the script end with a higher read count
    // instead of hanging.
    if (script.empty()) return ++last;
    last = script.front();
    script.pop_front();
    return last;
  }
  std::deque<uint32_t> script;
  uint32_t last = 0;
  int reads = 0;
};

// One poll that straddles midnight: the count jumps from 10 ticks before
// the day's end (1,573,040 ticks, 1800B0h) to 5 after its restart, and the
// wait counts the 15 ticks between.
TEST(IdleWaitEdgeTest, TheTickCountWaitCountsTheTicksAcrossMidnight) {
  constexpr uint32_t kDay = 0x1800B0;
  for (int n : {15, 16}) {
    FakePlatform p;
    ScriptedTicks bios;
    // The first read, its first change, the straddling poll.
    bios.script = {kDay - 20, kDay - 10, 5};
    Multitask m(p.probes, bios, p.dos);
    m.SetTimerMethod(2);
    m.IdleWait(static_cast<int16_t>(n));
    // The straddling poll counts 10 + 5 = 15 ticks. That ends n = 15 at the third read, while n =
    // 16 needs one more poll, which reads 6.
    EXPECT_EQ(bios.reads, n == 15 ? 3 : 4) << n;
  }
}

TEST(AdvanceDosDateTest, MidnightSeenByTheClockServiceMovesTheDateOn) {
  struct Case {
    DosDate start;
    DosDate next;
  };
  // February has 29 days when the year divides by 4, so 2024 stays in the month and 2023 moves to
  // March. December 31 carries through day and month into the year.
  const Case cases[] = {
      {{2024, 2, 28}, {2024, 2, 29}},
      {{2023, 2, 28}, {2023, 3, 1}},
      {{2026, 12, 31}, {2027, 1, 1}},
      {{2026, 4, 30}, {2026, 5, 1}},
  };
  for (const Case& c : cases) {
    FakePlatform p;
    p.clock.Set(c.start, DosTime{23, 59, 59, 50});
    Multitask m(p.probes, p.bios, p.dos);
    // Of the three methods only 0 reads the clock service that reports midnight, so only its wait
    // moves the date.
    m.SetTimerMethod(0);
    m.IdleWait(36);
    // Exactly one set is expected: a second one for the same midnight would skip a day.
    ASSERT_EQ(p.dos.date_sets.size(), 1u) << c.start.year << "-" << int(c.start.month);
    EXPECT_EQ(p.dos.date_sets[0], c.next);
    EXPECT_EQ(p.dos.GetDate(), c.next);
  }
}

TEST(AdvanceDosDateTest, StepsOneDayFromWhatDosReports) {
  FakePlatform p;
  // At noon no midnight is near, so the direct call alone accounts for the new date.
  p.clock.Set(DosDate{2024, 2, 28}, DosTime{12, 0, 0, 0});
  Multitask m(p.probes, p.bios, p.dos);
  m.AdvanceDosDate();
  EXPECT_EQ(p.dos.GetDate(), (DosDate{2024, 2, 29}));
}

}  // namespace
}  // namespace torniq
