/*
 * Makes findings printable and sums them up. CheckReport::Add sends a finding's text through
 * Visible before storing it, so Count and Format work on text that is already escaped. Visible
 * walks the bytes, keeps what shows and writes the rest as <XX>, with Utf8Length and Invisible
 * deciding about bytes of 80h and above. The closing verdict of Format hangs on the errors alone;
 * warnings are counted but do not change it.
 */
#include "nodetool/check/check_report.h"

#include <cstdio>

namespace torniq::nodetool {

namespace {

// The length of the UTF-8 sequence at text[i] (2 to 4), or 0 when none
// starts there.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = b(i);
  // C0 and C1 get 0, as they could begin only an overlong form. F5 and above fail the first test
  // but fall into the 3-byte branch, so the next line has to test the upper bound again.
  const std::size_t n = lead >= 0xF0 && lead <= 0xF4   ? 4
                        : lead >= 0xE0                 ? 3
                        : lead >= 0xC2 && lead <= 0xDF ? 2
                                                       : 0;
  if (n == 0 || lead > 0xF4 || i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  }
  const unsigned second = b(i + 1);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
    return 0;  // overlong, a surrogate, or past U+10FFFF
  }
  return n;
}

// U+200B-U+200F (zero-width spaces, joiners and marks), U+2060 (word
// joiner) and U+FEFF (the byte-order mark) show nothing.
bool Invisible(std::string_view seq) {
  if (seq.size() != 3) return false;
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(seq[k]); };
  return (b(0) == 0xE2 && b(1) == 0x80 && b(2) >= 0x8B && b(2) <= 0x8F) ||
         (b(0) == 0xE2 && b(1) == 0x81 && b(2) == 0xA0) ||
         (b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF);
}

void AddHex(std::string* out, std::string_view bytes) {
  for (char ch : bytes) {
    char buf[8];
    // Without the cast a byte such as EF could reach snprintf as a negative int and print as
    // FFFFFFEF.
    std::snprintf(buf, sizeof buf, "<%02X>", static_cast<unsigned char>(ch));
    *out += buf;
  }
}

}  // namespace

std::string Visible(std::string_view text, bool all_high) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // CR and LF are escaped too, so a finding stays on one line in Format.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && all_high)) {
      AddHex(&out, text.substr(i, 1));
      ++i;
    } else if (c < 0x80) {
      out += text[i++];
    } else if (const std::size_t n = Utf8Length(text, i); n == 0) {
      // Takes one byte and tries again at the next: C3 28 gives <C3> and then a plain "(".
      AddHex(&out, text.substr(i, 1));
      ++i;
    } else {
      const std::string_view seq = text.substr(i, n);
      if (Invisible(seq)) {
        AddHex(&out, seq);
      } else {
        out += seq;
      }
      i += n;
    }
  }
  return out;
}

int CheckReport::Count(Level level) const {
  int n = 0;
  for (const Finding& f : findings_) n += f.level == level ? 1 : 0;
  return n;
}

std::string CheckReport::Format() const {
  std::string out;
  for (const Finding& f : findings_) {
    switch (f.level) {
      case Level::kOk:
        out += "ok       ";
        break;
      case Level::kNote:
        out += "note     ";
        break;
      case Level::kWarning:
        out += "warning  ";
        break;
      case Level::kError:
        out += "ERROR    ";
        break;
    }
    out += f.text + "\n";
  }
  int errors = Count(Level::kError), warnings = Count(Level::kWarning);
  if (errors == 0) {
    out += "the door can run on this node";
  } else {
    out += std::to_string(errors) + (errors == 1 ? " error" : " errors") +
           ": the door would stop or go wrong on this node";
  }
  out += " (" + std::to_string(warnings) + (warnings == 1 ? " warning)\n" : " warnings)\n");
  return out;
}

}  // namespace torniq::nodetool
