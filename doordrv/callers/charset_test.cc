// The door's bytes as a UTF-8 terminal draws them, and typed UTF-8 back to
// code page 437, fed whole and one byte at a time.
#include "doordrv/callers/charset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace torniq::doordrv {
namespace {

using namespace std::string_literals;

// Each call starts a new screen at the start of a line, so cases cannot affect each other.
// Bytewise feeding splits every sequence across calls, which shows that the state survives between
// them.
std::string Drawn(const std::string& bytes, bool bytewise) {
  Utf8Screen screen;
  std::string out;
  if (!bytewise) {
    screen.Feed(bytes, &out);
  } else {
    for (char c : bytes) screen.Feed(std::string(1, c), &out);
  }
  return out;
}

TEST(Utf8ScreenTest, TextIsMappedSequencesAndRipLinesPass) {
  // Cases with a NUL append it as a character, because building a string from a plain literal
  // would stop there.
  struct {
    const char* name;
    std::string door;
    std::string drawn;
  } cases[] = {
      {"blocks, shade and box", "\xDB\xDC\xDF\xB2 \xC9\xCD\xBB", "█▄▀▓ ╔═╗"},
      {"controls acted on pass, the others are glyphs", "a\r\n\b\t\x07|\x01\x0C\x1A\x7F"s + '\0',
       "a\r\n\b\t\x07|☺♀→⌂"s + '\0'},
      {"colour sequence unchanged", "\x1B[1;33m\xFE\x1B[0;37m", "\x1B[1;33m■\x1B[0;37m"},
      {"a clear screen homes the cursor", "x\x1B[2Jy", "x\x1B[2J\x1B[Hy"},
      {"other erases add nothing", "\x1B[J\x1B[K\x1B[12J", "\x1B[J\x1B[K\x1B[12J"},
      {"two-byte escape",
       "\x1B"
       "7\xB0",
       "\x1B"
       "7░"},
      {"a broken sequence ends at a text byte", "\x1B[1\xDB", "\x1B[1█"},
      {"RIP line unmapped to its end", "!|1K|@00\x01\xDB\r\n\xDB", "!|1K|@00\x01\xDB\r\n█"},
      {"RIP line continued after a backslash", "!|c01\\\r\n|\x01\r\n\x01", "!|c01\\\r\n|\x01\r\n☺"},
      {"RIP line after a form feed line", "\x0C\r\n!|\xDB\n", "♀\r\n!|\xDB\n"},
      {"! inside a line is text", "hi !|\xDB", "hi !|█"},
      {"! at a line start without | is text", "\r\n!\xDB", "\r\n!█"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Drawn(c.door, false), c.drawn) << c.name;
    EXPECT_EQ(Drawn(c.door, true), c.drawn) << c.name << " (byte by byte)";
  }
}

TEST(LocaleCharsetTest, Utf8OnlyWhenTheLocaleSaysSo) {
  const char* saved = std::getenv("LC_ALL");
  // Copied because the pointer from getenv may no longer be valid once setenv changes the
  // variable.
  const std::string old = saved ? saved : "";
  struct {
    const char* lc_all;
    Charset charset;
  } cases[] = {{"C.UTF-8", Charset::kUtf8}, {"C", Charset::kCp437}, {"POSIX", Charset::kCp437}};
  for (const auto& c : cases) {
    // LC_ALL outranks LC_CTYPE and LANG, so it alone decides each case. The first case needs
    // C.UTF-8 on the machine: if setlocale fails, the "C" codeset stays and kCp437 comes back.
    setenv("LC_ALL", c.lc_all, 1);
    EXPECT_EQ(LocaleCharset(), c.charset) << c.lc_all;
  }
  if (saved)
    setenv("LC_ALL", old.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

TEST(Utf8KeysTest, TypedCharactersBecomeCodePage437) {
  // In the last case C3 waits for one more byte, "z" cancels it and passes through, and A9 then
  // arrives with nothing under way and is dropped.
  struct {
    const char* name;
    std::string typed;
    std::string door;
  } cases[] = {
      {"ASCII and controls", "ATA\r\x1D", "ATA\r\x1D"},
      {"letters of the page", "é£ß", "\x82\x9C\xE1"},
      {"a picture glyph", "☺", "\x01"},
      {"outside the page dropped", "a€😀b", "ab"},
      {"a sequence cut short dropped", "\xC3z\xA9", "z"},
  };
  for (const auto& c : cases) {
    // Two decoders, new for each case, keep an unfinished sequence in one from reaching the other
    // or the next case.
    Utf8Keys whole, bytewise;
    std::string a, b;
    whole.Feed(c.typed, &a);
    for (char ch : c.typed) bytewise.Feed(std::string(1, ch), &b);
    EXPECT_EQ(a, c.door) << c.name;
    EXPECT_EQ(b, c.door) << c.name << " (byte by byte)";
  }
}

}  // namespace
}  // namespace torniq::doordrv
