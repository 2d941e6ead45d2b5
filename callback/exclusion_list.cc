#include "callback/exclusion_list.h"

#include "platform/program_end.h"
#include "platform/text_file.h"
#include "terminal/screens.h"

namespace torniq {

namespace {
constexpr std::size_t kLineMax = 255;
constexpr std::string_view kEmptyLineStandIn = "ERROROUT";
}  // namespace

bool LineExcludes(std::string_view line, std::string_view dial_string) {
  if (line.empty()) line = kEmptyLineStandIn;
  return dial_string.substr(0, line.size()) == line;
}

bool IsExcluded(Dos& dos, LocalConsole& console, std::string_view dial_string) {
  TextFile file(dos, console, kExcludeFile);
  file.OpenRead();
  bool excluded = false;
  std::string_view line;
  while (!excluded && file.ReadLine(kLineMax, &line)) excluded = LineExcludes(line, dial_string);
  file.Close();
  return excluded;
}

void AppendExcluded(Dos& dos, LocalConsole& console, std::string_view dial_string) {
  TextFile file(dos, console, kExcludeFile);
  file.OpenAppend();
  // A last line without its line end (0Dh or 0Ah) would otherwise run into
  // the new entry and both numbers would stop matching.
  int before = file.byte_before_append();
  Bytes entry;
  if (before != -1 && before != 0x0A && before != 0x0D) entry = "\r\n";
  entry += Bytes(dial_string) + "\r\n";
  // Whatever stood after an overwritten 1Ah was never part of the list; the
  // append cuts it off so it cannot surface as a line of its own.  A failed
  // write leaves the list as it was: a torn entry (a few digits of the
  // number) would refuse every number that begins with them.
  file.AppendWhole(entry);
  file.Close();
}

void CheckExcluded(DoorParts& parts, std::string_view dial_string) {
  if (!IsExcluded(parts.dos, parts.console, dial_string)) return;
  // The screen ends with the wait for RETURN and EndDoor.
  parts.screens.ExcludedScreen();
}

}  // namespace torniq
