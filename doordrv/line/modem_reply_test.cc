/*
 * Checks how modem output becomes results, in two table-driven suites and two plain tests. The
 * parse suite hands one finished line at a time to ParseModemReply and compares the verdict, the
 * result and the rate. The scan suite feeds raw reads to a ModemReplyScanner, which has to cut the
 * lines itself, and compares the text of the replies that come out. The plain tests cover dropping
 * a partial line and sorting results into those that connect, those that end an attempt and those
 * that do neither.
 */
#include "doordrv/line/modem_reply.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/test_kit_test.h"

namespace torniq::doordrv {
namespace {

using test_kit::PrintTo;

using R = ModemResult;

// One line and its expected verdict. When is_result is false, result and rate are filler that the
// test does not compare.
struct ParseCase {
  const char* name;
  const char* line;
  bool is_result;
  R result;
  uint32_t rate;
};

// Test names and failure messages show the case's name.
class ModemReplyParse : public testing::TestWithParam<ParseCase> {};

TEST_P(ModemReplyParse, Classifies) {
  const ParseCase& c = GetParam();
  ModemReply reply;
  ASSERT_EQ(ParseModemReply(c.line, &reply), c.is_result);
  // After a refusal the content of reply is not checked, so callers should not rely on it either.
  if (!c.is_result) return;
  EXPECT_EQ(reply.result, c.result);
  EXPECT_EQ(reply.rate, c.rate);
}

// The near misses matter as much as the hits: CONNECTED and CONNECT9600 begin like a connect
// result but have no slash or blank after the word, and code 12 lies outside the basic numeric
// set. A wrong match here would give the line a carrier it does not have.
const ParseCase kParseCases[] = {
    {"Ok", "OK", true, R::kOk, 0},
    {"ConnectAloneIs300", "CONNECT", true, R::kConnect, 300},
    {"Connect2400", "CONNECT 2400", true, R::kConnect, 2400},
    {"Connect14400WithSuffix", "CONNECT 14400/ARQ", true, R::kConnect, 14400},
    {"Connect28800WithBlankSuffix", "CONNECT 28800 V42bis", true, R::kConnect, 28800},
    {"Connect115200", "CONNECT 115200", true, R::kConnect, 115200},
    {"ConnectWithSurroundingBlanks", "  CONNECT 9600 ", true, R::kConnect, 9600},
    {"Ring", "RING", true, R::kRing, 0},
    {"NoCarrier", "NO CARRIER", true, R::kNoCarrier, 0},
    {"Error", "ERROR", true, R::kError, 0},
    {"NoDialtone", "NO DIALTONE", true, R::kNoDialtone, 0},
    {"NoDialToneTwoWords", "NO DIAL TONE", true, R::kNoDialtone, 0},
    {"Busy", "BUSY", true, R::kBusy, 0},
    {"NoAnswer", "NO ANSWER", true, R::kNoAnswer, 0},
    {"Numeric0", "0", true, R::kOk, 0},
    {"Numeric1", "1", true, R::kConnect, 300},
    {"Numeric2", "2", true, R::kRing, 0},
    {"Numeric3", "3", true, R::kNoCarrier, 0},
    {"Numeric4", "4", true, R::kError, 0},
    {"Numeric5", "5", true, R::kConnect, 1200},
    {"Numeric6", "6", true, R::kNoDialtone, 0},
    {"Numeric7", "7", true, R::kBusy, 0},
    {"Numeric8", "8", true, R::kNoAnswer, 0},
    {"Numeric10", "10", true, R::kConnect, 2400},
    {"VendorNumeric12IsNoResult", "12", false, R::kOk, 0},
    {"CommandEcho", "ATDT5551234", false, R::kOk, 0},
    {"CarrierReport", "CARRIER 14400", false, R::kOk, 0},
    {"ProtocolReport", "PROTOCOL: LAPM", false, R::kOk, 0},
    {"Connected", "CONNECTED", false, R::kOk, 0},
    {"ConnectWithoutABlankBeforeTheRate", "CONNECT9600", false, R::kOk, 0},
    {"ConnectWithWord", "CONNECT FAST", false, R::kOk, 0},
    {"ConnectWithAbsurdRate", "CONNECT 99999999", false, R::kOk, 0},
    {"LowerCase", "ok", false, R::kOk, 0},
    {"Empty", "", false, R::kOk, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, ModemReplyParse, testing::ValuesIn(kParseCases),
                         test_kit::CaseName());

// Each element of reads is a separate Feed call, so a case can break a line at a chosen byte.
struct ScanCase {
  const char* name;
  std::vector<std::string> reads;
  std::vector<std::string> lines;  // the result lines reported, in order
};

class ModemReplyScan : public testing::TestWithParam<ScanCase> {};

TEST_P(ModemReplyScan, CutsLines) {
  const ScanCase& c = GetParam();
  // One scanner serves all reads of a case, because the partial line has to survive from one Feed
  // to the next.
  ModemReplyScanner scanner;
  std::vector<std::string> lines;
  for (const std::string& read : c.reads) {
    for (const ModemReply& r : scanner.Feed(read)) lines.push_back(r.line);
  }
  EXPECT_EQ(lines, c.lines);
}

// In the length cases "CONNECT 9600" is 12 characters: with 68 blanks the line is exactly 80 and
// counts, with 69 it is 81 and is dropped whole. The long noise case shows that dropping lasts
// until the line ends, so the CONNECT at its tail is not reported, while the next line is read
// normally.
const ScanCase kScanCases[] = {
    {"CrLf", {"\r\nCONNECT 2400\r\n"}, {"CONNECT 2400"}},
    {"LfCr", {"\n\rCONNECT 2400\n\r"}, {"CONNECT 2400"}},
    {"CrAlone", {"CONNECT 2400\r"}, {"CONNECT 2400"}},
    {"LfAlone", {"CONNECT 2400\n"}, {"CONNECT 2400"}},
    {"NumericWithBareCr", {"0\r1\r"}, {"0", "1"}},
    {"NoLineEndYet", {"\r\nCONNECT 2400"}, {}},
    {"SplitAcrossReads", {"\r\nCONN", "ECT 96", "00\r", "\n"}, {"CONNECT 9600"}},
    {"EchoThenResult", {"ATDT5551234\r\r\nBUSY\r\n"}, {"BUSY"}},
    {"SeveralResults", {"\r\nOK\r\n\r\nRING\r\n\r\nCONNECT\r\n"}, {"OK", "RING", "CONNECT"}},
    // A result line holds at most 80 characters (blanks after it included).
    {"EightyCharactersAreALine",
     {"CONNECT 9600" + std::string(68, ' ') + "\r\n"},
     {"CONNECT 9600"}},
    {"EightyOneAreNone", {"CONNECT 9600" + std::string(69, ' ') + "\r\nOK\r\n"}, {"OK"}},
    {"NoiseLongerThanALine",
     {std::string(100, 'x') + "CONNECT 2400\r\nNO CARRIER\r\n"},
     {"NO CARRIER"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ModemReplyScan, testing::ValuesIn(kScanCases),
                         test_kit::CaseName());

// Without the Reset the two feeds would join into CONNECT 2400 and two replies would come back
// instead of one.
TEST(ModemReplyScannerTest, ResetForgetsAPartialLine) {
  ModemReplyScanner scanner;
  scanner.Feed("\r\nCONNECT 24");
  scanner.Reset();
  const auto replies = scanner.Feed("00\r\nOK\r\n");
  ASSERT_EQ(replies.size(), 1u);  // "00" alone is no result
  EXPECT_EQ(replies[0].line, "OK");
}

TEST(ModemReplyTest, WhichResultsConnectAndWhichEndAnAttempt) {
  EXPECT_TRUE(ConnectsLine(R::kConnect));
  for (R r : {R::kNoCarrier, R::kError, R::kNoDialtone, R::kBusy, R::kNoAnswer}) {
    EXPECT_TRUE(EndsAttempt(r));
    EXPECT_FALSE(ConnectsLine(r));
  }
  // OK and RING leave the state alone: an OK that follows a hang-up or a setup command neither
  // makes a connection nor ends a dial.
  for (R r : {R::kOk, R::kRing}) {
    EXPECT_FALSE(EndsAttempt(r));
    EXPECT_FALSE(ConnectsLine(r));
  }
}

}  // namespace
}  // namespace torniq::doordrv
