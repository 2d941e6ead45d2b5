// Code page 437, the PC's character set, and its Unicode glyphs: the one
// table that every screen of this system draws code page 437 bytes with
// (the local console's mirror, a caller's UTF-8 terminal, the browser).
//
// All 256 positions have a glyph: 20h-7Eh are ASCII, 01h-1Fh and 7Fh the
// picture glyphs a PC shows for them (for example 0Ch is U+2640), 00h a
// blank, 80h-FFh the accented letters, box drawing, blocks and symbols.
#pragma once

#include <cstdint>
#include <string>

namespace torniq {

// The Unicode code point of a code page 437 byte.
char16_t Cp437CodePoint(uint8_t c);

// Appends the glyph of a code page 437 byte as UTF-8.
void AppendCp437Glyph(uint8_t c, std::string& out);

// The glyph of a code page 437 byte as UTF-8.
std::string Cp437Glyph(uint8_t c);

// The code page 437 byte whose glyph is code point `cp`, or -1 when none is.
// ASCII (and U+0000) map to themselves.
int Cp437FromCodePoint(char32_t cp);

}  // namespace torniq
