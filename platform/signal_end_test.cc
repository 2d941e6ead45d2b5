#include "platform/signal_end.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <ostream>

#include "base/test_kit_test.h"
#include "platform/fake_platform_fake.h"
#include "platform/program_end.h"
#include "platform/signals_posix.h"

namespace torniq {
namespace {

using test_kit::PrintTo;

struct SetRequest : EndRequest {
  int signal = 0;
  int Signal() const override { return signal; }
};

// The code a call ends the program with, or -1 when it returns.
int EndCode(const std::function<void()>& call) {
  try {
    call();
  } catch (const ProgramEnd& end) {
    return end.code;
  }
  return -1;
}

class SignalEndTest : public testing::Test {
 protected:
  FakePlatform fake;
  SetRequest request;
  SignalEndDos dos{fake.dos, request};

  void Interrupt(uint16_t ax) {
    Regs r;
    r.ax = ax;
    dos.CallInterrupt(0x7E, r, {});
  }
};

TEST_F(SignalEndTest, PassesEverythingWhileNoSignal) {
  EXPECT_EQ(dos.GetVector(0x79), (FarPtr{0x0000, 0x736C}));
  Interrupt(2);
  dos.GetTime();
  fake.WriteFile("USER.SL2", std::string(12, '\0'));
  uint16_t handle = 0;
  ASSERT_EQ(dos.Open("USER.SL2", open_mode::kSharedReadWrite, &handle), 0);
  EXPECT_EQ(dos.LockRegion(handle, 0, 0, 12), 0);
  EXPECT_EQ(dos.LockRegion(handle, 1, 0, 12), 0);
  EXPECT_EQ(dos.Close(handle), 0);
  EXPECT_EQ(fake.driver.Count(2), 1);
  EXPECT_EQ(dos.EndedBy(), 0);
}

struct PointCase {
  const char* name;
  std::function<void(SignalEndDos&)> call;
};

// Test names and failure messages show the case's name.
class SignalEndPoint : public SignalEndTest, public testing::WithParamInterface<PointCase> {};

// Each point ends the program once, with 128 + the signal; the call does not
// reach the driver or the clock, and the same call afterwards goes through.
TEST_P(SignalEndPoint, EndsOnceWithTheSignalsCode) {
  request.signal = SIGTERM;
  EXPECT_EQ(EndCode([&] { GetParam().call(dos); }), 143);
  EXPECT_EQ(dos.EndedBy(), SIGTERM);
  EXPECT_TRUE(fake.driver.calls.empty());
  EXPECT_EQ(EndCode([&] { GetParam().call(dos); }), -1);
}

const PointCase kPoints[] = {
    {"CallInterrupt",
     [](SignalEndDos& d) {
       Regs r;
       r.ax = 4;
       d.CallInterrupt(0x7E, r, {});
     }},
    {"GetVector", [](SignalEndDos& d) { d.GetVector(0x79); }},
    {"WriteFarByte",
     [](SignalEndDos& d) {
       d.WriteFarByte(FarPtr{0x1234, 0x0019}, 0);
     }},
    {"GetTime", [](SignalEndDos& d) { d.GetTime(); }},
};

INSTANTIATE_TEST_SUITE_P(Points, SignalEndPoint, testing::ValuesIn(kPoints), test_kit::CaseName());

TEST_F(SignalEndTest, CodesFollowTheSignal) {
  for (auto [signal, code] : {std::pair{SIGHUP, 129}, {SIGINT, 130}, {SIGTERM, 143}}) {
    SetRequest r;
    r.signal = signal;
    SignalEndDos d(fake.dos, r);
    EXPECT_EQ(EndCode([&] { d.GetTime(); }), code);
  }
}

// A lock request ends the run before the lock is taken; writes and the
// unlock of a record update that has begun are never stopped.
TEST_F(SignalEndTest, RecordUpdateUnderWayCompletes) {
  std::string record(12 + 256, 'o');
  fake.WriteFile("USER.SL2", record);
  uint16_t handle = 0;
  ASSERT_EQ(dos.Open("USER.SL2", open_mode::kSharedReadWrite, &handle), 0);
  ASSERT_EQ(dos.LockRegion(handle, 0, 0, 12), 0);
  request.signal = SIGHUP;  // arrives while the lock is held
  ASSERT_EQ(dos.Seek(handle, 12), 0);
  const std::string fresh(256, 'n');
  uint16_t done = 0;
  EXPECT_EQ(dos.Write(handle, fresh.data(), 256, &done), 0);
  EXPECT_EQ(done, 256);
  EXPECT_EQ(dos.LockRegion(handle, 1, 0, 12), 0);
  EXPECT_EQ(dos.Close(handle), 0);
  EXPECT_EQ(fake.ReadFile("USER.SL2").substr(12), fresh);
  EXPECT_EQ(dos.EndedBy(), 0);

  ASSERT_EQ(dos.Open("USER.SL2", open_mode::kSharedReadWrite, &handle), 0);
  EXPECT_EQ(EndCode([&] { dos.LockRegion(handle, 0, 0, 12); }), 129);
  EXPECT_TRUE(fake.dos.lock_calls.size() == 2);  // the refused one never reached the files
  dos.Close(handle);
}

TEST(SignalWatchTest, RecordsTheFirstSignalAndRestoresHandlers) {
  struct sigaction before {};
  sigaction(SIGTERM, nullptr, &before);
  {
    SignalWatch watch;
    EXPECT_EQ(watch.Signal(), 0);
    raise(SIGHUP);
    raise(SIGTERM);
    EXPECT_EQ(watch.Signal(), SIGHUP);
    EXPECT_THROW(SignalWatch second, std::logic_error);
  }
  struct sigaction after {};
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  SignalWatch again;  // a new watch starts clean
  EXPECT_EQ(again.Signal(), 0);
  raise(SIGINT);
  EXPECT_EQ(again.Signal(), SIGINT);
}

}  // namespace
}  // namespace torniq
