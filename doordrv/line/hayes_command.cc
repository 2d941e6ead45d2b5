/*
 * Reads the text after AT one letter at a time, changing settings as it goes and stopping at the
 * first error or at a command that concerns the line. ResultLine then forms the answer under the
 * settings as they now stand. EscapeGuard works apart from this: it is fed each data byte with its
 * time, counts pluses that are timed rightly, and has to be asked through Complete once the
 * silence has passed.
 */
#include "doordrv/line/hayes_command.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>

namespace torniq::doordrv {

namespace {

// The numeric form (ATV0) of a verbose result.
const char* NumericResult(std::string_view text) {
  if (text == "OK") return "0";
  if (text.starts_with("CONNECT")) return "1";
  if (text == "RING") return "2";
  if (text == "NO CARRIER") return "3";
  if (text == "ERROR") return "4";
  if (text == "NO DIALTONE") return "6";
  if (text == "BUSY") return "7";
  if (text == "NO ANSWER") return "8";
  return "4";
}

// The number after a command letter; -1 when no digit follows.
int Number(std::string_view s, std::size_t* i) {
  if (*i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[*i]))) return -1;
  int n = 0;
  while (*i < s.size() && std::isdigit(static_cast<unsigned char>(s[*i]))) {
    // Capped at each digit so a long number cannot overflow the int: the most it reaches before
    // the cut is 99999 * 10 + 9 = 999999.
    n = std::min(n * 10 + (s[*i] - '0'), 99999);
    ++*i;
  }
  return n;
}

}  // namespace

std::size_t AfterAt(std::string_view line) {
  // Written as i + 1 < size because size - 1 would wrap around on an empty line.
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(line[i])) == 'A' &&
        std::toupper(static_cast<unsigned char>(line[i + 1])) == 'T')
      return i + 2;
  }
  return std::string_view::npos;
}

// Settings changed before an error stay changed: "E0K" ends in kError with the echo already off.
ModemCommands RunModemCommands(std::string_view cmd, ModemSettings* settings) {
  ModemCommands r;
  std::size_t i = 0;
  while (i < cmd.size()) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(cmd[i++])));
    switch (c) {
      case ' ':
        break;
      case 'D':
        r.end = ModemCommands::End::kDial;
        r.dial = std::string(cmd.substr(i));
        return r;
      case 'H':
        // A bare H gives -1 and H0 gives 0, so both hang up, and the loop goes on to the next
        // command.
        if (Number(cmd, &i) <= 0) r.hang_up = true;
        break;
      case 'O':
        Number(cmd, &i);
        r.end = ModemCommands::End::kOnline;
        return r;
      case 'A':
        r.end = ModemCommands::End::kAnswer;
        return r;
      case 'Z':
        Number(cmd, &i);
        settings->echo = settings->verbose = true;
        settings->quiet = false;
        break;
      case 'E':
        settings->echo = Number(cmd, &i) > 0;
        break;
      case 'V':
        settings->verbose = Number(cmd, &i) > 0;
        break;
      case 'Q':
        settings->quiet = Number(cmd, &i) == 1;
        break;
      case 'B':
      case 'C':
      case 'F':
      case 'I':
      case 'L':
      case 'M':
      case 'N':
      case 'P':
      case 'T':
      case 'W':
      case 'X':
      case 'Y':
        Number(cmd, &i);
        break;
      case '&':
      case '\\':
      case '%':
        if (i >= cmd.size() || !std::isalpha(static_cast<unsigned char>(cmd[i]))) {
          r.end = ModemCommands::End::kError;
          return r;
        }
        ++i;
        Number(cmd, &i);
        break;
      case 'S': {
        int reg = Number(cmd, &i);
        if (reg < 0 || i >= cmd.size() || (cmd[i] != '=' && cmd[i] != '?')) {
          r.end = ModemCommands::End::kError;
          return r;
        }
        if (cmd[i++] == '=') {
          // "S0=" without digits gives -1, which is stored as 0.
          int value = std::max(0, Number(cmd, &i));
          if (reg == 7) settings->s7 = value;
          if (reg == 0) settings->s0 = value;
        } else {
          char text[16];
          std::snprintf(text, sizeof text, "%03d", reg == 7 ? settings->s7 : 0);
          r.shown += std::string("\r\n") + text + "\r\n";
        }
        break;
      }
      default:
        r.end = ModemCommands::End::kError;
        return r;
    }
  }
  return r;
}

std::string ResultLine(const ModemSettings& settings, std::string_view text) {
  if (settings.quiet) return "";
  if (settings.verbose) return "\r\n" + std::string(text) + "\r\n";
  return std::string(NumericResult(text)) + "\r";
}

}  // namespace torniq::doordrv

namespace torniq::doordrv {

void EscapeGuard::Byte(char c, int64_t now_ms, int64_t guard_ms) {
  if (c == '+') {
    if (pluses_ == 0) {
      if (now_ms - last_byte_ms_ >= guard_ms) pluses_ = 1;
    } else if (pluses_ < 3 && now_ms - plus_ms_ < guard_ms) {
      ++pluses_;
    } else {
      // A fourth plus, or one that comes too late, clears the count and does not start a new one.
      // It still sets the time of the last byte, so the next escape needs a full guard time of
      // silence after it.
      pluses_ = 0;
    }
    plus_ms_ = now_ms;
  } else {
    pluses_ = 0;
  }
  last_byte_ms_ = now_ms;
}

bool EscapeGuard::Complete(int64_t now_ms, int64_t guard_ms) {
  if (pluses_ != 3 || now_ms - plus_ms_ < guard_ms) return false;
  pluses_ = 0;
  return true;
}

int64_t EscapeGuard::NextMs(int64_t guard_ms) const {
  return pluses_ == 3 ? plus_ms_ + guard_ms : std::numeric_limits<int64_t>::max();
}

}  // namespace torniq::doordrv
