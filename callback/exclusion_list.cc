#include "callback/exclusion_list.h"

#include <array>

#include "hostdata/shared_access.h"
#include "platform/local_console.h"
#include "platform/program_end.h"
#include "platform/text_file.h"
#include "terminal/screen_texts.h"
#include "terminal/screens.h"

namespace torniq {

namespace {
constexpr std::size_t kLineMax = 255;
constexpr std::string_view kEmptyLineStandIn = "ERROROUT";
}  // namespace

bool LineExcludes(std::string_view line, std::string_view dial_string) {
  if (line.empty()) line = kEmptyLineStandIn;
  return dial_string.starts_with(line);
}

bool IsExcluded(Dos& dos, LocalConsole& console, std::string_view dial_string, Bytes* entry) {
  TextFile file(dos, console, kExcludeFile);
  file.OpenRead();
  auto excludes = [dial_string, entry](std::string_view line) {
    if (!LineExcludes(line, dial_string)) return false;
    if (entry != nullptr) *entry = Bytes(line);
    return true;
  };
  bool excluded = false;
  if (dial_string.empty() || dial_string.starts_with(kEmptyLineStandIn)) {
    excluded = file.ScanLines(kLineMax, excludes);
  } else {
    // Only a line that begins with the dial string's first two bytes (or is
    // its first byte alone) can be a beginning of it; the list is sifted for
    // those and no other line is cut out.  Empty lines cannot match here.
    const auto first = static_cast<uint8_t>(dial_string[0]);
    const auto second = static_cast<uint8_t>(dial_string.size() > 1 ? dial_string[1] : '\r');
    excluded = file.ScanLinesBeginningWith(kLineMax, first, second, excludes);
  }
  file.Close();
  return excluded;
}

std::optional<bool> LookUpExcluded(Dos& dos, std::string_view dial_string) {
  uint16_t handle = 0;
  const uint16_t opened = dos.Open(kExcludeFile, open_mode::kRead, &handle);
  // A list that is not there lists nothing; any other failure tells nothing.
  if (opened == dos_error::kFileNotFound) return false;
  if (opened != 0) return std::nullopt;
  std::string text;
  std::array<char, 4096> chunk{};
  uint16_t code = 0;
  for (;;) {
    uint16_t done = 0;
    code = dos.Read(handle, chunk.data(), chunk.size(), &done);
    if (code != 0 || done == 0) break;
    text.append(chunk.data(), done);
  }
  if (dos.Close(handle) != 0 || code != 0) return std::nullopt;
  std::string_view rest(text);
  rest = rest.substr(0, rest.find('\x1A'));
  while (!rest.empty()) {
    std::size_t end = rest.find_first_of("\r\n");
    std::string_view line = rest.substr(0, std::min(end, kLineMax));
    if (!line.empty() && LineExcludes(line, dial_string)) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

namespace {

// One byte far past any text file's end: the same place as the node file
// extension's guard, a lock a host that does not know of it never meets.
constexpr uint32_t kAppendGuardOffset = 0x7FFFFFF0;
constexpr uint32_t kAppendGuardLength = 1;

void Append(Dos& dos, LocalConsole& console, SharedAccess* shared, std::string_view dial_string) {
  TextFile file(dos, console, kExcludeFile);
  RecordFile guard_file;
  AssignName(guard_file, kExcludeFile);
  bool guarded = false;
  if (shared == nullptr || shared->MultiNode() == 0) {
    file.OpenAppend();
  } else {
    file.OpenAppend([&](uint16_t handle) {
      guard_file.handle = handle;
      guard_file.open = true;
      uint16_t code = shared->LockRange(0, handle, kAppendGuardOffset, kAppendGuardLength);
      if (code == 0) {
        guarded = true;
      } else {
        shared->ReportFileError(guard_file, FileOp::kLock, code);
      }
    });
  }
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
  if (guarded) {
    uint16_t code = shared->LockRange(1, file.handle(), kAppendGuardOffset, kAppendGuardLength);
    if (code != 0) shared->ReportFileError(guard_file, FileOp::kUnlock, code);
  }
  file.Close();
}

}  // namespace

void AppendExcluded(Dos& dos, LocalConsole& console, std::string_view dial_string) {
  Append(dos, console, nullptr, dial_string);
}

void AppendExcluded(Dos& dos, LocalConsole& console, SharedAccess& shared,
                    std::string_view dial_string) {
  Append(dos, console, &shared, dial_string);
}

void RequireWritable(Dos& dos, LocalConsole& console) {
  uint16_t handle = 0;
  uint16_t code = dos.Open(kExcludeFile, open_mode::kReadWrite, &handle);
  if (code == 0) code = dos.Close(handle);
  if (code == 0) return;
  console.Line(std::string(screen_text::kExcludeNotWritableLine) + std::to_string(code) + ".");
  Halt(code);
}

void CheckExcluded(DoorParts& parts, std::string_view dial_string) {
  Bytes entry;
  if (!IsExcluded(parts.dos, parts.console, dial_string, &entry)) {
    // A number verified but never listed could verify a second account:
    // the list must take the append before the callback is placed.
    // Ending here is logged as a host-file error of this step, with the code.
    if (parts.state.config.AddToExclude) RequireWritable(parts.dos, parts.console);
    return;
  }
  parts.state.outcome = RunOutcome{"excluded", {{"entry", entry}}};
  // The screen ends with the wait for RETURN and EndDoor.
  parts.screens.ExcludedScreen();
}

}  // namespace torniq
