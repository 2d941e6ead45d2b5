/*
 * Writes and reads back the verification log's lines. LogfmtLine passes each value through
 * LogfmtValue for quoting, and ParseLogfmt undoes that in one left-to-right scan sharing the index
 * i, giving up on the whole line at the first damage.
 */
#include "callback/logfmt.h"

namespace torniq {

namespace {
bool NeedsQuotes(std::string_view value) {
  if (value.empty()) return true;
  for (char c : value) {
    if (c == ' ' || c == '"' || c == '=' || c == '\\') return true;
  }
  return false;
}

bool KeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}
}  // namespace

std::string LogfmtValue(std::string_view value) {
  if (!NeedsQuotes(value)) return std::string(value);
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string LogfmtLine(const LogFields& fields) {
  std::string line;
  for (const auto& [key, value] : fields) {
    // The line is empty only before the first field, since each field adds at least its "=".
    if (!line.empty()) line.push_back(' ');
    line += key + "=" + LogfmtValue(value);
  }
  return line;
}

std::optional<LogFields> ParseLogfmt(std::string_view line) {
  LogFields fields;
  std::size_t i = 0;
  for (char c : line) {
    // Without the cast, bytes from 80h up would be negative where char is signed and be refused
    // here.
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  }
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t key_start = i;
    while (i < line.size() && KeyChar(line[i])) ++i;
    if (i == key_start || i >= line.size() || line[i] != '=') return std::nullopt;
    std::string key(line.substr(key_start, i - key_start));
    ++i;
    std::string value;
    if (i < line.size() && line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        // The byte after a backslash is taken as it stands, so \" does not close the value.
        if (c == '\\' && i < line.size()) {
          value.push_back(line[i++]);
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          value.push_back(c);
        }
      }
      if (!closed) return std::nullopt;
      // A closing quote must end the field: a="b"c is refused.
      if (i < line.size() && line[i] != ' ') return std::nullopt;
    } else {
      // Unquoted values are read leniently: a= gives an empty value, a=b=c gives "b=c".
      while (i < line.size() && line[i] != ' ') {
        if (line[i] == '"') return std::nullopt;
        value.push_back(line[i++]);
      }
    }
    fields.emplace_back(std::move(key), std::move(value));
  }
  if (fields.empty()) return std::nullopt;
  return fields;
}

std::optional<std::string> FieldOf(const LogFields& fields, std::string_view key) {
  for (const auto& [k, v] : fields) {
    if (k == key) return v;
  }
  return std::nullopt;
}

}  // namespace torniq
