// Whom the door dials: the number plan over the ten confirmed digits, the
// sysop's dialplan.cfg, and whole runs in every dial form: a refused number
// shows the exclusion screen, dials nothing and leaves exclude.cfg and
// USER.SL2 as they were; an ordinary number of the US or Canada verifies.
#include "callback/number_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/test_kit_test.h"
#include "callback/dial_plan_file.h"
#include "callback/door_run_fixture_test.h"
#include "callback/phone_number.h"

namespace torniq {
namespace {

using test_kit::HasSubstr;
using test_kit::Not;

// Every number of the operator's report of what the door used to dial,
// and the rule that now refuses it.
struct RefusedCase {
  const char* digits;
  const char* rule;
  // Goes only into the trace of a failed case; no check depends on it.
  const char* what;
};
// Read both by the PlanRule test and by the whole runs, so a row added here is also typed into the
// door in three dial forms. Each entry has ten digits and names the first rule it breaks:
// 9115550142 passes the test for a leading 0 or 1 and stops at "n11", while 2845551234 is not
// valid to the library and so gives "type" before its region is compared.
const RefusedCase kRefused[] = {
    {"6129881234", "exchange", "the 988 crisis line's exchange"},
    {"6129115551", "n11", "exchange 911"},
    {"6124110000", "n11", "exchange 411"},
    {"6120125551", "exchange", "an exchange beginning with 0"},
    {"6121125551", "exchange", "an exchange beginning with 1"},
    {"8765551234", "region", "Jamaica"},
    {"2845551234", "type", "the British Virgin Islands (no such assigned number)"},
    {"8005550142", "type", "toll-free 800"},
    {"8885550142", "type", "toll-free 888"},
    {"8775550142", "type", "toll-free 877"},
    {"5005550142", "type", "non-geographic 500 (personal)"},
    {"7005550142", "type", "non-geographic 700 (unknown)"},
    {"6125551212", "exchange", "directory assistance"},
    {"6129501022", "exchange", "carrier access 950"},
    {"6129585000", "exchange", "carrier access 958"},
    {"6129595000", "exchange", "carrier access 959"},
    {"6129761234", "exchange", "local premium 976"},
    {"9115550142", "n11", "an N11 area code"},
    {"2115550142", "n11", "area code 211"},
    {"0125550142", "area", "an area code beginning with 0"},
    {"1615550142", "area", "an area code beginning with 1 (a long-distance 1 kept)"},
};

// Ordinary numbers of the US and Canada that must still be dialled.
const char* const kDialled[] = {
    "6125550142", "4165550142", "6122345678", "3125550142", "2125551234",
    "6045550142", "5145550142", "9025550142", "6125551213", "6129125551",
};

// Each number is judged under the default plan, with no local prefixes, so "local" cannot occur
// here.
TEST(PlanRuleTest, RefusedNumbersNameTheirRule) {
  for (const RefusedCase& c : kRefused) {
    SCOPED_TRACE(std::string(c.digits) + " " + c.what);
    std::optional<std::string_view> rule = PlanRule(DefaultDialPlan(), c.digits);
    // Must be an ASSERT: the next line dereferences the optional, which is undefined when it holds
    // no value. A number wrongly let through therefore ends the loop at that row.
    ASSERT_TRUE(rule.has_value());
    EXPECT_EQ(*rule, c.rule);
  }
}

// Two of the numbers sit just beside a refusal: 6125551213 is one past directory assistance, and
// 6129125551 has exchange 912, whose last digit keeps it from being a service code.
TEST(PlanRuleTest, OrdinaryNumbersOfTheUsAndCanadaAreDialled) {
  for (const char* digits : kDialled) {
    SCOPED_TRACE(digits);
    EXPECT_EQ(PlanRule(DefaultDialPlan(), digits), std::nullopt);
  }
}

// Asks the library directly, without a plan. The expected values follow its metadata, so other
// metadata may change them. Toll-free 8005550142 comes back as a valid US number, which is why the
// default plan refuses it for its type and not its region. The last three rows pin the invalid
// result: an unassigned number, nine digits, and ten characters with a letter all give an empty
// region and kUnknown.
TEST(NumberKindTest, TheLibrarysRegionAndType) {
  struct Case {
    const char* digits;
    bool valid;
    const char* region;
    NumberType type;
  };
  const Case cases[] = {
      {"6125550142", true, "US", NumberType::kFixedLineOrMobile},
      {"4165550142", true, "CA", NumberType::kFixedLineOrMobile},
      {"8765551234", true, "JM", NumberType::kMobile},
      {"8005550142", true, "US", NumberType::kTollFree},
      {"5005550142", true, "US", NumberType::kPersonal},
      {"7005550142", false, "", NumberType::kUnknown},
      {"612555014", false, "", NumberType::kUnknown},
      {"612555014x", false, "", NumberType::kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    const NumberKind kind = KindOfNumber(c.digits);
    EXPECT_EQ(kind.valid, c.valid);
    EXPECT_EQ(kind.region, c.region);
    EXPECT_EQ(kind.type, c.type);
  }
}

// The sysop's three usual plans, each with numbers it lets through and
// numbers it refuses (and why).
TEST(DialPlanFileTest, TheGuidesExamples) {
  // The rows also pin how lines combine. Repeated "local" or "types" lines add up, case does not
  // matter, and a setting the file leaves out keeps its default: with "local 612" alone,
  // 4165550142 passes region and type and is refused only as "local". A 612-555 entry matches the
  // bare digits 612555, so 6125550142 passes while 6122355678, beginning 612235, does not. Under
  // "regions CA" 8005550142 gives "region", because the region is compared before the type.
  struct Case {
    const char* name;
    std::vector<Bytes> lines;
    std::vector<std::pair<const char*, const char*>> numbers;  // digits, rule or ""
  };
  const Case cases[] = {
      {"US and Canada",
       {"# the default, written out", "regions US CA",
        "types fixed-line mobile fixed-line-or-mobile"},
       {{"6125550142", ""}, {"4165550142", ""}, {"8765551234", "region"}, {"8005550142", "type"}}},
      {"my area code only",
       {"local 612"},
       {{"6125550142", ""},
        {"6122345678", ""},
        {"6515550142", "local"},
        {"4165550142", "local"},
        {"6129761234", "exchange"}}},
      {"local exchanges only",
       {"local 612-555 612-234", "local 651290"},
       {{"6125550142", ""},
        {"6122345678", ""},
        {"6512901234", ""},
        {"6122355678", "local"},
        {"6515550142", "local"}}},
      {"Jamaica too, and toll-free",
       {"REGIONS us ca jm", "Types Fixed-Line-Or-Mobile mobile", "types toll-free"},
       {{"8765551234", ""}, {"8005550142", ""}, {"6125550142", ""}, {"2845551234", "type"}}},
      {"regions only: the default types",
       {"regions CA"},
       {{"4165550142", ""}, {"6125550142", "region"}, {"8005550142", "region"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> notes;
    const DialPlan plan = ParseDialPlan(c.lines, &notes);
    // The streamed notes.front() is evaluated only when the check fails, that is when there is a
    // note to show.
    EXPECT_TRUE(notes.empty()) << notes.front();
    for (const auto& [digits, rule] : c.numbers) {
      SCOPED_TRACE(digits);
      std::optional<std::string_view> got = PlanRule(plan, digits);
      // No rule becomes the empty string, the table's mark for a number that may be dialled.
      EXPECT_EQ(got.value_or(""), rule);
    }
  }
}

// A line the door cannot take sets the whole file aside: the default plan
// holds (never a wider one), and the note names the line and shows its bytes.
TEST(DialPlanFileTest, ADamagedLineLeavesTheDefaultPlan) {
  struct Case {
    std::vector<Bytes> lines;
    const char* note;
  };
  const Case cases[] = {
      {{"local 612", "regions US GB"},
       "dialplan.cfg line 2 \"regions US GB\": \"GB\" is not a region of the North American plan"},
      {{"types fixed-line landline"},
       "dialplan.cfg line 1 \"types fixed-line landline\": \"landline\" is not a type of number"},
      {{"types unknown"},
       "dialplan.cfg line 1 \"types unknown\": \"unknown\" is not a type of number"},
      {{"\xEF\xBB\xBFlocal 612"},
       "dialplan.cfg line 1 \"<EF><BB><BF>local 612\": \"<EF><BB><BF>local\" is not one of "
       "regions, types, local"},
      {{"local 61"},
       "dialplan.cfg line 1 \"local 61\": \"61\" is not an area code or area code-exchange"},
      {{"local 612-1234"},
       "dialplan.cfg line 1 \"local 612-1234\": \"612-1234\" is not an area code or area "
       "code-exchange"},
      {{"local 112"},
       "dialplan.cfg line 1 \"local 112\": \"112\" is not an area code or area code-exchange"},
      {{"local 612-155"},
       "dialplan.cfg line 1 \"local 612-155\": \"612-155\" is not an area code or area "
       "code-exchange"},
      {{"local"}, "dialplan.cfg line 1 \"local\": \"local\" names nothing"},
      {{"regions: US"},
       "dialplan.cfg line 1 \"regions: US\": \"regions:\" is not one of regions, types, local"},
      {{"local 612", std::string(256, 'x')}, "dialplan.cfg line 2 is longer than 255 characters"},
      {std::vector<Bytes>(65, "local 612"),
       "dialplan.cfg line 65: the file holds more than 64 lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    std::vector<std::string> notes;
    const DialPlan plan = ParseDialPlan(c.lines, &notes);
    // Exactly one note is expected, and the ASSERT guards the index on the next line.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], c.note);
    // All three lists are compared, so a plan built from part of the file would be caught.
    EXPECT_EQ(plan.regions, DefaultDialPlan().regions);
    EXPECT_EQ(plan.types, DefaultDialPlan().types);
    EXPECT_TRUE(plan.local.empty());
  }
}

// The accepted side of both limits, one character and one line short of the refused rows above.
TEST(DialPlanFileTest, LimitsOfTheFile) {
  std::vector<std::string> notes;
  // 64 lines of 255 characters are taken whole.
  Bytes long_line = "local";
  while (long_line.size() + 4 <= 255) long_line += " 612";
  // "local" is 5 characters and each " 612" adds 4, so the loop stops after 62 entries at 253. Two
  // blanks fill the line to 255, which also shows that trailing blanks are accepted.
  long_line.resize(255, ' ');
  std::vector<Bytes> lines(64, long_line);
  // 64 lines of 62 entries make 3968: repeated prefixes are kept, not merged.
  EXPECT_EQ(ParseDialPlan(lines, &notes).local.size(), 64u * 62u);
  EXPECT_TRUE(notes.empty());
}

// Only eleven digits that begin with 1 lose the first one. The other rows miss one condition each:
// 1612555014 has ten digits and keeps its 1, so the plan later refuses it as "area"; 26125550142
// has eleven but begins with 2; 161255501420 has twelve. Hyphens are dropped before the count, so
// 1-612-555-01 is nine digits and stays whole.
TEST(EnteredNumberTest, TheLongDistanceOneOfAnElevenDigitEntryIsDropped) {
  struct Case {
    const char* typed;
    const char* number;
  };
  const Case cases[] = {
      {"16125550142", "6125550142"},    {"1-612-555-01", "161255501"},
      {"1612555014", "1612555014"},     {"26125550142", "26125550142"},
      {"161255501420", "161255501420"}, {"612-555-0142", "6125550142"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(EnteredNumber(c.typed), c.number);
  }
}

// A run that types `typed` at Edit, confirms it and picks `form`.
struct TypedRun {
  // Builds the node and scripts the caller's answers, but does not start the door, so a test can
  // still place files such as dialplan.cfg before it calls Run. The confirm prompt is answered
  // twice, first with "e" to edit and then with "c" for the typed number. With whole_way the
  // script goes on through the password; without it, it ends at the RETURN that closes the
  // excluded screen.
  TypedRun(const std::string& typed, char form, bool whole_way) : run(Node()) {
    // Taken before the run, so ExpectRefused can compare the user file byte for byte.
    user_before = fixture::ReadBytes(run.p.Path("USER.SL2"));
    PastTheTitle(run.modem);
    run.modem.WhenSent(kConfirmPrompt, "e");
    run.modem.WhenSent(kEditPrompt, typed + "\r");
    run.modem.WhenSent(kConfirmPrompt, "c");
    run.modem.WhenSent(kDialPrompt, std::string(1, form));
    if (whole_way) {
      run.modem.WhenSent(kContinueQuit, "c");
      run.modem.WhenSent(kPasswordPrompt, "secret\r");
    } else {
      run.modem.WhenSent(kPressReturn, "\r");
    }
  }
  static fixture::Node Node() {
    fixture::Node node;
    // An ordinary number that the default plan allows, so a refusal can only come from what was
    // typed over it.
    node.users.records[0].phone_number = "612-234-5678";
    node.users.records[0].password_hash = kSecretHash;
    return node;
  }
  // Call after Run. Checks the refusal from every side: what the caller saw, that nothing went to
  // the modem, that both data files are unchanged, and the rule in the log.
  void ExpectRefused(const std::string& rule) {
    const std::string& seen = run.modem.to_person;
    EXPECT_THAT(seen, HasSubstr("  Sorry, but the number that you have entered has been excluded"));
    EXPECT_TRUE(seen.ends_with("Press [RETURN]\r\n" + kVersionLine));
    EXPECT_THAT(seen, Not(HasSubstr("TORNIQ is about to hang up")));
    EXPECT_TRUE(run.modem.dial_lines.empty());
    EXPECT_EQ(run.modem.to_modem, "");
    EXPECT_EQ(run.p.driver.Count(3), 0);
    EXPECT_EQ(run.p.ReadFile("exclude.cfg"), "999\r\n");
    EXPECT_EQ(fixture::ReadBytes(run.p.Path("USER.SL2")), user_before);
    const std::string log = run.p.ReadFile("torniq.log");
    // The blank after the rule makes the match end at the whole word.
    EXPECT_THAT(log, HasSubstr(" outcome=service rule=" + rule + " ")) << log;
  }
  OwnRun run;
  std::string user_before;
};

// The form is the key the caller presses, passed on as its character code. The result is
// dereferenced unchecked, so use only the forms '1' to '3'.
std::string DialStringOf(const std::string& digits, char form) {
  return *DialStringFor(static_cast<uint8_t>(form), digits);
}

// 21 numbers in three forms make 63 runs. The dial string is in the log although nothing is
// dialled, since the plan is checked after the form is picked.
TEST(NumberPlanRunTest, EveryRefusedNumberInEveryForm) {
  for (const RefusedCase& c : kRefused) {
    for (char form : {'1', '2', '3'}) {
      SCOPED_TRACE(std::string(c.digits) + " form " + form);
      TypedRun t(c.digits, form, false);
      EXPECT_EQ(t.run.Run(), 0);
      EXPECT_TRUE(t.run.modem.AllStepsDone());
      t.ExpectRefused(c.rule);
      EXPECT_THAT(t.run.p.ReadFile("torniq.log"),
                  HasSubstr(" dial=" + DialStringOf(c.digits, form) + " "));
    }
  }
}

// A '*' or '#' anywhere in the entry refuses it, rather than being stripped
// and its digits shifted onto a stranger's line.
TEST(NumberPlanRunTest, AStarOrHashInTheEntryIsRefused) {
  // Three of these leave 6125550142 once the symbol is removed, a number the plan allows, so only
  // the symbol itself can cause the refusal.
  for (const char* typed : {"*67612555014", "6125550142#", "612*555*0142", "#6125550142"}) {
    SCOPED_TRACE(typed);
    TypedRun t(typed, '1', false);
    EXPECT_EQ(t.run.Run(), 0);
    EXPECT_TRUE(t.run.modem.AllStepsDone());
    t.ExpectRefused("symbol");
  }
}

// The issue's three numbers, and the long-distance 1 typed before one of
// them, verify in all three forms: the callback dials the form's string.
TEST(NumberPlanRunTest, OrdinaryNumbersVerifyInEveryForm) {
  // `shown` is the number as the door should hold it; for 16125550142 it lacks the leading 1.
  struct Case {
    const char* typed;
    const char* shown;
  };
  for (const Case& c : {Case{"6125550142", "612-555-0142"}, Case{"4165550142", "416-555-0142"},
                        Case{"6122345678", "612-234-5678"}, Case{"16125550142", "612-555-0142"}}) {
    for (char form : {'1', '2', '3'}) {
      SCOPED_TRACE(std::string(c.typed) + " form " + form);
      TypedRun t(c.typed, form, true);
      EXPECT_EQ(t.run.Run(), 0);
      EXPECT_TRUE(t.run.modem.AllStepsDone());
      EXPECT_THAT(t.run.modem.to_person, HasSubstr(ConfirmScreen(c.shown)));
      // Built from the shown number, not the typed one, so a long-distance 1 that was kept would
      // fail both the dial line and the log.
      const std::string dial = DialStringOf(DigitsOnly(c.shown), form);
      ASSERT_EQ(t.run.modem.dial_lines.size(), 1u);
      EXPECT_EQ(t.run.modem.dial_lines[0], "ATDT " + dial);
      const std::string log = t.run.p.ReadFile("torniq.log");
      EXPECT_THAT(log, HasSubstr(" phone=" + std::string(c.shown) + " dial=" + dial +
                                 " number=" + DigitsOnly(c.shown) + " outcome=verified tries=1 "));
    }
  }
}

// The sysop's file in a whole run: "my area code only" refuses another area
// code with the rule local; a damaged file tells the sysop and the default
// plan holds.
TEST(NumberPlanRunTest, TheSysopsFileInARun) {
  {
    // The default plan allows this number, as the last block shows, so the refusal is the work of
    // the local line.
    TypedRun t("6515550142", '1', false);
    t.run.p.WriteFile("dialplan.cfg", "local 612\r\n");
    EXPECT_EQ(t.run.Run(), 0);
    t.ExpectRefused("local");
  }
  {
    TypedRun t("8005550142", '1', false);
    // The first two lines alone would allow toll-free 8005550142. The third holds the letter O
    // instead of zeros, so the whole file is set aside, and the rule "type" shows that the default
    // types were used.
    t.run.p.WriteFile("dialplan.cfg", "types toll-free mobile\r\nregions US CA\r\nlocal 8OO\r\n");
    EXPECT_EQ(t.run.Run(), 0);
    t.ExpectRefused("type");
    EXPECT_THAT(
        t.run.p.console.log,
        HasSubstr("dialplan.cfg line 3 \"local 8OO\": \"8OO\" is not an area code or area "
                  "code-exchange: the default plan (fixed and mobile lines of US and CA) holds "
                  "this run."))
        << t.run.p.console.log;
  }
  {
    TypedRun t("6515550142", '2', true);
    // A directory under the file's name makes the read fail. The run must still go through to the
    // callback under the default plan.
    std::filesystem::create_directory(t.run.p.Path("dialplan.cfg"));
    EXPECT_EQ(t.run.Run(), 0);
    EXPECT_THAT(t.run.p.console.log, HasSubstr("dialplan.cfg cannot be read (DOS error "))
        << t.run.p.console.log;
    EXPECT_EQ(t.run.modem.dial_lines.size(), 1u);
  }
}

// The refusal comes before exclude.cfg is read: a list that would stop the
// run with an I/O error (it is missing) is never reached.
TEST(NumberPlanRunTest, ComesBeforeTheExclusionListIsRead) {
  fixture::Node node;
  // The number already on record is confirmed without an edit, so the plan is shown to cover it
  // too; exchange 911 breaks "n11".
  node.users.records[0].phone_number = "612-911-5551";
  OwnRun run(node);
  // Removed after the node is set up and before the run starts.
  std::filesystem::remove(run.p.Path("exclude.cfg"));
  PastTheTitle(run.modem);
  run.modem.WhenSent(kConfirmPrompt, "c");
  run.modem.WhenSent(kDialPrompt, "3");
  run.modem.WhenSent(kPressReturn, "\r");
  EXPECT_EQ(run.Run(), 0);
  EXPECT_THAT(run.modem.to_person, HasSubstr("has been excluded"));
  EXPECT_TRUE(run.modem.dial_lines.empty());
  // The refusal must not create the list either.
  EXPECT_FALSE(std::filesystem::exists(run.p.Path("exclude.cfg")));
}

}  // namespace
}  // namespace torniq
