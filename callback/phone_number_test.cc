/*
 * Checks how a caller's phone number is cleaned, shown, stored and turned into a dial string. Two
 * tables drive the text functions directly; after them NumberEntry runs against a scripted modem
 * and driver, and the exact bytes sent, the stored record and the dial string are compared. Text
 * goes from the record or the keyboard through DigitsOnly and FormatPhone to the screen, and
 * ChooseDialForm then builds the dial string from the digits. Answers are queued before a dialog
 * is called, because the call does not come back until a key chooses or the door ends.
 */
#include "callback/phone_number.h"

#include <gtest/gtest.h>

#include "callback/stage_fixture_test.h"

namespace torniq {
namespace {

struct TextCase {
  const char* input;
  const char* digits;     // DigitsOnly
  const char* formatted;  // FormatPhone(DigitsOnly)
};

// The cuts fall after three and six characters and the text stops at ten, so the eleven digits
// 10123456789 lose their last 9, while short input still gets both dashes.
const TextCase kTexts[] = {
    {"012-345-6789", "0123456789", "012-345-6789"},
    {"(012) 345.6789", "0123456789", "012-345-6789"},
    {"1-012-345-6789", "10123456789", "101-234-5678"},  // the long-distance 1 moves in
    {"", "", "--"},
    {"555-1234", "5551234", "555-123-4"},
    {"12", "12", "12--"},
    {"abc", "", "--"},
    {"98765", "98765", "987-65-"},
};

TEST(PhoneTextTest, DigitsOnlyAndFormatPhone) {
  for (const TextCase& c : kTexts) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(DigitsOnly(c.input), c.digits);
    EXPECT_EQ(FormatPhone(DigitsOnly(c.input)), c.formatted);
  }
}

TEST(PhoneTextTest, FormatPhoneTakesCharactersNotDigits) {
  // Meant for digits, but it cuts any text at the same places.
  EXPECT_EQ(FormatPhone("ab"), "ab--");
  // The first ten characters, 012-345-67, are cut into 012, -34 and 5-67; the last two, 89, are
  // dropped.
  EXPECT_EQ(FormatPhone("012-345-6789"), "012--34-5-67");
}

struct DialCase {
  uint8_t key;
  const char* digits;
  const char* dial;  // nullptr: the key chooses nothing
};

// Form 2 is a 1 and the digits after the first three, form 3 the same without the 1. With only 012
// nothing is left, so they give "1" and "". An empty result is still a choice, unlike nullptr.
const DialCase kDials[] = {
    {'1', "0123456789", "10123456789"},
    {'2', "0123456789", "13456789"},
    {'3', "0123456789", "3456789"},
    {'1', "", "1"},
    {'2', "012", "1"},
    {'3', "012", ""},
    {'4', "0123456789", nullptr},
    {'0', "0123456789", nullptr},
    {'A', "0123456789", nullptr},
    {'\r', "0123456789", nullptr},
};

TEST(DialStringTest, TheThreeForms) {
  for (const DialCase& c : kDials) {
    // The cast prints the key as a number; a uint8_t would go out as a raw character.
    SCOPED_TRACE(testing::Message() << "key " << static_cast<int>(c.key) << " " << c.digits);
    std::optional<Bytes> dial = DialStringFor(c.key, c.digits);
    if (c.dial == nullptr) {
      EXPECT_FALSE(dial.has_value());
    } else {
      ASSERT_TRUE(dial.has_value());
      EXPECT_EQ(*dial, c.dial);
    }
  }
}

}  // namespace
}  // namespace torniq

namespace torniq {
namespace {

// What a plain caller (no RIP, no ANSI) receives for the confirmation with
// the number `phone`.
std::string ConfirmScreenBytes(const std::string& phone) {
  return "TORNIQ will try to call you back at this number: " + phone +
         "  If this \r\nnumber is incorrect, please choose (E)dit # to change the phone "
         "number\r\n\r\n\r\n(C)ontinue, (E)dit #, (Q)uit: ";
}

constexpr char kConfirmPrompt[] = "(C)ontinue, (E)dit #, (Q)uit: ";

class NumberEntryTest : public StageTest {
 protected:
  void Stored(const std::string& phone) { user.record().SetPhoneNumber(phone); }
  NumberEntry entry{parts};
};

TEST_F(NumberEntryTest, ContinueKeepsTheFormattedNumber) {
  Stored("555 123.4567");
  // Keys typed ahead are purged; RETURN and other keys are no answer.
  p.driver.Type("q");
  // The literal is split because \x1b with the c right behind it would be read as one longer hex
  // escape.
  modem.WhenSent(kConfirmPrompt,
                 "x\r\x1b"
                 "c");
  entry.ConfirmNumber();
  EXPECT_EQ(p.driver.sent, ConfirmScreenBytes("555-123-4567") + "Continue");
  EXPECT_EQ(user.record().PhoneNumber(), "555-123-4567");
  EXPECT_EQ(p.console.Attribute(), 3);
  EXPECT_EQ(p.driver.calls[1].in.ax, 9);  // the purge comes first
}

TEST_F(NumberEntryTest, QuitEndsTheDoor) {
  Stored("555-123-4567");
  modem.WhenSent(kConfirmPrompt, "Q");
  EXPECT_TRUE(Ends([&] { entry.ConfirmNumber(); }));
  EXPECT_EQ(p.driver.sent, ConfirmScreenBytes("555-123-4567") + "Quit");
}

TEST_F(NumberEntryTest, LostCarrierEndsTheDoor) {
  Stored("555-123-4567");
  modem.DropWhenSent(kConfirmPrompt);
  EXPECT_TRUE(Ends([&] { entry.ConfirmNumber(); }));
  EXPECT_EQ(p.driver.sent, ConfirmScreenBytes("555-123-4567"));
}

TEST_F(NumberEntryTest, EditShowsTheNewNumberAndAsksAgain) {
  Stored("");
  // Two answers wait for the same prompt and are used in order: e at its first showing, C at its
  // second.
  modem.WhenSent(kConfirmPrompt, "e");
  modem.WhenSent("Enter Phone # (###-###-####): ", "012.345.6789\r");
  modem.WhenSent(kConfirmPrompt, "C");
  entry.ConfirmNumber();
  // The number is echoed just as typed, dots included; the dashes come only with the second
  // screen.
  EXPECT_EQ(p.driver.sent, ConfirmScreenBytes("--") + "Edit #" +
                               "\r\n\r\nEnter Phone # (###-###-####): 012.345.6789" +
                               ConfirmScreenBytes("012-345-6789") + "Continue");
  EXPECT_EQ(user.record().PhoneNumber(), "012-345-6789");
}

TEST_F(NumberEntryTest, SevenDigitsShowAsThreeThreeOne) {
  Stored("555-123-4567");
  modem.WhenSent(kConfirmPrompt, "E");
  modem.WhenSent("): ", "5551234\r");
  modem.WhenSent(kConfirmPrompt, "c");
  entry.ConfirmNumber();
  EXPECT_EQ(user.record().PhoneNumber(), "555-123-4");
}

// What a plain caller receives for the dial choice of `phone` when there is
// no calldat.txt.
std::string DialScreenBytes(const std::string& phone) {
  std::string pad(20, ' ');
  // The phone needs at least four characters, or substr throws. For 012-345-6789, substr(3) keeps
  // the dash and gives 1-345-6789, and substr(4) gives 345-6789.
  return "\r\n\r\n\r\n" + pad + "(1)  1-" + phone + "\r\n" + pad + "(2)  1" + phone.substr(3) +
         "\r\n" + pad + "(3)  " + phone.substr(4) + "\r\n\r\nChoose (1-3): ";
}

TEST_F(NumberEntryTest, DialFormIgnoresOtherKeys) {
  Stored("012-345-6789");
  modem.WhenSent("Choose (1-3): ", "40A\r2");
  entry.ChooseDialForm();
  EXPECT_EQ(state.DialString, "13456789");
  // Choosing a form also leaves the stored number without its dashes.
  EXPECT_EQ(user.record().PhoneNumber(), "0123456789");
  // Nothing is echoed for any key.
  EXPECT_EQ(p.driver.sent, DialScreenBytes("012-345-6789"));
  EXPECT_EQ(p.driver.Count(9), 0);  // no purge before the choice
}

TEST_F(NumberEntryTest, DialFormShowsCalldatFirst) {
  Stored("012-345-6789");
  p.WriteFile("CALLDAT.TXT", "Pick one.\r\n");
  modem.WhenSent("Choose (1-3): ", "3");
  entry.ChooseDialForm();
  EXPECT_EQ(state.DialString, "3456789");
  std::string pad(20, ' ');
  // The file's text goes between the second and third line end with which DialScreenBytes starts.
  EXPECT_EQ(p.driver.sent, "\r\n\r\nPick one.\r\n\r\n" + pad + "(1)  1-012-345-6789\r\n" + pad +
                               "(2)  1-345-6789\r\n" + pad + "(3)  345-6789\r\n\r\nChoose (1-3): ");
}

TEST_F(NumberEntryTest, DialFormEachKey) {
  const struct {
    const char* key;
    const char* dial;
  } rows[] = {{"1", "10123456789"}, {"2", "13456789"}, {"3", "3456789"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    Stored("012-345-6789");
    // Typed ahead of the prompt, which works only because the dial choice does not purge keys as
    // the confirmation does.
    p.driver.Type(row.key);
    entry.ChooseDialForm();
    EXPECT_EQ(state.DialString, row.dial);
  }
}

TEST_F(NumberEntryTest, DialFormEndsWithoutCarrier) {
  Stored("012-345-6789");
  modem.DropWhenSent("Choose (1-3): ");
  EXPECT_TRUE(Ends([&] { entry.ChooseDialForm(); }));
  EXPECT_EQ(state.DialString, "");
}

}  // namespace
}  // namespace torniq
