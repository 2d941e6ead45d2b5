// What a caller's terminal takes: code page 437 bytes as they are (a BBS
// terminal), or UTF-8 (an ordinary terminal today, or the browser).
//
// Utf8Screen turns the door's bytes into what a UTF-8 terminal draws as a
// BBS terminal would: text bytes become their code page 437 glyphs (the
// picture glyphs for the control bytes a BBS terminal draws too), while the
// controls it acts on (NUL, BEL, BS, TAB, LF, CR), ESC sequences and RIP
// command lines ("!|" at the start of a line, to its end) pass unchanged.
// A clear screen (ESC [ 2 J) is followed by a cursor home: a BBS terminal
// homes the cursor on a clear, a VT-style terminal leaves it where it was.
//
// Utf8Keys turns what a UTF-8 terminal sends for typed keys back into code
// page 437 bytes; characters outside the page are dropped.
//
// Both keep their state between calls: a sequence may be split anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace torniq::doordrv {

enum class Charset { kCp437, kUtf8 };

// "cp437" or "utf8"; false for anything else.
bool ParseCharset(std::string_view name, Charset* charset);

// kUtf8 when the locale (LANG, LC_ALL, LC_CTYPE) uses UTF-8, else kCp437.
Charset LocaleCharset();

class Utf8Screen {
 public:
  // Appends the drawing of `bytes` to *out.
  void Feed(std::string_view bytes, std::string* out);

 private:
  enum class State { kText, kBang, kEscape, kCsi, kRip };
  void Text(uint8_t c, std::string* out);

  State state_ = State::kText;
  bool line_start_ = true;
  bool rip_continued_ = false;  // the RIP line's last byte was a backslash
  std::string csi_;             // parameters of the sequence under way
};

class Utf8Keys {
 public:
  // Appends the code page 437 bytes of the complete characters in `bytes`.
  void Feed(std::string_view bytes, std::string* out);

 private:
  char32_t code_ = 0;
  int more_ = 0;  // continuation bytes still to come
};

}  // namespace torniq::doordrv
