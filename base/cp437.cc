/*
 * Maps code page 437 bytes to Unicode and back. Cp437CodePoint picks the code point from two
 * tables and the ASCII range; the UTF-8 functions encode its result, and the way back searches
 * through it, so a changed glyph changes both directions.
 */
#include "base/cp437.h"

namespace torniq {

namespace {

// The picture glyphs of 00h-1Fh (00h shows as a blank) and the upper half,
// 80h-FFh.  20h-7Eh are ASCII; 7Fh is U+2302.
constexpr char16_t kLow[] = u" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr char16_t kHigh[] =
    u"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    u"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    u"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
// The extra element is the literal's terminating zero. A glyph lost or added in an edit stops the
// build here instead of shifting the glyphs after it.
static_assert(sizeof kLow / sizeof kLow[0] == 32 + 1);
static_assert(sizeof kHigh / sizeof kHigh[0] == 128 + 1);

}  // namespace

char16_t Cp437CodePoint(uint8_t c) {
  if (c < 0x20) return kLow[c];
  if (c < 0x7F) return c;
  if (c == 0x7F) return u'⌂';
  return kHigh[c - 0x80];
}

void AppendCp437Glyph(uint8_t c, std::string& out) {
  char16_t u = Cp437CodePoint(c);
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    // Three bytes reach every char16_t: U+2640 becomes E2 99 80.
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

std::string Cp437Glyph(uint8_t c) {
  std::string s;
  AppendCp437Glyph(c, s);
  return s;
}

int Cp437FromCodePoint(char32_t cp) {
  // Controls return here before the search, so U+000D and U+266A both give 0Dh.
  if (cp < 0x80) return static_cast<int>(cp);
  for (int c = 0x01; c < 0x100; ++c)
    if (c != 0x20 && (c < 0x20 || c >= 0x7F) && Cp437CodePoint(static_cast<uint8_t>(c)) == cp)
      return c;
  return -1;
}

}  // namespace torniq
