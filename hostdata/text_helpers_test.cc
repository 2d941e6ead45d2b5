/*
 * Checks the text, clock and password helpers against fixed tables of inputs and results. The
 * string tests work on a copy, since the helpers change their argument and the failure message
 * needs the original. The date and time tests set a fake clock and read it back through its DOS
 * interface, while the hash tests need no platform at all.
 */
#include "hostdata/text_helpers.h"

#include "gtest/gtest.h"
#include "platform/fake_platform_fake.h"

namespace torniq {
namespace {

TEST(StrUpper, TurnsOnlyAsciiLettersToUpperCase) {
  struct Case {
    Bytes in, out;
  } cases[] = {
      {"abc-xyz 09", "ABC-XYZ 09"},
      {"", ""},
      {"`az{", "`AZ{"},  // 60h and 7Bh lie just outside a-z
      {"\x80\x81\x84\xA4\xE1\xFF", "\x80\x81\x84\xA4\xE1\xFF"},
      {"Mixed Case", "MIXED CASE"},
  };
  for (Case& t : cases) {
    // The table includes bytes from 80h up, which must come through unchanged.
    Bytes s = t.in;
    StrUpper(s);
    EXPECT_EQ(s, t.out) << t.in;
  }
}

// A tab is not a blank here: it stays, and it also shields whatever lies behind it from trimming.
TEST(StrTrim, RemovesOnlyOuterBlanks) {
  struct Case {
    Bytes in, out;
  } cases[] = {
      {"    ", ""}, {"", ""}, {"  a b  ", "a b"}, {"\ta ", "\ta"}, {"x", "x"}, {" x\t ", "x\t"},
  };
  for (Case& t : cases) {
    Bytes s = t.in;
    StrTrim(s);
    EXPECT_EQ(s, t.out) << "[" << t.in << "]";
  }
}

TEST(DateAndClock, PackedTodayKeepsTheYearModuloHundred) {
  struct Case {
    DosDate date;
    PackedDate packed;
  } cases[] = {
      {{1999, 12, 31}, {99, 12, 31}},
      {{2000, 1, 1}, {0, 1, 1}},
      {{2026, 12, 22}, {26, 12, 22}},
  };
  for (const Case& t : cases) {
    FakePlatform p;
    p.clock.Set(t.date, DosTime{12, 0, 0, 0});
    EXPECT_EQ(PackedToday(p.dos), t.packed) << t.date.year;
  }
}

TEST(DateAndClock, ClockSecondsIgnoresHundredths) {
  struct Case {
    DosTime time;
    int32_t seconds;
  } cases[] = {
      {{0, 0, 0, 0}, 0},
      {{23, 59, 59, 0}, 86399},
      {{12, 34, 56, 98}, 45296},
  };
  for (const Case& t : cases) {
    FakePlatform p;
    p.clock.Set(DosDate{2026, 1, 1}, t.time);
    EXPECT_EQ(ClockSeconds(p.dos), t.seconds);
  }
}

TEST(DateAndClock, SecondsSinceAcrossMidnight) {
  FakePlatform p;
  p.clock.Set(DosDate{1999, 12, 31}, DosTime{23, 59, 50, 0});
  int32_t start = ClockSeconds(p.dos);
  EXPECT_EQ(start, 86390);
  EXPECT_EQ(SecondsSince(p.dos, start), 0);
  // Ten seconds remain before midnight and five follow it, so the result is 15. Only the time of
  // day enters the sum; the date is moved for the PackedToday check below.
  p.clock.Set(DosDate{2000, 1, 1}, DosTime{0, 0, 5, 0});
  EXPECT_EQ(SecondsSince(p.dos, start), 15);
  EXPECT_EQ(PackedToday(p.dos), (PackedDate{0, 1, 1}));
}

// Worked by hand: each byte is added to the current accumulator; an even
// sum moves on to the next one.
TEST(HashPassword, MatchesHandWorkedHashes) {
  // PASSWORD traced: P leaves 50h in the first byte and moves on; A and S make 94h in the second
  // and move on; S and W make AAh in the third and move back; O, R and D bring the first to 135h,
  // kept as 35h.
  struct Case {
    const char* name;
    Bytes text;
    PasswordHashBytes hash;
  } cases[] = {
      {"empty", "", {0x00, 0x00, 0x00}},
      {"odd sum stays", "A", {0x41, 0x00, 0x00}},
      {"even sum moves on", "B", {0x42, 0x00, 0x00}},
      {"odd sums keep adding into h1", "AB", {0x83, 0x00, 0x00}},
      {"odd then even", "AA", {0x82, 0x00, 0x00}},
      {"two moves", "BB", {0x42, 0x42, 0x00}},
      {"back round to h1", "BBBB", {0x84, 0x42, 0x42}},
      {"three even bytes", "ZZZ", {0x5A, 0x5A, 0x5A}},
      {"a word", "PASSWORD", {0x35, 0x94, 0xAA}},
      {"sum wraps at 256", "\xFF\x01", {0x00, 0x00, 0x00}},
      {"wrap then more", "\xFF\x03\x02", {0x02, 0x02, 0x00}},
  };
  for (const Case& t : cases) EXPECT_EQ(HashPassword(t.text), t.hash) << t.name;
}

TEST(PasswordMatches, EmptyHashTakesAnyEntryOtherwiseTheHashDecides) {
  const PasswordHashBytes none{0, 0, 0};
  // This is the hash of PASSWORD. Changing the final D to E adds one to the first byte, giving
  // 36h, so PASSWORE is refused.
  const PasswordHashBytes password{0x35, 0x94, 0xAA};
  // The order of characters matters: AB sums to 83h in one byte, while BA moves on after B and
  // gives 42h, 41h.
  const PasswordHashBytes ab{0x83, 0x00, 0x00};
  struct Case {
    PasswordHashBytes stored;
    Bytes entered;
    bool matches;
  } cases[] = {
      {none, "", true},
      {none, "ANYTHING", true},
      {password, "PASSWORD", true},
      {password, "PASSWORE", false},
      {password, "password", false},  // the caller upper-cases first
      {password, "", false},
      {ab, "AB", true},
      {ab, "\x03\x80", true},  // 03h + 80h = 83h as well: the hash, not the text, decides
      {ab, "BA", false},
  };
  for (const Case& t : cases) {
    EXPECT_EQ(PasswordMatches(t.stored, t.entered), t.matches) << t.entered;
  }
  EXPECT_TRUE(HashIsEmpty(none));
  // Only the last byte is set, so a test of the first two bytes alone would wrongly call this hash
  // empty.
  EXPECT_FALSE(HashIsEmpty(PasswordHashBytes{0, 0, 1}));
  EXPECT_TRUE(HashEqual(password, PasswordHashBytes{0x35, 0x94, 0xAA}));
  EXPECT_FALSE(HashEqual(password, PasswordHashBytes{0x35, 0x94, 0xAB}));
}

}  // namespace
}  // namespace torniq
