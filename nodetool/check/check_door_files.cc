#include "nodetool/check/check_door_files.h"

#include <vector>

#include "callback/door_config.h"
#include "callback/exclusion_list.h"
#include "hostdata/text_helpers.h"
#include "platform/program_end.h"
#include "platform/text_file.h"
#include "terminal/colour_output.h"

namespace torniq::nodetool {

namespace {

constexpr std::size_t kLineMax = 255;
constexpr std::size_t kNumberLines = 6;
constexpr std::size_t kConfigLines = 10;

// The lines of a door text file as the door's reader splits them; false
// (with the line of the door's run-time error) when it cannot be read.
bool ReadLines(CheckContext& ctx, const char* name, std::vector<Bytes>* lines,
               std::string* failure) {
  try {
    TextFile file(ctx.dos, ctx.console, name);
    file.OpenRead();
    while (!file.Eof()) {
      lines->push_back(file.ReadText(kLineMax));
      file.SkipLine();
    }
    file.Close();
    return true;
  } catch (const ProgramEnd&) {
    *failure = ctx.kept.Take();
    return false;
  }
}

bool Blank(const Bytes& line) {
  for (char c : line) {
    if (static_cast<unsigned char>(c) > 0x20) return false;
  }
  return true;
}

std::string Text(const Bytes& value) { return value.empty() ? "empty" : Quoted(value); }

constexpr std::size_t kTextMax = 10;  // what the door takes of lines 7 to 9
constexpr std::size_t kNumberRunMax = 32;
constexpr const char* kFieldNames[kConfigLines] = {
    "access value A",   "access value B",    "access value C", "access value D (also F)",
    "access value E",   "expiry days",       "dial command",   "hang-up string 1",
    "hang-up string 2", "add to exclude.cfg"};

// Where the door's reader takes each of the ten values from: a number
// passes over empty lines (bytes of 20h or less only) to the next line that
// holds something, and the rest of that line goes with it; a text is the
// next line as it stands.  Lines counted from 1; 0 past the end of the file.
struct ConfigPlaces {
  std::size_t line[kConfigLines] = {};
  std::vector<std::size_t> passed_over;  // empty lines the numbers skipped
};

// What the door takes for each value when the file ends before its line.
constexpr const char* kWhenMissing[kConfigLines] = {
    "0",
    "0",
    "0",
    "0",
    "0",
    "0 (no expiry)",
    "empty (the modem is never told to dial)",
    "empty (nothing is sent)",
    "empty (nothing is sent)",
    "no (a verified number is not added to exclude.cfg)"};

// A note for a file that ends before its tenth value: which lines are
// missing and what the door takes for them.
void ReportMissingLines(CheckContext& ctx, const std::vector<Bytes>& lines,
                        const ConfigPlaces& places) {
  std::size_t first = kConfigLines;
  while (first > 0 && places.line[first - 1] == 0) --first;
  if (first == kConfigLines) return;
  const std::size_t from = lines.size() + 1, to = lines.size() + (kConfigLines - first);
  std::string text =
      "torniq.cfg ends after line " + std::to_string(lines.size()) +
      (from == to ? ": line " + std::to_string(from) + " is"
                  : ": lines " + std::to_string(from) + " to " + std::to_string(to) + " are") +
      " missing, and the door takes ";
  for (std::size_t k = first; k < kConfigLines; ++k) {
    if (k > first) text += k + 1 == kConfigLines ? " and " : ", ";
    text += std::string(kFieldNames[k]) + " as " + kWhenMissing[k];
  }
  ctx.report.Note(text);
}

ConfigPlaces PlaceValues(const std::vector<Bytes>& lines) {
  ConfigPlaces p;
  std::size_t i = 0;
  for (std::size_t k = 0; k < kConfigLines; ++k) {
    if (k < kNumberLines) {
      while (i < lines.size() && Blank(lines[i])) p.passed_over.push_back(++i);
    }
    if (i < lines.size()) p.line[k] = ++i;
  }
  return p;
}

// The run of bytes above 20h a number line gives the door.
Bytes NumberRun(const Bytes& line) {
  std::size_t from = 0;
  while (from < line.size() && static_cast<unsigned char>(line[from]) <= 0x20) ++from;
  std::size_t to = from;
  while (to < line.size() && to - from<kNumberRunMax&& static_cast<unsigned char>(line[to])> 0x20) {
    ++to;
  }
  return line.substr(from, to - from);
}

// A text that the door would have taken as a number, blanks around it aside.
bool IsWholeNumber(const Bytes& text) {
  std::size_t from = text.find_first_not_of(' ');
  if (from == Bytes::npos) return false;
  std::size_t to = text.find_last_not_of(' ') + 1;
  return ParseWholeNumber(std::string_view(text).substr(from, to - from)).has_value();
}

// TRUE or FALSE in any case, blanks around it aside: the switch of line 10.
bool IsSwitchWord(const Bytes& text) {
  Bytes word = UpperCopy(text);
  StrTrim(word);
  return word == "TRUE" || word == "FALSE";
}

bool BeginsWithAt(const Bytes& text) {
  std::size_t at = text.find_first_not_of(' ');
  if (at == Bytes::npos || at + 1 >= text.size()) return false;
  return (text[at] == 'A' || text[at] == 'a') && (text[at + 1] == 'T' || text[at + 1] == 't');
}

}  // namespace

void CheckDoorConfig(CheckContext& ctx) {
  std::vector<Bytes> lines;
  std::string failure;
  if (!ReadLines(ctx, kDoorConfigFile, &lines, &failure)) {
    ctx.report.Error("torniq.cfg cannot be read: the door stops at start with \"" + failure + "\"");
    return;
  }
  ctx.files.push_back({ctx.Unix(kDoorConfigFile), "torniq.cfg", false});
  const ConfigPlaces places = PlaceValues(lines);
  // "torniq.cfg line 3, access value B", or where the file ends first.
  auto field = [&](std::size_t k) {
    std::size_t at = places.line[k];
    return at == 0 ? "torniq.cfg " + std::string(kFieldNames[k]) + " (the file ends before it)"
                   : "torniq.cfg line " + std::to_string(at) + ", " + kFieldNames[k];
  };
  DoorConfig c;
  try {
    c = ReadDoorConfig(ctx.dos, ctx.console);
  } catch (const ProgramEnd&) {
    const std::string stop = "the door stops at start with \"" + ctx.kept.Take() + "\"";
    for (std::size_t k = 0; k < kNumberLines; ++k) {
      std::size_t at = places.line[k];
      if (at == 0) break;
      Bytes run = NumberRun(lines[at - 1]);
      if (ParseWholeNumber(run)) continue;
      ctx.report.Error(field(k) + ": " + Quoted(run) +
                       " is no whole number (digits with an optional + or -, or $ and "
                       "hexadecimal digits)" +
                       (at != k + 1 ? ", taken from this line because an empty line above "
                                      "moved the numbers down"
                                    : "") +
                       "; " + stop);
      return;
    }
    ctx.report.Error("torniq.cfg: a number line holds something that is no whole number; " + stop);
    return;
  }
  // Empty lines among the numbers move every later value one line down;
  // that is harmless as long as each value still lands in its own field.
  for (std::size_t blank : places.passed_over) {
    std::size_t k = 0;
    while (k < kNumberLines && places.line[k] != 0 && places.line[k] < blank) ++k;
    if (k == kNumberLines || places.line[k] == 0) continue;  // the file ends in it
    ctx.report.Note("torniq.cfg line " + std::to_string(blank) +
                    " is empty: the door passes over it, so " + kFieldNames[k] +
                    " and every value after it come one line further down");
  }
  const bool moved = !places.passed_over.empty();
  ctx.report.Ok(field(0) + ": " + std::to_string(c.AccessValueA));
  ctx.report.Ok(field(1) + ": " + std::to_string(c.AccessValueB));
  ctx.report.Ok(field(2) + ": " + std::to_string(c.AccessValueC));
  ctx.report.Ok(field(3) + ": " + std::to_string(c.AccessValueD));
  ctx.report.Ok(field(4) + ": " + std::to_string(c.AccessValueE));
  std::string expiry = field(5) + ": " + std::to_string(c.ExpiryDays);
  if (c.ExpiryDays < 0) {
    ctx.report.Warning(expiry + " (the raised access expires before the day of the call)");
  } else {
    ctx.report.Ok(expiry + (c.ExpiryDays == 0 ? " (no expiry)" : ""));
  }
  const Bytes* texts[] = {&c.DialCommand, &c.HangupString1, &c.HangupString2};
  for (std::size_t t = 0; t < 3; ++t) {
    const std::size_t k = kNumberLines + t;
    const Bytes& value = *texts[t];
    std::string text = field(k) + ": " + Text(value);
    std::vector<std::string> errors, warnings;
    // In a file whose values moved down, a value that cannot be meant for
    // its field shows that the empty line stood for a value, not beside it.
    if (moved && (IsWholeNumber(value) || IsSwitchWord(value) ||
                  (t == 0 && !value.empty() && !BeginsWithAt(value)))) {
      errors.push_back(
          "this is no " + std::string(kFieldNames[k]) +
          ": the empty line among the numbers moved every value after it one line down, so each "
          "lands in the field after its own");
    }
    if (t == 0 && value.empty()) {
      errors.push_back("the modem is never told to dial: the callback never rings");
    } else if (t == 0 && !BeginsWithAt(value) && errors.empty()) {
      warnings.push_back(
          "it does not begin with AT, so the modem takes no command from it and never dials: "
          "the caller waits out the four dial windows, over three minutes, told nothing");
    } else if (t > 0 && value.empty()) {
      warnings.push_back("nothing is sent there at the end of a call");
    }
    std::size_t at = places.line[k];
    if (at != 0 && lines[at - 1].size() > kTextMax) {
      warnings.push_back("the line holds " + std::to_string(lines[at - 1].size()) +
                         " characters and the door takes only the first 10; the rest, " +
                         Quoted(lines[at - 1].substr(kTextMax)) + ", is never sent");
    }
    std::vector<std::string> why = errors;
    why.insert(why.end(), warnings.begin(), warnings.end());
    for (std::size_t i = 0; i < why.size(); ++i) text += (i == 0 ? " (" : "; ") + why[i];
    if (!why.empty()) text += ")";
    if (!errors.empty()) {
      ctx.report.Error(text);
    } else if (!warnings.empty()) {
      ctx.report.Warning(text);
    } else {
      ctx.report.Ok(text);
    }
  }
  ctx.add_to_exclude = c.AddToExclude;
  const std::size_t last = places.line[kConfigLines - 1];
  std::string add = field(kConfigLines - 1) + ": " + (c.AddToExclude ? "yes" : "no");
  if (!c.AddToExclude && last != 0 && moved && !Blank(lines[last - 1]) &&
      !IsSwitchWord(lines[last - 1])) {
    ctx.report.Error(add + " (" + Quoted(lines[last - 1]) +
                     " is not TRUE, and no switch: the empty line among the numbers moved every "
                     "value after it one line down)");
  } else if (!c.AddToExclude && last != 0 && !Blank(lines[last - 1])) {
    ctx.report.Note(add + " (" + Quoted(lines[last - 1]) + " is not TRUE)");
  } else {
    ctx.report.Ok(add);
  }
  ReportMissingLines(ctx, lines, places);
  if (last != 0 && lines.size() > last) {
    ctx.report.Note("torniq.cfg has " + std::to_string(lines.size()) +
                    " lines: the door never reads past line " + std::to_string(last));
  }
}

void CheckExcludeList(CheckContext& ctx) {
  std::vector<Bytes> lines;
  std::string failure;
  if (!ReadLines(ctx, kExcludeFile, &lines, &failure)) {
    ctx.report.Error("exclude.cfg cannot be read: the door stops before it dials, with \"" +
                     failure + "\" (keep an empty file for no exclusions)");
    return;
  }
  std::string path = ctx.Unix(kExcludeFile);
  ctx.files.push_back({path, "exclude.cfg", ctx.add_to_exclude});
  int entries = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Bytes& line = lines[i];
    std::string at = "exclude.cfg line " + std::to_string(i + 1);
    if (line.empty()) {
      ctx.report.Note(at + " is empty: it excludes nothing");
      continue;
    }
    std::size_t bad = line.find_first_not_of("0123456789");
    if (bad != Bytes::npos) {
      ctx.report.Error(at + " " + Quoted(line) + " holds " + Quoted(line.substr(bad, 1)) +
                       ": a dial string is digits only, so this line never matches");
      continue;
    }
    ++entries;
  }
  ctx.report.Ok("exclude.cfg: " + std::to_string(entries) + (entries == 1 ? " entry" : " entries") +
                " of digits");
  std::string bytes;
  if (!CheckContext::Slurp(path, &bytes)) return;
  std::size_t z = bytes.find('\x1A');
  if (z == std::string::npos) return;
  std::string after = bytes.substr(z + 1);
  if (after.find_first_not_of("\r\n\x1A") != std::string::npos) {
    ctx.report.Error("exclude.cfg: a Ctrl-Z (1Ah) at byte " + std::to_string(z) +
                     " ends the list there; the " + std::to_string(after.size()) +
                     " bytes after it are never read");
  }
}

}  // namespace torniq::nodetool
