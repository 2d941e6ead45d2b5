#include "callback/password_upgrade.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/test_kit_test.h"
#include "callback/stage_fixture_test.h"
#include "hostdata/node_fixture_fake.h"

namespace torniq {
namespace {

using test_kit::HasSubstr;
using test_kit::Not;
using test_kit::PrintTo;

struct ExpiryCase {
  const char* name;
  PackedDate today;
  int16_t days;
  PackedDate expiry;
};

const ExpiryCase kExpiries[] = {
    {"ZeroMeansNoExpiry", {26, 12, 22}, 0, {0, 0, 0}},
    {"ThirtyDaysIsThirtyOneSteps", {26, 3, 10}, 30, {26, 4, 11}},
    {"OneDayOnThe28thGivesDay0", {26, 5, 28}, 1, {26, 6, 0}},
    {"FiveDaysOnDecember31st", {26, 12, 31}, 5, {27, 1, 5}},
    {"OneDayOnThe30thRollsAtOnce", {26, 5, 30}, 1, {26, 6, 1}},
    {"NegativeKeepsToday", {26, 7, 14}, -5, {26, 7, 14}},
    {"Year99RollsTo100", {99, 12, 29}, 1, {100, 1, 1}},
    {"OneStepWithinAMonth", {26, 2, 3}, 1, {26, 2, 5}},
    {"ThreeHundredSixtyDays", {26, 1, 1}, 360, {27, 1, 2}},
};

TEST(ComputeExpiryTest, ThirtyDayMonths) {
  for (const ExpiryCase& c : kExpiries) {
    SCOPED_TRACE(c.name);
    PackedDate got = ComputeExpiry(c.today, c.days);
    EXPECT_EQ(got.year, c.expiry.year);
    EXPECT_EQ(got.month, c.expiry.month);
    EXPECT_EQ(got.day, c.expiry.day);
  }
}

// The host's hash of "SECRET": S 53h (odd, stays), E 45h makes 98h (even,
// next), C 43h, R 52h (95h, odd), E 45h makes DAh (next), T 54h.
constexpr std::array<uint8_t, 3> kSecretHash{0x98, 0xDA, 0x54};

struct PasswordCase {
  const char* name;
  std::array<uint8_t, 3> stored;
  std::vector<std::string> typed;  // each attempt, with its RETURN
  bool ends;                       // EndDoor instead of returning
  int prompts;
};

const PasswordCase kPasswords[] = {
    {"RightAtFirstTry", kSecretHash, {"SECRET\r"}, false, 1},
    {"LowerCaseAndBlanks", kSecretHash, {"  secret  \r"}, false, 1},
    {"RightAtThirdTry", kSecretHash, {"x\r", "secrets\r", "Secret\r"}, false, 3},
    {"ThreeWrong", kSecretHash, {"x\r", "y\r", "z\r"}, true, 3},
    {"InnerBlankCounts", kSecretHash, {"SEC RET\r", "\r", "SECRET \t\r"}, true, 3},
    {"NoStoredPasswordTakesTheEmptyEntry", {0, 0, 0}, {"\r"}, false, 1},
};

class AskPasswordTest : public StageTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(AskPasswordTest, ThreeTries) {
  const PasswordCase& c = GetParam();
  for (int i = 0; i < 3; ++i) user.record().bytes[69 + i] = c.stored[i];
  for (const std::string& keys : c.typed) modem.WhenSent("Please enter your Password: ", keys);
  PasswordUpgrade password(parts);
  EXPECT_EQ(Ends([&] { password.AskPassword(); }), c.ends);
  EXPECT_TRUE(modem.AllStepsDone());

  std::string expected =
      "\r\n  Welcome back!  Before your access can be updated, we need to know the"
      "\r\npassword that you use to log onto the BBS.  This will verify that we have"
      "\r\ncalled the correct phone number.\r\n";
  for (int i = 0; i < c.prompts; ++i) {
    expected += "\r\nPlease enter your Password: ";
    std::string keys = c.typed[i];
    expected += std::string(keys.size() - 1, '.');
  }
  EXPECT_EQ(p.driver.sent, expected);
}

INSTANTIATE_TEST_SUITE_P(Entries, AskPasswordTest, ::testing::ValuesIn(kPasswords),
                         test_kit::CaseName());

TEST_F(StageTest, AskPasswordEndsWithoutCarrier) {
  user.record().bytes[69] = 1;
  modem.DropWhenSent("called the correct phone number.");
  PasswordUpgrade password(parts);
  EXPECT_TRUE(Ends([&] { password.AskPassword(); }));
  EXPECT_THAT(p.driver.sent, Not(HasSubstr("Password")));
}

// The upgrade on a real USER.SL2 in the node directory.
class UpgradeAccessTest : public StageTest {
 protected:
  UpgradeAccessTest() {
    node.users.records.resize(2);
    node.users.records[1].phone_number = "5551234567";
    node.config.user_number = 2;
    state.config.AccessValueA = 0x1111;
    state.config.AccessValueB = 0x2222;
    state.config.AccessValueC = 0x33;
    state.config.AccessValueD = 0x4444;
    state.config.AccessValueE = 0x5555;
    state.config.ExpiryDays = 30;
    state.DialString = "15551234";
  }
  void Load() {
    fixture::WriteNode(p.dir, node);
    ASSERT_TRUE(host.LoadHostConfig(HostFiles::LoadConfigFile | HostFiles::LoadNodesFile));
    ASSERT_TRUE(user.OpenUserFile());
    user.ReadUserRecord(user.record(), 2);
    // The number as ChooseDialForm leaves it: digits only.
    user.record().SetPhoneNumber("5551234567");
  }
  std::string UserFileNow() const { return fixture::ReadBytes(p.Path("USER.SL2")); }
  // Record 2 as it should be after the upgrade on 22 December 2026.
  std::string Upgraded() const {
    fixture::UserFields want = node.users.records[1];
    want.phone_number = "555-123-4567";
    want.access_word_a = 0x1111;
    want.access_word_b = 0x2222;
    want.access_byte_c = 0x33;
    want.access_word_d = 0x4444;
    want.access_word_e = 0x5555;
    want.expiry_date = {27, 1, 23};  // 31 steps from 26/12/22
    want.access_word_f = 0x4444;
    return fixture::UserRecordBytes(want, 2, 256);
  }

  fixture::Node node;
};

TEST_F(UpgradeAccessTest, WritesTheDoorsFieldsAndAppendsTheNumber) {
  p.WriteFile("exclude.cfg", "999\r\n");
  state.config.AddToExclude = true;
  Load();
  std::string before = UserFileNow();
  EXPECT_TRUE(PasswordUpgrade(parts).UpgradeAccess());
  std::string after = UserFileNow();
  EXPECT_EQ(fixture::UserRecordAt(after, 2), Upgraded());
  // Record 1 and the header are untouched.
  EXPECT_EQ(after.substr(0, 12 + 256), before.substr(0, 12 + 256));
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(p.ReadFile("exclude.cfg"), "999\r\n15551234\r\n");
}

TEST_F(UpgradeAccessTest, WithoutAddToExcludeTheListIsNotOpened) {
  Load();  // no exclude.cfg at all: opening it would be a run-time error
  PasswordUpgrade(parts).UpgradeAccess();
  EXPECT_EQ(fixture::UserRecordAt(UserFileNow(), 2), Upgraded());
  EXPECT_FALSE(std::filesystem::exists(p.Path("exclude.cfg")));
}

TEST_F(UpgradeAccessTest, ExpiryDaysZeroStoresNoDate) {
  state.config.ExpiryDays = 0;
  Load();
  PasswordUpgrade(parts).UpgradeAccess();
  fixture::UserFields got = fixture::ReadUserFields(UserFileNow(), 2);
  EXPECT_EQ(got.expiry_date, (std::array<uint8_t, 3>{0, 0, 0}));
}

// A write-back that did not happen is not an upgrade: the number is not
// burned in exclude.cfg, and the caller is told so by the flow (false).
TEST_F(UpgradeAccessTest, RefusedLockWritesNothingAndListsNothing) {
  node.config.node_count = 2;  // locking on
  p.WriteFile("exclude.cfg", "999\r\n");
  state.config.AddToExclude = true;
  Load();
  // Another node holds the header lock for the whole upgrade.
  uint16_t other = 0;
  ASSERT_EQ(p.files->Open("USER.SL2", 0x42, &other), 0);
  ASSERT_EQ(p.files->LockRegion(other, 0, 0, 12), 0);
  std::string before = UserFileNow();
  EXPECT_FALSE(PasswordUpgrade(parts).UpgradeAccess());
  EXPECT_EQ(UserFileNow(), before);
  EXPECT_EQ(p.ReadFile("exclude.cfg"), "999\r\n");
  const std::string lock = "LOCK Error 33 on file USER.SL2\r\n";
  const std::string why =
      "The caller's record was not written to USER.SL2: his access was not raised and nothing "
      "was added to exclude.cfg.\r\n";
  std::size_t at = p.console.log.find(lock);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(p.console.log.find(why), at + lock.size());
  p.files->Close(other);
}

// The list vanished between the check before the callback and the append:
// the raise is taken back, so the number can still be listed next time.
TEST_F(UpgradeAccessTest, MissingExcludeFileAtTheAppendPutsTheRecordBack) {
  state.config.AddToExclude = true;
  Load();
  std::string before = UserFileNow();
  try {
    PasswordUpgrade(parts).UpgradeAccess();
    FAIL() << "no error";
  } catch (const ProgramEnd& e) {
    EXPECT_EQ(e.code, 2);
  }
  EXPECT_EQ(UserFileNow(), before);
  EXPECT_THAT(p.console.log,
              HasSubstr("Runtime error 2 at exclude.cfg (open)\r\nThe caller's number could "
                        "not be added to exclude.cfg: his record in USER.SL2 was put back "
                        "as it was and his access was not raised.\r\n"))
      << p.console.log;
}

// The faults after which the door does not know what the file system holds
// (the bytes were handed over, their flush failed, and putting the old
// record back failed too), on a two-node host.  The door looks at the file
// again through a handle of its own for up to a minute and tells what it
// found; what it could not learn ends the run as of unknown outcome, with
// the number listed all the same where the list takes it.  The record is
// write +1 and its putting back +2; with the record written, the entry is
// +2.  The first open after the failure is the first look.
struct FateCase {
  const char* slug;
  void (*arm)(FaultSwitch&, int writes, int opens);
  int exit;  // -1: returned true
  bool raised_on_disk;
  const char* list;
  const char* console;  // the lines after the first error line, or nullptr
  const char* outcome;  // "" when the run is not of unknown outcome
};

using Op = FaultSwitch::Op;
const FateCase kFateCases[] = {
    {"FlushAndPutBackFailedTheFileAnswersRaised",
     [](FaultSwitch& f, int w, int) {
       f.FailAfter(Op::kWrite, w + 1, 31);
       f.Fail(Op::kWrite, w + 2, 31);
     },
     -1, true, "999\r\n15551234\r\n",
     "USER.SL2 did not confirm the caller's record: looking at it again, for up to a minute "
     "while the file system does not answer.\r\nUSER.SL2 holds the caller's raised record "
     "after all: his access was raised.\r\n",
     ""},
    {"ThePutBackWasMadeAndFailedOldRecord",
     [](FaultSwitch& f, int w, int) {
       f.FailAfter(Op::kWrite, w + 1, 31);
       f.FailAfter(Op::kWrite, w + 2, 31);
     },
     2, false, "999\r\n",
     "USER.SL2 did not confirm the caller's record: looking at it again, for up to a minute "
     "while the file system does not answer.\r\nThe caller's record was not written to "
     "USER.SL2: his access was not raised and nothing was added to exclude.cfg.\r\n",
     ""},
    {"NoAnswerWithinTheMinuteListedAllTheSame",
     [](FaultSwitch& f, int w, int o) {
       f.FailAfter(Op::kWrite, w + 1, 31);
       f.Fail(Op::kWrite, w + 2, 31);
       for (int n = o + 1; n <= o + PasswordUpgrade::kFateTries; ++n) f.Fail(Op::kOpen, n, 31);
     },
     2, true, "999\r\n15551234\r\n",
     "USER.SL2 did not confirm the caller's record: looking at it again, for up to a minute "
     "while the file system does not answer.\r\nWhat USER.SL2 holds of the caller's record "
     "(user 2) is unknown: the file system did not answer within a minute. His number 15551234 "
     "was added to exclude.cfg all the same. Check his access in USER.SL2; the caller was told "
     "his access was not raised.\r\n",
     "record=unknown listed=yes check=\"USER.SL2 user 2\""},
    {"AWriteTornPartWayNotPutBack",
     [](FaultSwitch& f, int w, int) {
       f.Short(Op::kWrite, w + 1, 130);
       f.Fail(Op::kWrite, w + 2, 31);
     },
     2, false, "999\r\n15551234\r\n", nullptr,
     "record=unknown listed=yes check=\"USER.SL2 user 2\""},
    {"TheEntrysFlushFailedAndTheListDoesNotAnswer",
     [](FaultSwitch& f, int w, int o) {
       f.FailAfter(Op::kWrite, w + 2, 31);
       for (int n = o + 2; n <= o + 1 + PasswordUpgrade::kFateTries; ++n) f.Fail(Op::kOpen, n, 31);
     },
     31, false, "999\r\n",
     "exclude.cfg does not answer: looking at it again, for up to a minute, to learn whether it "
     "holds the caller's number.\r\nThe caller's record in USER.SL2 (user 2) was put back as "
     "it was; whether exclude.cfg took his number is unknown: check whether it lists "
     "15551234.\r\n",
     "record=old listed=unknown check=\"USER.SL2 user 2, exclude.cfg 15551234\""},
};

class UnknownFateTest : public UpgradeAccessTest, public ::testing::WithParamInterface<FateCase> {};

TEST_P(UnknownFateTest, IsLearnedOrToldAsUnknown) {
  const FateCase& t = GetParam();
  node.config.node_count = 2;  // locking on
  p.WriteFile("exclude.cfg", "999\r\n");
  state.config.AddToExclude = true;
  Load();
  const std::string before = UserFileNow();
  t.arm(p.dos.faults, p.dos.faults.calls(Op::kWrite), p.dos.faults.calls(Op::kOpen));
  int exit = -1;
  try {
    EXPECT_TRUE(PasswordUpgrade(parts).UpgradeAccess());
  } catch (const ProgramEnd& end) {
    exit = end.code;
  }
  EXPECT_EQ(exit, t.exit);
  p.dos.faults.Clear();
  exits.Run();
  const std::string record = fixture::UserRecordAt(UserFileNow(), 2);
  if (t.raised_on_disk) {
    EXPECT_EQ(record, Upgraded());
  } else if (t.console != nullptr) {
    EXPECT_EQ(record, fixture::UserRecordAt(before, 2));
  }
  EXPECT_EQ(p.ReadFile("exclude.cfg"), t.list);
  if (t.console != nullptr) {
    const std::string& log = p.console.log;
    const std::size_t first_line_end = log.find("\r\n");
    ASSERT_NE(first_line_end, std::string::npos) << log;
    // The caller's screen follows on the local console.
    EXPECT_EQ(log.substr(first_line_end + 2, std::strlen(t.console)), t.console) << log;
  }
  const bool told_not_raised = p.driver.sent.find("could not be raised") != std::string::npos;
  EXPECT_EQ(told_not_raised, exit != -1);
  if (*t.outcome != 0) {
    EXPECT_EQ(state.outcome.word, "unknown");
    std::string details;
    for (const auto& [key, value] : state.outcome.detail) {
      details += (details.empty() ? "" : " ") + key + "=" +
                 (value.find(' ') != std::string::npos ? "\"" + value + "\"" : value);
    }
    EXPECT_EQ(details, t.outcome);
  } else {
    EXPECT_EQ(state.outcome.word, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, UnknownFateTest, ::testing::ValuesIn(kFateCases),
                         [](const ::testing::TestParamInfo<FateCase>& info) {
                           return std::string(info.param.slug);
                         });

}  // namespace
}  // namespace torniq
