// Service and operator numbers are refused before anything is dialled: the
// rule over the three dial forms, and whole runs that show the exclusion
// screen, dial nothing and leave exclude.cfg as it was.
#include "callback/service_number.h"

#include <gtest/gtest.h>

#include <string>

#include "callback/door_run_fixture_test.h"

namespace torniq {
namespace {

TEST(ServiceRuleTest, TheDialledNumberAfterTheLongDistanceOne) {
  struct Case {
    char form;
    const char* dial;
    const char* rule;  // nullptr: dialled
  };
  const Case cases[] = {
      // 612-911-5551 in the two short forms, 911-555-0142 in the long one.
      {'3', "9115551", "n11"},
      {'2', "19115551", "n11"},
      {'1', "19115550142", "n11"},
      // Every other N11 code.
      {'3', "2115551", "n11"},
      {'3', "3115551", "n11"},
      {'2', "14115551", "n11"},
      {'2', "15115551", "n11"},
      {'1', "16115550142", "n11"},
      {'1', "17115550142", "n11"},
      {'3', "8115551", "n11"},
      // The operator and a 1 inside the number.
      {'3', "0115551", "operator"},
      {'2', "10005551", "operator"},
      {'1', "10125550142", "operator"},
      {'3', "1235551", "leading-1"},
      {'2', "11235551", "leading-1"},
      {'1', "11125550142", "leading-1"},
      // Ordinary numbers, and near misses of N11.
      {'3', "5550142", nullptr},
      {'2', "15550142", nullptr},
      {'1', "16125550142", nullptr},
      {'1', "19125550142", nullptr},
      {'3', "9125551", nullptr},
      {'3', "9015551", nullptr},
      {'1', "16129115551", nullptr},  // N11 as an exchange behind a real area code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.form) + " " + c.dial);
    std::optional<std::string_view> rule = ServiceRule(static_cast<uint8_t>(c.form), c.dial);
    if (c.rule == nullptr) {
      EXPECT_FALSE(rule.has_value());
    } else {
      ASSERT_TRUE(rule.has_value());
      EXPECT_EQ(*rule, c.rule);
    }
  }
}

// The whole run: the number typed at Edit, the form chosen, the exclusion
// screen and RETURN, EndDoor; nothing dialled, no file changed.
TEST(ServiceNumberRunTest, RefusedAsAnExcludedNumberIsWithNothingDialled) {
  struct Case {
    const char* typed;
    const char* form;
    const char* rule;
  };
  const Case cases[] = {
      {"6129115551", "3", "n11"},      {"6129115551", "2", "n11"},       {"9115550142", "1", "n11"},
      {"6120115551", "3", "operator"}, {"6121235551", "2", "leading-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " form " + c.form);
    fixture::Node node;
    node.users.records[0].phone_number = "555-234-5678";
    node.users.records[0].password_hash = kSecretHash;
    OwnRun run(node);
    const std::string user_before = fixture::ReadBytes(run.p.Path("USER.SL2"));
    PastTheTitle(run.modem);
    run.modem.WhenSent(kConfirmPrompt, "e");
    run.modem.WhenSent(kEditPrompt, std::string(c.typed) + "\r");
    run.modem.WhenSent(kConfirmPrompt, "c");
    run.modem.WhenSent(kDialPrompt, c.form);
    run.modem.WhenSent(kPressReturn, "\r");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.modem.AllStepsDone());
    const std::string& seen = run.modem.to_person;
    const std::size_t excluded =
        seen.find("  Sorry, but the number that you have entered has been excluded");
    ASSERT_NE(excluded, std::string::npos);
    EXPECT_TRUE(seen.ends_with("Press [RETURN]\r\n" + kVersionLine));
    EXPECT_EQ(seen.find("TORNIQ is about to hang up"), std::string::npos);
    EXPECT_TRUE(run.modem.dial_lines.empty());
    EXPECT_EQ(run.modem.to_modem, "");
    EXPECT_EQ(run.p.driver.Count(3), 0);
    EXPECT_EQ(run.p.ReadFile("exclude.cfg"), "999\r\n");
    EXPECT_EQ(fixture::ReadBytes(run.p.Path("USER.SL2")), user_before);
    const std::string log = run.p.ReadFile("torniq.log");
    EXPECT_NE(log.find(" outcome=service rule=" + std::string(c.rule) + " "), std::string::npos)
        << log;
  }
}

// The refusal comes before exclude.cfg is read: a list that would stop the
// run with an I/O error (it is missing) is never reached.
TEST(ServiceNumberRunTest, ComesBeforeTheExclusionListIsRead) {
  fixture::Node node;
  node.users.records[0].phone_number = "612-911-5551";
  OwnRun run(node);
  std::filesystem::remove(run.p.Path("exclude.cfg"));
  PastTheTitle(run.modem);
  run.modem.WhenSent(kConfirmPrompt, "c");
  run.modem.WhenSent(kDialPrompt, "3");
  run.modem.WhenSent(kPressReturn, "\r");
  EXPECT_EQ(run.Run(), 0);
  EXPECT_NE(run.modem.to_person.find("has been excluded"), std::string::npos);
  EXPECT_TRUE(run.modem.dial_lines.empty());
  EXPECT_FALSE(std::filesystem::exists(run.p.Path("exclude.cfg")));
}

}  // namespace
}  // namespace torniq
