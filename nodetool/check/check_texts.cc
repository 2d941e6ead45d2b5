/*
 * Works out how a sysop text will look to a caller and reports what will not show as written.
 * ShownLines models the door's display on bytes in memory; CheckSysopTexts reads the texts, runs
 * them through it and turns the lines into findings. A text that is missing or cannot be opened
 * gets one finding and goes no further. One that was read is also added to ctx.files, for the
 * permission check that CheckNode runs last.
 */
#include "nodetool/check/check_texts.h"

#include "nodetool/check/check_file_kind.h"
#include "terminal/colour_output.h"

namespace torniq::nodetool {

std::vector<ShownLine> ShownLines(const std::string& bytes) {
  // There is a line from the start, so lines.back() is valid even for empty bytes.
  std::vector<ShownLine> lines(1);
  int file_line = 1;
  lines.back().number = file_line;
  // A "\cr" passes false: it starts a shown line but not a file line, so "one\crtwo" gives two
  // lines that are both number 1.
  auto next = [&](bool in_file) {
    if (in_file) ++file_line;
    lines.push_back({});
    lines.back().number = file_line;
  };
  std::size_t end = bytes.find('\x1A');
  if (end == std::string::npos) end = bytes.size();
  for (std::size_t i = 0; i < end; ++i) {
    auto c = static_cast<uint8_t>(bytes[i]);
    if (c >= 0x80) lines.back().high_bytes = true;
    if (c == 0x0D || c == 0x0A) {
      if (c == 0x0D && i + 1 < end && bytes[i + 1] == '\x0A') ++i;
      next(true);
    } else if (c == '\\') {
      std::string code = bytes.substr(i, 3);
      // With the loop's own step this passes three bytes; a code cut short by the end of the text
      // just ends the loop.
      i += 2;
      if (IsColourCode(code)) {
        if (code.size() == 3 && (code[1] | 0x20) == 'c' && (code[2] | 0x20) == 'r') next(false);
      } else {
        lines.back().unknown_codes.push_back(code);
      }
    } else if (c >= 0x20) {
      // Counts bytes, so a two-byte UTF-8 letter takes two columns.
      ++lines.back().width;
    }
  }
  // Drops one line at most: "a\r\n\r\n" still gives two.
  if (lines.size() > 1 && lines.back().width == 0 && lines.back().unknown_codes.empty()) {
    lines.pop_back();  // the line end of the last line
  }
  return lines;
}

void CheckSysopTexts(CheckContext& ctx) {
  struct Text {
    const char* name;
    const char* when_missing;
  } texts[] = {
      {"intro.txt", "nothing is shown after the title"},
      {"calldat.txt", "nothing is shown with the dial forms"},
      {"validate.txt", "the door shows its own thank-you screen"},
  };
  for (const Text& t : texts) {
    std::string path = ctx.Unix(t.name);
    std::string bytes, why;
    const FileKind kind = KindAt(path);
    if (!kind.entry) {
      ctx.report.Note(std::string(t.name) + ": none (" + t.when_missing + ")");
      continue;
    }
    if (kind.broken) {
      ctx.report.Warning(std::string(t.name) + " is " + kind.what +
                         ": the door cannot open it, so " + t.when_missing);
      continue;
    }
    if (!CheckContext::Slurp(path, &bytes, &why)) {
      ctx.report.Warning(std::string(t.name) + " is " + why + ": the door cannot open it, so " +
                         t.when_missing);
      continue;
    }
    DoorFileUse use{path, t.name, false};
    use.level = Level::kWarning;
    use.refused = t.when_missing;
    ctx.files.push_back(use);
    std::vector<ShownLine> lines = ShownLines(bytes);
    bool calldat = std::string(t.name) == "calldat.txt";
    int findings = 0;
    bool high_told = false;
    for (const ShownLine& line : lines) {
      std::string at = std::string(t.name) + " line " + std::to_string(line.number);
      for (const std::string& code : line.unknown_codes) {
        ctx.report.Warning(at + ": " + Quoted(code) +
                           " is no colour code; it shows nothing and its two characters vanish");
        ++findings;
      }
      // Told once for a text, at its first such line, while unknown codes and wide lines are
      // reported each time.
      if (line.high_bytes && !high_told) {
        ctx.report.Warning(at +
                           " holds bytes of 80h and above (UTF-8 or line graphics): the "
                           "door clears their top bit, so they show as other characters");
        high_told = true;
        ++findings;
      }
      if (calldat && line.width > kRipTextColumns) {
        ctx.report.Warning(at + " is " + std::to_string(line.width) +
                           " columns wide: a RIP caller's 47-column window breaks it mid-word");
        ++findings;
      }
    }
    if (findings == 0) {
      ctx.report.Ok(std::string(t.name) + ": " + std::to_string(lines.size()) +
                    (lines.size() == 1 ? " line" : " lines") +
                    (calldat ? ", each within the 47-column RIP window" : ""));
    }
  }
}

}  // namespace torniq::nodetool
