// A small model of colour-code output, written from the rules of the
// colour-code language: what the caller receives and what the local console
// log holds for one ShowText.
#pragma once

#include <string>
#include <string_view>

#include "fuzz/fuzz_rig.h"

namespace torniq::fuzz {

struct ShownText {
  std::string caller;  // bytes sent to the caller, in order
  std::string local;   // the local console's log (line ends as CR LF)
};

// The SGR sequence of a colour code (two letters, any case), or "" when the
// letters are no colour code.
inline std::string SgrOf(char a, char b) {
  struct Row {
    char a, b;
    const char* sgr;
  };
  static const Row kRows[] = {
      {'B', 'K', "\x1b[0;30m"}, {'B', 'L', "\x1b[0;34m"}, {'G', 'R', "\x1b[0;32m"},
      {'L', 'B', "\x1b[1;34m"}, {'R', 'D', "\x1b[0;31m"}, {'M', 'G', "\x1b[0;35m"},
      {'B', 'R', "\x1b[0;33m"}, {'G', 'Y', "\x1b[0;37m"}, {'D', 'G', "\x1b[1;30m"},
      {'L', 'G', "\x1b[1;32m"}, {'L', 'C', "\x1b[1;36m"}, {'L', 'R', "\x1b[1;31m"},
      {'L', 'M', "\x1b[1;35m"}, {'W', 'H', "\x1b[1;37m"}, {'C', 'Y', "\x1b[0;36m"},
      {'Y', 'E', "\x1b[1;33m"},
  };
  for (const Row& r : kRows) {
    if (Upper(a) == r.a && Upper(b) == r.b) return r.sgr;
  }
  return "";
}

// ShowText of `text`: at most 255 characters count; a backslash and the two
// characters after it (fewer at the end) form one code, which sends its SGR
// sequence to an ANSI caller, ends a line ("\cr") or vanishes.
inline ShownText ModelShowText(std::string_view text, bool ansi) {
  ShownText out;
  text = text.substr(0, 255);
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out.caller += text[i];
      out.local += text[i];
      ++i;
      continue;
    }
    if (i + 2 < text.size()) {
      const char a = text[i + 1], b = text[i + 2];
      const std::string sgr = SgrOf(a, b);
      if (!sgr.empty()) {
        if (ansi) out.caller += sgr;
      } else if (Upper(a) == 'C' && Upper(b) == 'R') {
        out.caller += "\r\n";
        out.local += "\r\n";
      }
    }
    i += 3;
  }
  return out;
}

// What the rig's caller and local console got, against `want`: all of it
// when the output returned (code -1), a beginning of it when the carrier
// was lost and the door ended.
inline void CheckShown(const TerminalRig& rig, int code, const ShownText& want) {
  const std::string& sent = rig.p.driver.sent;
  const std::string& local = rig.p.console.log;
  if (code == -1) {
    FUZZ_CHECK(sent == want.caller, "caller got " + Shown(sent) + ", want " + Shown(want.caller));
    FUZZ_CHECK(local == want.local, "local shows " + Shown(local) + ", want " + Shown(want.local));
    FUZZ_CHECK(rig.end.calls == 0, "EndDoor without a lost carrier");
    return;
  }
  FUZZ_CHECK(code == 0 && rig.end.calls == 1, "a lost carrier ends the door through EndDoor");
  FUZZ_CHECK(want.caller.compare(0, sent.size(), sent) == 0,
             "caller got " + Shown(sent) + ", not a beginning of " + Shown(want.caller));
  FUZZ_CHECK(want.local.compare(0, local.size(), local) == 0,
             "local shows " + Shown(local) + ", not a beginning of " + Shown(want.local));
}

}  // namespace torniq::fuzz
