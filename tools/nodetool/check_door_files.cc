/*
 * Checks torniq.cfg and exclude.cfg and reports what the door will make of them. Both are split
 * into lines by the TextFile reader, where a run-time error arrives as ProgramEnd and its message
 * is taken from the kept console. CheckDoorConfig must run before CheckExcludeList, because it
 * sets add_to_exclude_, which goes into the entry for exclude.cfg in ctx.files_.
 */
#include "tools/nodetool/check_door_files.h"

#include <vector>

#include "callback/door_config.h"
#include "callback/exclusion_list.h"
#include "platform/program_end.h"
#include "platform/text_file.h"

namespace torniq::nodetool {

namespace {

constexpr std::size_t kLineMax = 255;
constexpr std::size_t kNumberLines = 6;
constexpr std::size_t kConfigLines = 10;

// The lines of a door text file as the door's reader splits them; false
// (with the line of the door's run-time error) when it cannot be read.
bool ReadLines(CheckContext& ctx, const char* name, std::vector<Bytes>* lines,
               std::string* failure) {
  // On failure the lines read so far stay in the vector; both callers return without using them.
  try {
    TextFile file(ctx.dos_, ctx.console_, name);
    file.OpenRead();
    while (!file.Eof()) {
      lines->push_back(file.ReadText(kLineMax));
      file.SkipLine();
    }
    file.Close();
    return true;
  } catch (const ProgramEnd&) {
    *failure = ctx.kept_.Take();
    return false;
  }
}

// Control characters and spaces count as blank, and so does an empty line. The unsigned cast keeps
// bytes from 80h up as text.
bool Blank(const Bytes& line) {
  for (char c : line) {
    if (static_cast<unsigned char>(c) > 0x20) return false;
  }
  return true;
}

std::string Text(const Bytes& value) { return value.empty() ? "empty" : Quoted(value); }

}  // namespace

void CheckDoorConfig(CheckContext& ctx) {
  std::vector<Bytes> lines;
  std::string failure;
  if (!ReadLines(ctx, kDoorConfigFile, &lines, &failure)) {
    ctx.report_.Error("torniq.cfg cannot be read: the door stops at start with \"" + failure +
                      "\"");
    return;
  }
  ctx.files_.push_back({ctx.Unix(kDoorConfigFile), "torniq.cfg", false});
  DoorConfig c;
  try {
    // The first pass gave the raw lines; this one gives the values as the door parses them. The
    // file has just been read once, so a ProgramEnd here is put down to a bad number.
    c = ReadDoorConfig(ctx.dos_, ctx.console_);
  } catch (const ProgramEnd&) {
    ctx.report_.Error(
        "torniq.cfg: a number line holds something that is no whole number; the "
        "door stops at start with \"" +
        ctx.kept_.Take() + "\"");
    return;
  }
  for (std::size_t i = 0; i < kNumberLines && i < lines.size(); ++i) {
    if (Blank(lines[i])) {
      ctx.report_.Error("torniq.cfg line " + std::to_string(i + 1) +
                        " is empty: every number below it is taken from the line after its own");
    }
  }
  std::string cfg = "torniq.cfg line ";
  ctx.report_.Ok(cfg + "1, access value A: " + std::to_string(c.AccessValueA));
  ctx.report_.Ok(cfg + "2, access value B: " + std::to_string(c.AccessValueB));
  ctx.report_.Ok(cfg + "3, access value C: " + std::to_string(c.AccessValueC));
  ctx.report_.Ok(cfg + "4, access value D (also F): " + std::to_string(c.AccessValueD));
  ctx.report_.Ok(cfg + "5, access value E: " + std::to_string(c.AccessValueE));
  std::string expiry = cfg + "6, expiry days: " + std::to_string(c.ExpiryDays);
  // Three cases: -1 draws the warning, 0 is fine and means no expiry, and 30 is reported as it
  // stands.
  if (c.ExpiryDays < 0) {
    ctx.report_.Warning(expiry + " (the raised access expires before the day of the call)");
  } else {
    ctx.report_.Ok(expiry + (c.ExpiryDays == 0 ? " (no expiry)" : ""));
  }
  std::string dial = cfg + "7, dial command: " + Text(c.DialCommand);
  if (c.DialCommand.empty()) {
    ctx.report_.Error(dial + " (the modem is never told to dial: the callback never rings)");
  } else {
    ctx.report_.Ok(dial);
  }
  const Bytes* hangups[] = {&c.HangupString1, &c.HangupString2};
  for (int k = 0; k < 2; ++k) {
    std::string text = cfg + std::to_string(8 + k) + ", hang-up string " + std::to_string(k + 1) +
                       ": " + Text(*hangups[k]);
    if (hangups[k]->empty()) {
      ctx.report_.Warning(text + " (nothing is sent there at the end of a call)");
    } else {
      ctx.report_.Ok(text);
    }
  }
  ctx.add_to_exclude_ = c.AddToExclude;
  std::string add = cfg + "10, add to exclude.cfg: " + (c.AddToExclude ? "yes" : "no");
  if (!c.AddToExclude && lines.size() >= kConfigLines && !Blank(lines[kConfigLines - 1])) {
    ctx.report_.Note(add + " (" + Quoted(lines[kConfigLines - 1]) + " is not TRUE)");
  } else {
    ctx.report_.Ok(add);
  }
  if (lines.size() > kConfigLines) {
    ctx.report_.Note("torniq.cfg has " + std::to_string(lines.size()) +
                     " lines: the door never reads past line 10");
  }
}

void CheckExcludeList(CheckContext& ctx) {
  std::vector<Bytes> lines;
  std::string failure;
  if (!ReadLines(ctx, kExcludeFile, &lines, &failure)) {
    ctx.report_.Error("exclude.cfg cannot be read: the door stops before it dials, with \"" +
                      failure + "\" (keep an empty file for no exclusions)");
    return;
  }
  std::string path = ctx.Unix(kExcludeFile);
  ctx.files_.push_back({path, "exclude.cfg", ctx.add_to_exclude_});
  int entries = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Bytes& line = lines[i];
    std::string at = "exclude.cfg line " + std::to_string(i + 1);
    // Only a line with no bytes at all counts as empty here. A line of spaces goes on to the digit
    // test and is reported as an error.
    if (line.empty()) {
      ctx.report_.Note(at + " is empty: it excludes nothing");
      continue;
    }
    // Names the first byte that is no digit: "1-900" is reported for its "-" and is left out of
    // the entry count.
    std::size_t bad = line.find_first_not_of("0123456789");
    if (bad != Bytes::npos) {
      ctx.report_.Error(at + " " + Quoted(line) + " holds " + Quoted(line.substr(bad, 1)) +
                        ": a dial string is digits only, so this line never matches");
      continue;
    }
    ++entries;
  }
  ctx.report_.Ok("exclude.cfg: " + std::to_string(entries) +
                 (entries == 1 ? " entry" : " entries") + " of digits");
  std::string bytes;
  // The raw bytes are needed because text behind a Ctrl-Z does not show up among the lines. If
  // they cannot be read, the findings above still stand.
  if (!CheckContext::Slurp(path, &bytes)) return;
  std::size_t z = bytes.find('\x1A');
  if (z == std::string::npos) return;
  std::string after = bytes.substr(z + 1);
  // Line ends and further Ctrl-Z bytes after the first lose nothing, so they pass. For "1900" CR
  // LF Ctrl-Z "1976" CR LF, the report gives byte 6 and 6 unread bytes.
  if (after.find_first_not_of("\r\n\x1A") != std::string::npos) {
    ctx.report_.Error("exclude.cfg: a Ctrl-Z (1Ah) at byte " + std::to_string(z) +
                      " ends the list there; the " + std::to_string(after.size()) +
                      " bytes after it are never read");
  }
}

}  // namespace torniq::nodetool
