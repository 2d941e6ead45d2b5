#include "callback/password_upgrade.h"

#include <gtest/gtest.h>

#include "base/test_kit_test.h"
#include "callback/stage_fixture_test.h"
#include "hostdata/node_fixture_fake.h"

namespace torniq {
namespace {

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
  EXPECT_EQ(p.driver.sent.find("Password"), std::string::npos);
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
  EXPECT_NE(p.console.log.find("Runtime error 2 at exclude.cfg (open)\r\nThe caller's number could "
                               "not be added to exclude.cfg: his record in USER.SL2 was put back "
                               "as it was and his access was not raised.\r\n"),
            std::string::npos)
      << p.console.log;
}

}  // namespace
}  // namespace torniq
