#include "callback/phone_number.h"

#include <gtest/gtest.h>

namespace torniq {
namespace {

struct TextCase {
  const char* input;
  const char* digits;     // DigitsOnly
  const char* formatted;  // FormatPhone(DigitsOnly)
};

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
  EXPECT_EQ(FormatPhone("012-345-6789"), "012--34-5-67");
}

struct DialCase {
  uint8_t key;
  const char* digits;
  const char* dial;  // nullptr: the key chooses nothing
};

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
