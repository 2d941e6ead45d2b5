// The line-end rule of the door's text files, as the models of the fuzz
// targets read them: one place to change when the rule changes.
//
// A line ends at CR, at a LF alone, or at CR LF (the LF right after the CR
// belongs to that line end).  A byte 1Ah ends the file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace torniq::fuzz {

inline constexpr bool kBareLfEndsLine = true;

// The text as the readers see it: up to its first 1Ah.
inline std::string_view UpToCtrlZ(std::string_view file) {
  return file.substr(0, file.find('\x1A'));
}

// True when a line end starts at `p`.
inline bool AtLineEnd(std::string_view s, std::size_t p) {
  return s[p] == '\r' || (kBareLfEndsLine && s[p] == '\n');
}

// Takes the line end at `p` (CR LF, CR, or a LF that ends a line).
inline void TakeLineEnd(std::string_view s, std::size_t& p) {
  if (p >= s.size() || !AtLineEnd(s, p)) return;
  if (s[p++] == '\r' && p < s.size() && s[p] == '\n') ++p;
}

// True when a text ending in `last` has its last line ended.
inline bool EndsItsLine(char last) { return last == '\r' || last == '\n'; }

}  // namespace torniq::fuzz
