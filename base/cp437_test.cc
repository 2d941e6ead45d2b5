// The code page 437 table: known glyphs, every byte a distinct printable
// code point, and the way back from a glyph to its byte.
#include "base/cp437.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torniq {
namespace {

TEST(Cp437GlyphTest, KnownBytes) {
  struct Case {
    uint8_t byte;
    const char* utf8;
  } cases[] = {
      {0x00, " "},       // NUL shows as a blank
      {0x01, "\u263A"},  // white smiling face
      {0x07, "\u2022"},  // bullet
      {0x0C, "\u2640"},  // female sign
      {0x0D, "\u266A"},  // eighth note
      {0x1B, "\u2190"},  // leftwards arrow
      {0x1F, "\u25BC"},  // black down-pointing triangle
      {0x41, "A"},       //
      {0x7E, "~"},       //
      {0x7F, "\u2302"},  // house
      {0x80, "\u00C7"},  // C cedilla
      {0x9E, "\u20A7"},  // peseta sign
      {0xB2, "\u2593"},  // dark shade
      {0xC4, "\u2500"},  // light horizontal
      {0xDB, "\u2588"},  // full block
      {0xE1, "\u00DF"},  // sharp s
      {0xE6, "\u00B5"},  // micro sign
      {0xF9, "\u2219"},  // bullet operator
      {0xFA, "\u00B7"},  // middle dot
      {0xFE, "\u25A0"},  // black square
      {0xFF, "\u00A0"},  // no-break space
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437Glyph(c.byte), c.utf8) << "byte " << int(c.byte);
}

// One code point of UTF-8, or -1.
long DecodeOne(const std::string& s) {
  if (s.empty()) return -1;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (b(0) < 0x80) return s.size() == 1 ? b(0) : -1;
  std::size_t n = b(0) >= 0xF0 ? 4 : b(0) >= 0xE0 ? 3 : b(0) >= 0xC0 ? 2 : 0;
  if (n == 0 || s.size() != n) return -1;
  long cp = b(0) & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return -1;
    cp = cp << 6 | (b(i) & 0x3F);
  }
  return cp;
}

TEST(Cp437GlyphTest, EveryByteIsOneDistinctPrintableCodePoint) {
  std::vector<long> seen;
  for (int c = 0; c < 256; ++c) {
    long cp = DecodeOne(Cp437Glyph(static_cast<uint8_t>(c)));
    ASSERT_GE(cp, 0x20) << "byte " << c;  // never a control character
    ASSERT_FALSE(cp >= 0x7F && cp < 0xA0) << "byte " << c;
    for (long other : seen) ASSERT_NE(cp, other) << "byte " << c;
    if (c != 0x00) seen.push_back(cp);  // 00h and 20h share the blank
  }
}

TEST(Cp437GlyphTest, EveryGlyphLeadsBackToItsByte) {
  for (int c = 0x01; c < 0x100; ++c)
    EXPECT_EQ(Cp437FromCodePoint(Cp437CodePoint(static_cast<uint8_t>(c))), c) << "byte " << c;
  EXPECT_EQ(Cp437FromCodePoint(U'\r'), '\r');    // ASCII controls are themselves
  EXPECT_EQ(Cp437FromCodePoint(U'\u20AC'), -1);  // the euro sign is not in the page
}

}  // namespace
}  // namespace torniq
