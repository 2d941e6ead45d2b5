/*
 * Turns the text of dialplan.cfg into a DialPlan in two steps, fetching raw lines and then parsing
 * them. ReadDialPlan joins the two: a failed read goes straight to the default plan, otherwise
 * ParseDialPlan splits each line into words and TakeLine checks and stores the values. Problems
 * travel as text, a reason from TakeLine that becomes a note with the line's number, and parsing
 * goes on after most of them so that one run can report several. A single note is enough to
 * discard everything gathered.
 */
#include "callback/dial_plan_file.h"

#include <cstdio>
#include <optional>

#include "platform/program_end.h"
#include "platform/text_file.h"

namespace torniq {

namespace {

constexpr std::size_t kLinesMax = 64;
constexpr std::size_t kLineMax = 255;

// The line as the sysop can read it on the console.
std::string Shown(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    // Where char is signed, a byte from 80h up would be negative and print with extra F digits;
    // the cast keeps it at two.
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(c);
    } else {
      char hex[6];
      std::snprintf(hex, sizeof hex, "<%02X>", b);
      out += hex;
    }
  }
  return out;
}

// The bytes shown in double quotes.  Built by appending: g++ 12 at -O3
// warns of an overlapping copy in the "\"" + text form (-Wrestrict) that
// cannot happen.
std::string Quoted(std::string_view bytes) {
  std::string out(1, '"');
  out += Shown(bytes);
  out += '"';
  return out;
}

// Blanks at either end or in a row give no empty words: "  local  612 " becomes "local" and "612".
// ParseDialPlan relies on this when it looks at words[0][0].
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) words.emplace_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
  return s;
}

bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  // An empty string passes the loop untouched, so it is refused here.
  return !s.empty();
}

// "612", "612-234" or "612234" as its digits; the area code and the
// exchange must each begin with 2-9.
std::optional<std::string> LocalPrefix(std::string_view value) {
  std::string digits(value);
  // "612-234" becomes "612234"; seven digits without the hyphen stay seven and fail the size test
  // below.
  if (digits.size() == 7 && digits[3] == '-') digits.erase(3, 1);
  if ((digits.size() != 3 && digits.size() != 6) || !AllDigits(digits)) return std::nullopt;
  // All characters are known to be digits by now, so "below 2" means 0 or 1: "612-134" fails on
  // its exchange.
  if (digits[0] < '2' || (digits.size() == 6 && digits[3] < '2')) return std::nullopt;
  return digits;
}

// One line's values into the plan; the first value the door cannot take,
// with why, or empty.
std::string TakeLine(const std::vector<std::string>& words, DialPlan* plan, bool* regions_given,
                     bool* types_given) {
  const std::string word = Lower(words[0]);
  if (word != "regions" && word != "types" && word != "local") {
    return Quoted(words[0]) + " is not one of regions, types, local";
  }
  if (words.size() == 1) return Quoted(word) + " names nothing";
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& value = words[i];
    if (word == "regions") {
      const std::string region = Upper(value);
      if (region.size() != 2 || !IsPlanRegion(region)) {
        return Quoted(value) + " is not a region of the North American plan";
      }
      // The first accepted value replaces the default regions. The flag belongs to the caller and
      // outlives this line, so "regions US" followed by "regions CA" keeps both.
      if (!*regions_given) plan->regions.clear();
      *regions_given = true;
      plan->regions.push_back(region);
    } else if (word == "types") {
      const std::optional<NumberType> type = TypeNamed(Lower(value));
      if (!type) return Quoted(value) + " is not a type of number";
      if (!*types_given) plan->types.clear();
      *types_given = true;
      plan->types.push_back(*type);
    } else {
      const std::optional<std::string> prefix = LocalPrefix(value);
      if (!prefix) return Quoted(value) + " is not an area code or area code-exchange";
      plan->local.push_back(*prefix);
    }
  }
  return "";
}

}  // namespace

DialPlan ParseDialPlan(const std::vector<Bytes>& lines, std::vector<std::string>* notes) {
  DialPlan plan = DefaultDialPlan();
  bool regions_given = false;
  bool types_given = false;
  // The caller's list may already hold notes; only those added from here on count against this
  // file.
  const std::size_t notes_before = notes->size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string where = std::string(kDialPlanFile) + " line " + std::to_string(i + 1);
    // Index 64 is the 65th line: one note covers all the excess.
    if (i >= kLinesMax) {
      notes->push_back(where + ": the file holds more than " + std::to_string(kLinesMax) +
                       " lines");
      break;
    }
    const Bytes& line = lines[i];
    // Tested before the words are split, so an overlong comment line also counts as damage.
    if (line.size() > kLineMax) {
      notes->push_back(where + " is longer than " + std::to_string(kLineMax) + " characters");
      continue;
    }
    const std::vector<std::string> words = Words(line);
    // A '#' after leading blanks still starts a comment, but one further along is a value: "local
    // 612 # home" is refused.
    if (words.empty() || words[0][0] == '#') continue;
    const std::string why = TakeLine(words, &plan, &regions_given, &types_given);
    if (!why.empty()) notes->push_back(where + " " + Quoted(line) + ": " + why);
  }
  if (notes->size() != notes_before) return DefaultDialPlan();
  return plan;
}

DialPlanLines ReadDialPlanLines(Dos& dos, LocalConsole& console) {
  DialPlanLines got;
  TextFile file(dos, console, kDialPlanFile);
  got.code = file.TryOpenRead();
  if (got.code != 0) {
    got.read = got.code == dos_error::kFileNotFound ? DialPlanLines::Read::kMissing
                                                    : DialPlanLines::Read::kUnopened;
    return got;
  }
  try {
    // With 64 lines held the loop may still fetch a 65th, the one ParseDialPlan objects to.
    while (got.lines.size() <= kLinesMax && !file.Eof()) {
      got.lines.push_back(file.ReadText(kLineMax + 1));
      // Drops what is left of the line beyond the 256 characters taken, so it cannot turn up as a
      // line of its own.
      file.SkipLine();
    }
    file.Close();
  } catch (const ProgramEnd&) {
    got.read = DialPlanLines::Read::kCutShort;
    // Lines read before the failure must not pass for a complete plan.
    got.lines.clear();
  }
  return got;
}

DialPlan ReadDialPlan(Dos& dos, LocalConsole& console) {
  const DialPlanLines got = ReadDialPlanLines(dos, console);
  switch (got.read) {
    case DialPlanLines::Read::kMissing:
      return DefaultDialPlan();
    case DialPlanLines::Read::kUnopened:
      console.Line(std::string(kDialPlanFile) + " cannot be read (DOS error " +
                   std::to_string(got.code) + ")" + kDialPlanSetAside);
      return DefaultDialPlan();
    case DialPlanLines::Read::kCutShort:
      console.Line(std::string(kDialPlanFile) + " could not be read to its end" +
                   kDialPlanSetAside);
      return DefaultDialPlan();
    case DialPlanLines::Read::kWhole:
      break;
  }
  std::vector<std::string> notes;
  DialPlan plan = ParseDialPlan(got.lines, &notes);
  for (const std::string& note : notes) console.Line(note + kDialPlanSetAside);
  return plan;
}

}  // namespace torniq
