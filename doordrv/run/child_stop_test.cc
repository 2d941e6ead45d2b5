#include "doordrv/run/child_stop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "base/test_kit_test.h"

namespace torniq::doordrv {
namespace {

using test_kit::PrintTo;

struct ScheduleCase {
  // The polls run in order against one schedule, so each expects just the signals not returned by
  // an earlier poll.
  const char* name;
  int first;
  std::vector<std::pair<int64_t, std::vector<int>>> polls;  // time, signals due then
};

// Test names and failure messages show the case's name.
class StopScheduleTable : public testing::TestWithParam<ScheduleCase> {};

// Plan: 5 s grace, 3 s steps; the stop is asked for at t = 1000.
TEST_P(StopScheduleTable, SignalsFallDue) {
  const ScheduleCase& c = GetParam();
  StopSchedule s(StopPlan{5000, 3000});
  EXPECT_FALSE(s.NextMs().has_value());
  s.Request(c.first, 1000);
  for (const auto& [now, signals] : c.polls) EXPECT_EQ(s.Due(now), signals) << "at " << now;
}

// SIGHUP comes twice in the late poll: once as the signal passed on, once as the first step of the
// escalation.
const ScheduleCase kScheduleCases[] = {
    {"PassedOnAtOnce", SIGTERM, {{1000, {SIGTERM}}, {1001, {}}}},
    {"HupAfterGrace", SIGINT, {{1000, {SIGINT}}, {5999, {}}, {6000, {SIGHUP}}, {6001, {}}}},
    {"TermAndKillFollow",
     SIGTERM,
     {{1000, {SIGTERM}}, {6000, {SIGHUP}}, {8999, {}}, {9000, {SIGTERM}}, {12000, {SIGKILL}}}},
    {"LatePollGetsAllInOrder", SIGHUP, {{50000, {SIGHUP, SIGHUP, SIGTERM, SIGKILL}}, {90000, {}}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, StopScheduleTable, testing::ValuesIn(kScheduleCases),
                         test_kit::CaseName());

TEST(StopScheduleTest, OnlyTheFirstRequestCounts) {
  StopSchedule s(StopPlan{100, 100});
  s.Request(SIGINT, 0);
  // The second request neither replaces SIGINT nor restarts the grace: the next step stays at 0 +
  // 100, not 50 + 100.
  s.Request(SIGTERM, 50);
  EXPECT_EQ(s.Due(0), std::vector<int>{SIGINT});
  EXPECT_EQ(s.NextMs(), 100);
  s.Due(1000);
  EXPECT_FALSE(s.NextMs().has_value());
}

// A child that ignores the signals named, then sleeps.
pid_t Child(std::vector<int> ignored) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (int s : ignored) ::signal(s, SIG_IGN);
    for (;;) ::pause();
  }
  return pid;
}

int64_t Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               since)
      .count();
}

TEST(ChildStopperTest, SignalToDriverReachesTheChild) {
  const pid_t pid = Child({});
  ::usleep(20 * 1000);
  ChildStopper stopper(StopPlan{2000, 2000});
  stopper.Watch(pid);
  ::kill(::getpid(), SIGTERM);  // to doordrv: caught, passed on
  EXPECT_EQ(stopper.Reap(true), 128 + SIGTERM);
  EXPECT_EQ(stopper.Signal(), SIGTERM);
}

struct EscalationCase {
  const char* name;
  std::vector<int> ignored;
  int first;
  int ends_by;
  int64_t min_ms, max_ms;  // with a 100 ms grace and 100 ms steps (less a clock tick)
};

class ChildStopperEscalation : public testing::TestWithParam<EscalationCase> {};

TEST_P(ChildStopperEscalation, EndsTheDoor) {
  const EscalationCase& c = GetParam();
  const pid_t pid = Child(c.ignored);
  ::usleep(20 * 1000);
  std::vector<std::string> log;
  ChildStopper stopper(StopPlan{100, 100}, [&](std::string_view l) { log.emplace_back(l); });
  stopper.Watch(pid);
  const auto start = std::chrono::steady_clock::now();
  stopper.RequestStop(c.first);
  if (c.min_ms > 0) {
    EXPECT_EQ(stopper.Reap(false), -1);
  }
  const int code = stopper.Reap(true);
  const int64_t took = Ms(start);
  EXPECT_EQ(code, 128 + c.ends_by);
  EXPECT_GE(took, c.min_ms);
  EXPECT_LT(took, c.max_ms);
}

// Each ignored signal costs one more wait of 100 ms: SIGHUP goes out at 100, SIGTERM at 200 and
// SIGKILL, which cannot be ignored, at 300. Each lower limit is 10 ms less.
const EscalationCase kEscalationCases[] = {
    {"EndsOnTheFirstSignal", {}, SIGINT, SIGINT, 0, 90},
    {"IgnoresIntEndsOnHup", {SIGINT}, SIGINT, SIGHUP, 90, 190},
    {"IgnoresHupAndIntEndsOnTerm", {SIGINT, SIGHUP}, SIGINT, SIGTERM, 190, 290},
    {"IgnoresAllEndsOnKill", {SIGINT, SIGHUP, SIGTERM}, SIGTERM, SIGKILL, 290, 400},
};

INSTANTIATE_TEST_SUITE_P(Cases, ChildStopperEscalation, testing::ValuesIn(kEscalationCases),
                         test_kit::CaseName());

TEST(ChildStopperTest, ChildThatEndsByItselfIsReapedAndNotSignalled) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(7);
  ChildStopper stopper(StopPlan{50, 50});
  stopper.Watch(pid);
  EXPECT_EQ(stopper.Reap(true), 7);
  EXPECT_EQ(stopper.Reap(false), 7);  // asked again: the same answer
  EXPECT_EQ(stopper.Signal(), 0);
}

TEST(ChildStopperTest, HandlersPutBack) {
  struct sigaction before {};
  sigaction(SIGHUP, nullptr, &before);
  {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ChildStopper stopper(StopPlan{});
    stopper.Watch(pid);
    EXPECT_THROW(ChildStopper(StopPlan{}), std::logic_error);
    stopper.Reap(true);
  }
  struct sigaction after {};
  sigaction(SIGHUP, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// A process out of descriptors learns it from the stopper before any door
// is started, as an exception it can report, and can set one up later.
TEST(ChildStopperTest, NoDescriptorLeftIsAnErrorBeforeTheChildStarts) {
#ifdef TORNIQ_SANITIZED
  // UBSan tests a vptr's memory through a pipe of its own; with no
  // descriptor left it reports the sound exception as bad (a false report).
  GTEST_SKIP() << "the sanitizers' checks need free descriptors; run it in the default build";
#endif
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowest_free = ::dup(0);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  rlimit none = saved;
  none.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  std::string what;
  try {
    ChildStopper stopper(StopPlan{});
  } catch (const std::system_error& e) {
    what = e.what();
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_THAT(what, testing::HasSubstr("pipe"));
  EXPECT_THAT(what, testing::HasSubstr("Too many open files"));
  EXPECT_NO_THROW(ChildStopper(StopPlan{}));
}

}  // namespace
}  // namespace torniq::doordrv
