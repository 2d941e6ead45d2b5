// Whole runs of the real programs across a change of the clocks: the
// system's local time steps back an hour (fall-back) or forward an hour
// (spring-forward) while the door waits for its callback to be answered.
// The door keeps the local time it read at its start and counts on with the
// monotonic clock, so its dial window runs its length, the caller who
// answers 20 s after the first ring is verified on the first dial, and the
// log's seconds are the run's true length.  libfaketime (faketime) starts
// both programs' clocks just before the change in America/Chicago; the run
// is skipped where it is not installed.  On the test clock rate the change
// comes 20 s of the door's time after its start; with TORNIQ_REALTIME_E2E=1
// the fall-back run also goes at real time, started 20 s before the change.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/test_kit_test.h"
#include "testing/e2e/outside_run.h"

namespace torniq::e2e {
namespace {

using test_kit::HasSubstr;

namespace fs = std::filesystem;

// The instants of the changes in America/Chicago, seconds since 1970 UTC:
// 2026-11-01 02:00 CDT becomes 01:00 CST; 2027-03-14 02:00 CST becomes
// 03:00 CDT.
constexpr long kFallBack = 1793516400;
constexpr long kSpringForward = 1805011200;

// The caller answers 20 s after the first ring and gives the password.
const char kScript[] =
    "expect RETURN]\nsend \\r\nexpect RETURN]\nsend \\r\n"
    "expect (Q)uit:\nsend C\nexpect Choose (1-3):\nsend 2\n"
    "expect (Q)uit:\nsend C\nexpect RING\npause 20000\nsend ATA\\r\n"
    "expect Password:\nsend secret\\r\n";

class ClockStepEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v faketime >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "faketime (libfaketime) is not installed";
    }
    dir_ = temp_.path();
    ASSERT_TRUE(MakeSampleNode(dir_));
    std::ofstream(dir_ / "script.txt") << kScript;
  }

  // One verification whose programs start `before` seconds of the door's
  // time ahead of `change`, on clock rate `rate`: doordrv's exit code; the
  // run's real length in *real_seconds.
  int RunAcross(long change, int before, int rate, double* real_seconds) {
    const long start = change - (before + rate - 1) / rate;
    // A sanitizer's runtime must come first among the libraries unless
    // told otherwise; libfaketime is preloaded ahead of it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options = std::string(asan != nullptr ? asan : "") +
                                     (asan != nullptr ? ":" : "") + "verify_asan_link_order=0";
    const std::string cmd =
        "TZ=America/Chicago FAKETIME_FMT=%s ASAN_OPTIONS=" + Quote(asan_options) + " " +
        ClockRateEnv(rate) + "faketime -f @" + std::to_string(start) + " " +
        Quote(TORNIQ_DOORDRV_BIN) + " -C " + Quote(dir_) + " --fast --answer-after 0 --script " +
        Quote(dir_ / "script.txt") + " --caller-log " + Quote(dir_ / "caller.log") +
        " --door-output " + Quote(dir_ / "sysop.txt") + " -- " + Quote(TORNIQ_DOOR_BIN) + " 2>" +
        Quote(dir_ / "doordrv.err");
    const auto began = std::chrono::steady_clock::now();
    const int status = std::system(cmd.c_str());
    *real_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Diagnostics() {
    return "doordrv: " + Slurp(dir_ / "doordrv.err") + "\nsysop:\n" + Slurp(dir_ / "sysop.txt");
  }

  // The run's log line: verified on the first dial, its time the local
  // time of its start (`local_start`, with the offset then), and its seconds
  // at least the script's own waits (the 10 s of quiet, the 20 s before the
  // answer) and at most the run's real length on the door's clock.
  void ExpectVerifiedWithTrueSeconds(const std::string& local_start, double real_seconds,
                                     int rate) {
    const std::string log = Slurp(dir_ / "torniq.log");
    SCOPED_TRACE(log + Diagnostics());
    const std::size_t at =
        log.find(" dial=15550142 number=6125550142 outcome=verified tries=1 seconds=");
    ASSERT_NE(at, std::string::npos);
    // The run's end line follows its dialling line.
    const std::size_t line_start = log.rfind('\n', at);
    ASSERT_NE(line_start, std::string::npos);
    EXPECT_EQ(log.compare(line_start + 1, local_start.size() + 5, "time=" + local_start), 0);
    const int seconds = std::atoi(log.c_str() + log.find("seconds=", at) + 8);
    EXPECT_GE(seconds, 30);
    EXPECT_LE(seconds, static_cast<int>(std::ceil(real_seconds * rate)) + 1);
  }

  TempDir temp_{"torniq-e2e-clock-step"};
  fs::path dir_;
};

TEST_F(ClockStepEndToEndTest, ACallbackAcrossTheFallBackIsVerifiedOnTheFirstDial) {
  double real_seconds = 0;
  ASSERT_EQ(RunAcross(kFallBack, 20, kTestClockRate, &real_seconds), 0) << Diagnostics();
  // The run ends about a minute after 01:59:40 CDT: the log's time goes on
  // from the start's local time with the start's offset (-05:00), so it is
  // the true instant although the sysop's clock reads 01:00 CST again.
  ExpectVerifiedWithTrueSeconds("2026-11-01T02:0", real_seconds, kTestClockRate);
  EXPECT_THAT(Slurp(dir_ / "torniq.log"), HasSubstr("-05:00 "));
}

TEST_F(ClockStepEndToEndTest, ACallbackAcrossTheSpringForwardIsVerifiedOnTheFirstDial) {
  double real_seconds = 0;
  ASSERT_EQ(RunAcross(kSpringForward, 20, kTestClockRate, &real_seconds), 0) << Diagnostics();
  ExpectVerifiedWithTrueSeconds("2027-03-14T02:0", real_seconds, kTestClockRate);
  EXPECT_THAT(Slurp(dir_ / "torniq.log"), HasSubstr("-06:00 "));
}

// The same fall-back on real time: the programs start at 01:59:40 CDT.
TEST_F(ClockStepEndToEndTest, RealTimeCallbackStarted20SecondsBeforeTheFallBack) {
  const char* wanted = std::getenv("TORNIQ_REALTIME_E2E");
  if (wanted == nullptr || std::string(wanted) != "1")
    GTEST_SKIP() << "a minute of real time: runs with TORNIQ_REALTIME_E2E=1 (make test-realtime)";
  double real_seconds = 0;
  ASSERT_EQ(RunAcross(kFallBack, 20, 1, &real_seconds), 0) << Diagnostics();
  ExpectVerifiedWithTrueSeconds("2026-11-01T02:00:", real_seconds, 1);
  EXPECT_THAT(Slurp(dir_ / "torniq.log"), HasSubstr("-05:00 "));
}

}  // namespace
}  // namespace torniq::e2e
