/*
 * Converts between code page 437 and UTF-8 one byte at a time, with the progress of a sequence
 * held in members. On the way to the screen, Feed follows escape and RIP sequences and gives plain
 * bytes to Text, which draws them or opens a new sequence. On the way back, Utf8Keys gathers a
 * code point and looks up its page byte.
 */
#include "doordrv/callers/charset.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "base/cp437.h"

namespace torniq::doordrv {

namespace {

constexpr char kEsc = '\x1B';

// The control bytes a BBS terminal acts on; every other one is drawn.
bool ActedOn(uint8_t c) {
  return c == 0x00 || c == 0x07 || c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0D;
}

}  // namespace

bool ParseCharset(std::string_view name, Charset* charset) {
  if (name == "cp437") {
    *charset = Charset::kCp437;
  } else if (name == "utf8") {
    *charset = Charset::kUtf8;
  } else {
    // The caller's value is left as it was, so a default set beforehand survives an unknown name.
    return false;
  }
  return true;
}

Charset LocaleCharset() {
  // A program starts in the "C" locale, so the environment's choice must be loaded before its
  // codeset can be asked for. This changes the whole process, not one thread.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  const bool utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0);
  std::setlocale(LC_CTYPE, "C");  // nothing else in doordrv depends on the locale
  return utf8 ? Charset::kUtf8 : Charset::kCp437;
}

void Utf8Screen::Text(uint8_t c, std::string* out) {
  if (c == kEsc) {
    out->push_back(kEsc);
    state_ = State::kEscape;
    return;
  }
  if (c == '!' && line_start_) {
    out->push_back('!');
    state_ = State::kBang;  // a RIP line if "|" follows
    // Cleared so that in "!!|" the second "!" is plain text and no RIP line opens.
    line_start_ = false;
    return;
  }
  line_start_ = c == '\r' || c == '\n';
  if (ActedOn(c))
    out->push_back(static_cast<char>(c));
  else
    AppendCp437Glyph(c, *out);
}

void Utf8Screen::Feed(std::string_view bytes, std::string* out) {
  for (char ch : bytes) {
    const auto c = static_cast<uint8_t>(ch);
    switch (state_) {
      case State::kText:
        Text(c, out);
        break;
      case State::kBang:
        // Reset before Text runs, because Text may itself enter kEscape and a later reset would
        // lose that.
        state_ = State::kText;
        if (c == '|') {
          out->push_back('|');
          state_ = State::kRip;
          rip_continued_ = false;
        } else {
          Text(c, out);
        }
        break;
      case State::kEscape:
        if (c == '[') {
          out->push_back('[');
          csi_.clear();
          state_ = State::kCsi;
        } else if (c >= 0x20 && c <= 0x7E) {
          out->push_back(ch);  // a two-byte sequence
          state_ = State::kText;
        } else {
          state_ = State::kText;
          Text(c, out);
        }
        break;
      case State::kCsi:
        if (c < 0x20 || c > 0x7E) {  // not a sequence after all
          state_ = State::kText;
          Text(c, out);
        } else if (c >= 0x40) {
          out->push_back(ch);
          state_ = State::kText;
          line_start_ = false;
          // Only the exact parameter "2" counts; "12" or none adds no cursor home.
          if (c == 'J' && csi_ == "2") *out += "\x1B[H";
        } else {
          out->push_back(ch);
          csi_.push_back(ch);
        }
        break;
      case State::kRip:
        out->push_back(ch);
        if (c == '\r' || c == '\n') {
          // A backslash keeps the flag set through both CR and LF, since neither changes it; the
          // next ordinary byte clears it.
          if (!rip_continued_) {
            state_ = State::kText;
            line_start_ = true;
          }
        } else {
          rip_continued_ = c == '\\';
        }
        break;
    }
  }
}

void Utf8Keys::Feed(std::string_view bytes, std::string* out) {
  for (char ch : bytes) {
    const auto c = static_cast<uint8_t>(ch);
    // For C3 A9 the lead byte leaves 3, then 3 << 6 | 0x29 gives 0xE9, which the page holds as
    // 0x82.
    if (more_ > 0 && (c & 0xC0) == 0x80) {
      code_ = code_ << 6 | (c & 0x3F);
      if (--more_ == 0) {
        const int b = Cp437FromCodePoint(code_);
        if (b >= 0) out->push_back(static_cast<char>(b));
      }
      continue;
    }
    more_ = 0;  // a sequence cut short is dropped
    if (c < 0x80) {
      out->push_back(ch);
    } else if ((c & 0xE0) == 0xC0) {
      code_ = c & 0x1F;
      more_ = 1;
    } else if ((c & 0xF0) == 0xE0) {
      code_ = c & 0x0F;
      more_ = 2;
    } else if ((c & 0xF8) == 0xF0) {
      code_ = c & 0x07;
      more_ = 3;
    }
  }
}

}  // namespace torniq::doordrv
