#include "callback/dialer.h"

#include <gtest/gtest.h>

#include "base/test_kit_test.h"
#include "callback/stage_fixture_test.h"

namespace torniq {
namespace {

constexpr int64_t kSecond = 1'000'000;
constexpr int64_t kTick = 54'925;  // one timer tick, 1/18.2065 s
constexpr int64_t kSlack = 5'000;  // the polls around a wait

// Offsets of CONFIG.SL2 bytes the dialer reads.
constexpr std::size_t kConnectRate = 691;
constexpr std::size_t kComPort = 709;
constexpr std::size_t kPortSetting = 803;
constexpr std::size_t kRateLocked = 807;
constexpr std::size_t kLockedRate = 808;

class DialerTest : public StageTest {
 protected:
  DialerTest() {
    state.config.DialCommand = "ATDT";
    state.config.HangupString1 = "+++";
    state.config.HangupString2 = "ATH0";
    state.DialString = "15551234";
    SetHostByte(kComPort, 2);
    SetHostByte(kConnectRate, 3);
    SetHostByte(kPortSetting, 0x34);
    SetHostByte(kPortSetting + 1, 0x12);
    // The number of time-slice releases made so far, at every driver call.
    releases_at.assign(p.driver.calls.size(), 0);
    auto inner = p.driver.on_call;
    p.driver.on_call = [this, inner](FakeDriver& d, DriverCall& c) {
      inner(d, c);
      releases_at.push_back(p.probes.calls.size());
    };
  }

  // The port is released at the end of the fixture, after this class's
  // members are gone: the recording hook must not outlive them.
  ~DialerTest() override { p.driver.on_call = nullptr; }

  void Place() {
    start_call = p.driver.calls.size();
    dialer.PlaceCallback();
  }
  std::vector<uint16_t> FunctionsSinceStart() const {
    std::vector<uint16_t> out;
    for (std::size_t i = start_call; i < p.driver.calls.size(); ++i) {
      out.push_back(p.driver.calls[i].in.ax);
    }
    return out;
  }
  // Index (in driver.calls) of the first call of `function` at or after `from`.
  std::size_t Find(uint16_t function, std::size_t from) const {
    for (std::size_t i = from; i < p.driver.calls.size(); ++i) {
      if (p.driver.calls[i].in.ax == function) return i;
    }
    ADD_FAILURE() << "no call of function " << function;
    return p.driver.calls.size() - 1;
  }
  int64_t At(std::size_t call) const { return modem.call_micros[call]; }

  // Checks one dial window: the command's characters from `from`, a purge,
  // then turns of purge and carrier test 1 to 2 ticks apart (IdleWait (1)
  // waits for the next tick change, then one tick), with time-slice releases
  // in each, for 45 to 46 seconds from the command.  Returns the
  // index of the first call after the window.
  std::size_t CheckWindow(std::size_t from, const std::string& command) {
    const auto& calls = p.driver.calls;
    for (std::size_t k = 0; k < command.size(); ++k) {
      EXPECT_EQ(calls[from + k].in.ax, 6);
      EXPECT_EQ(calls[from + k].in.bx, static_cast<uint8_t>(command[k]));
    }
    int64_t mark = At(from);
    std::size_t i = from + command.size();
    EXPECT_EQ(calls[i].in.ax, 9);
    ++i;
    int turns = 0;
    while (i + 1 < calls.size() && calls[i].in.ax == 9 && calls[i + 1].in.ax == 2) {
      if (turns > 0) {
        EXPECT_GE(At(i) - At(i - 2), kTick);
        EXPECT_LT(At(i) - At(i - 2), 2 * kTick + kSlack);
      }
      // The idle wait between the purge and the carrier test releases time.
      EXPECT_GT(releases_at[i + 1], releases_at[i]);
      ++turns;
      i += 2;
    }
    EXPECT_GT(turns, 45 * 18 / 2);
    EXPECT_GE(At(i - 1) - mark, 45 * kSecond);
    EXPECT_LT(At(i - 1) - mark, 46 * kSecond + 2 * kTick + kSlack);
    return i;
  }

  Dialer dialer{parts};
  std::size_t start_call = 0;
  std::vector<std::size_t> releases_at;
};

TEST_F(DialerTest, CarrierInTheFirstWindow) {
  Place();
  EXPECT_TRUE(state.CallbackPlaced);
  const auto& calls = p.driver.calls;
  std::vector<uint16_t> f = FunctionsSinceStart();
  ASSERT_GE(f.size(), 4u);
  EXPECT_EQ(std::vector<uint16_t>(f.begin(), f.begin() + 4), (std::vector<uint16_t>{12, 9, 3, 0}));

  // The quiet wait: from the hang-up to the open, 9 to 10 seconds, no driver
  // call and no time-slice release.
  std::size_t hangup = start_call + 2, open = start_call + 3;
  EXPECT_GE(At(open) - At(hangup), 9 * kSecond);
  EXPECT_LE(At(open) - At(hangup), 10 * kSecond);
  EXPECT_EQ(releases_at[open], releases_at[hangup]);
  EXPECT_EQ(calls[open].in.bx, 2);       // ComPort
  EXPECT_EQ(calls[open].in.cx, 3);       // ConnectRate
  EXPECT_EQ(calls[open].in.dx, 0x1234);  // PortSetting
  EXPECT_EQ(calls[open].in.si, 0);       // RateLocked

  // One dial command only, and its window still runs its full length.
  EXPECT_EQ(modem.dial_lines, std::vector<std::string>{"ATDT 15551234"});
  std::size_t after = CheckWindow(open + 1, "ATDT 15551234\r\n");

  // The report is read after the last purge: "CONNECT 2400" and CR LF.
  std::string read;
  std::size_t i = after;
  while (calls[i].in.ax == 4 && calls[i].out.bx == 1) {
    EXPECT_EQ(calls[i + 1].in.ax, 5);
    read.push_back(static_cast<char>(calls[i + 1].out.bx & 0xFF));
    i += 2;
  }
  EXPECT_EQ(read, "CONNECT 2400\r\n");
  EXPECT_EQ(calls[i].in.ax, 4);  // no key: the reading stops
  EXPECT_EQ(calls[i + 1].in.ax, 1);
  EXPECT_EQ(calls[i + 2].in.ax, 0);
  EXPECT_EQ(calls[i + 2].in.cx, 5);  // the new ConnectRate
  EXPECT_EQ(calls.size(), i + 3);

  EXPECT_EQ(dialer.ConnectReply(), "2400");
  EXPECT_EQ(host.config().ConnectRate(), 5);
  EXPECT_EQ(p.console.log, "CONNECT: 2400\r\n");
  // Nothing of it reached the person on the line.
  EXPECT_EQ(modem.after_callback, "");
}

TEST_F(DialerTest, FourUnansweredAttempts) {
  modem.options().answer_dial = 0;
  Place();
  std::string command = "ATDT 15551234\r\n";
  EXPECT_EQ(modem.dial_lines, std::vector<std::string>(4, "ATDT 15551234"));
  EXPECT_EQ(modem.to_modem, command + command + command + command);
  std::size_t i = start_call + 4;
  for (int attempt = 0; attempt < 4; ++attempt) i = CheckWindow(i, command);
  // No character waiting: one key-ready poll, then close and open.
  std::vector<uint16_t> f = FunctionsSinceStart();
  EXPECT_EQ(std::vector<uint16_t>(f.end() - 3, f.end()), (std::vector<uint16_t>{4, 1, 0}));
  EXPECT_EQ(dialer.ConnectReply(), "");
  EXPECT_EQ(host.config().ConnectRate(), 3);
  EXPECT_EQ(p.console.log, "CONNECT: \r\n");
  EXPECT_TRUE(state.CallbackPlaced);
}

TEST_F(DialerTest, CarrierInTheThirdWindowEndsTheDialling) {
  modem.options().answer_dial = 3;
  Place();
  EXPECT_EQ(modem.dial_lines.size(), 3u);
  EXPECT_EQ(host.config().ConnectRate(), 5);
}

TEST_F(DialerTest, ReportDuringTheWindowIsPurged) {
  modem.options().report_with_carrier = true;
  Place();
  EXPECT_EQ(dialer.ConnectReply(), "");
  EXPECT_EQ(host.config().ConnectRate(), 3);
  EXPECT_EQ(p.console.log, "CONNECT: \r\n");
}

TEST_F(DialerTest, EmptyDialCommandStillSendsTheBlank) {
  state.config.DialCommand = "";
  Place();
  // A modem does not take that for a dial command: four attempts go out.
  EXPECT_EQ(modem.command_lines, std::vector<std::string>(4, " 15551234"));
  EXPECT_EQ(modem.to_modem.substr(0, 11), " 15551234\r\n");
}

struct RateCase {
  const char* name;
  const char* report;
  uint8_t rate;  // ConnectRate afterwards (3 before)
  const char* local;
};

const RateCase kRates[] = {
    {"Connect1200", "CONNECT 1200\r\n", 4, "CONNECT: 1200"},
    {"Connect2400", "CONNECT 2400\r\n", 5, "CONNECT: 2400"},
    {"Connect4800", "CONNECT 4800\r\n", 6, "CONNECT: 4800"},
    {"Connect9600", "CONNECT 9600\r\n", 7, "CONNECT: 9600"},
    {"Connect19200", "CONNECT 19200\r\n", 8, "CONNECT: 19200"},
    {"Connect38400", "CONNECT 38400\r\n", 9, "CONNECT: 38400"},
    {"Connect7200", "CONNECT 7200\r\n", 10, "CONNECT: 7200"},
    {"Connect12000", "CONNECT 12000\r\n", 11, "CONNECT: 12000"},
    {"Connect14400Arq", "CONNECT 14400/ARQ\r\n", 12, "CONNECT: 14400"},
    {"Connect16800", "CONNECT 16800\r\n", 13, "CONNECT: 16800"},
    {"Connect2400V42", "CONNECT 2400/V42\r\n", 3, "CONNECT: 240042"},
    {"Connect300", "CONNECT 300\r\n", 3, "CONNECT: 300"},
    {"ConnectWithoutRate", "CONNECT\r\n", 3, "CONNECT: "},
    {"NoCarrier", "NO CARRIER\r\n", 3, "CONNECT: "},
};

using test_kit::PrintTo;

class DialerRateTest : public DialerTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(DialerRateTest, ConnectReportSetsTheRate) {
  const RateCase& c = GetParam();
  modem.options().connect_report = c.report;
  Place();
  EXPECT_EQ(host.config().ConnectRate(), c.rate);
  EXPECT_EQ(p.console.log, std::string(c.local) + "\r\n");
  EXPECT_EQ(p.driver.calls.back().in.ax, 0);
  EXPECT_EQ(p.driver.calls.back().in.cx, c.rate);
}

INSTANTIATE_TEST_SUITE_P(Reports, DialerRateTest, ::testing::ValuesIn(kRates),
                         test_kit::CaseName());

TEST_F(DialerTest, OnlyThe254FirstCharactersOfTheReportCount) {
  // 242 + 12 characters reach the reply; the two digits after them do not.
  std::string report = std::string(242, 'x') + "CONNECT 2400" + "99\r\n";
  modem.options().connect_report = report;
  Place();
  EXPECT_EQ(dialer.ConnectReply(), "2400");
  EXPECT_EQ(host.config().ConnectRate(), 5);
  // Every character was taken from the driver all the same.
  EXPECT_EQ(p.driver.Count(5), static_cast<int>(report.size()));
}

TEST_F(DialerTest, RateLockedReopensAtTheLockedRate) {
  SetHostByte(kRateLocked, 1);
  SetHostByte(kLockedRate, 9);
  Place();
  std::vector<const DriverCall*> opens;
  for (const DriverCall& c : p.driver.calls) {
    if (c.in.ax == 0) opens.push_back(&c);
  }
  ASSERT_EQ(opens.size(), 2u);
  for (const DriverCall* open : opens) {
    EXPECT_EQ(open->in.cx, 9);
    EXPECT_EQ(open->in.si, 1);
  }
  // The reply still changed ConnectRate in memory.
  EXPECT_EQ(host.config().ConnectRate(), 5);
}

TEST_F(DialerTest, ClosingModemDialogue) {
  Place();
  std::size_t from = p.driver.calls.size();
  dialer.ClosingModemDialogue();
  const auto& calls = p.driver.calls;
  std::string sent;
  std::vector<int64_t> times;
  std::size_t i = from;
  for (; calls[i].in.ax == 6; ++i) {
    sent.push_back(static_cast<char>(calls[i].in.bx));
    times.push_back(At(i));
  }
  EXPECT_EQ(sent, "+++ATH0\r\n");
  EXPECT_EQ(calls[i].in.ax, 3);
  EXPECT_EQ(i + 1, calls.size());
  EXPECT_EQ(modem.after_callback, "+++ATH0\r\n");
  // 10 ticks between the two strings, 65 before the hang-up.
  EXPECT_GE(times[3] - times[2], 10 * kTick);
  EXPECT_LT(times[3] - times[2], 11 * kTick + kSlack);
  EXPECT_GE(At(i) - times.back(), 65 * kTick);
  EXPECT_LT(At(i) - times.back(), 66 * kTick + kSlack);
  EXPECT_EQ(modem.line(), SimModem::Line::kDown);
}

}  // namespace
}  // namespace torniq
