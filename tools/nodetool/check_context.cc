/*
 * Helpers shared by the node checks: they keep console output as one line of text, resolve DOS
 * paths, read whole files and make unprintable bytes visible.
 */
#include "tools/nodetool/check_context.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace torniq::nodetool {

uint16_t KeptConsole::WriteChar(uint8_t c) {
  // Dropping the LF makes a CR LF pair one separator, not two.
  if (c == 0x0A) return 0;
  if (c == 0x0D) {
    text_ += "; ";
  } else {
    text_ += static_cast<char>(c);
  }
  return 0;
}

uint16_t KeptConsole::WriteLineEnd() {
  text_ += "; ";
  return 0;
}

std::string KeptConsole::Take() {
  std::string t = std::move(text_);
  text_.clear();
  while (t.size() >= 2 && t.compare(t.size() - 2, 2, "; ") == 0) t.resize(t.size() - 2);
  return t;
}

std::string CheckContext::Unix(const std::string& dos_path, uint16_t* code) {
  std::string unix_path;
  uint16_t c = dos_.ResolvePath(dos_path, &unix_path);
  if (code != nullptr) *code = c;
  // Failure gives an empty path, so callers must test for it.
  return c == 0 ? unix_path : "";
}

bool CheckContext::Slurp(const std::string& unix_path, std::string* bytes) {
  std::ifstream in(unix_path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *bytes = s.str();
  // An empty file still counts as read: inserting nothing fails the string stream, not the input.
  return !in.bad();
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    // Without the unsigned cast, byte 84h could print as <FFFFFF84>.
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "<%02X>", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

}  // namespace torniq::nodetool
