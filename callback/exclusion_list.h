// The exclusion list, exclude.cfg: one dial-string prefix per line.  A line
// excludes every dial string that begins with it.
#pragma once

#include <optional>
#include <string_view>

#include "base/types.h"
#include "callback/door_parts.h"
#include "platform/dos.h"
#include "platform/local_console.h"

namespace torniq {

inline constexpr char kExcludeFile[] = "exclude.cfg";

// True when the list line (at most 255 characters, as read) excludes the
// dial string.  An empty line stands for "ERROROUT", which no dial string
// of digits begins with.  Bytes compare as they are: no trimming, no case.
bool LineExcludes(std::string_view line, std::string_view dial_string);

// Reads exclude.cfg from the top until a line excludes the dial string
// (true; the rest is not read) or the end of the file (false).  A missing or
// unreadable file ends the program with the run-time's I/O error report.
// The line that excluded it goes to *entry when one is asked for.
bool IsExcluded(Dos& dos, LocalConsole& console, std::string_view dial_string,
                Bytes* entry = nullptr);

// One look at exclude.cfg through a handle of its own, for learning what a
// failed append left: whether a line refuses the dial string (as
// IsExcluded judges a line; the file ends at its first 1Ah), or no value
// when the file could not be read.  No report, nothing ends the program.
std::optional<bool> LookUpExcluded(Dos& dos, std::string_view dial_string);

// Adds the dial string as a new last line of exclude.cfg (which must exist,
// or the program ends with the run-time's I/O error report).  A 1Ah among
// the last 128 bytes is overwritten and the file is cut after the new entry;
// when the last line has no line end, one is written first so the new entry
// stands on a line of its own.  The file then holds the whole new line, or,
// when a write fails, exactly what it held before the program ends with the
// run-time's I/O error report.
void AppendExcluded(Dos& dos, LocalConsole& console, std::string_view dial_string);
// The same on a host whose nodes may append at once: on a multi-node host
// the append is made under a lock on one byte far past the end of the file
// (1 byte at 7FFFFFF0h, as the node file extension's guard), so that each
// node's look at the end and its write are one step.  A lock refused through
// every attempt is reported (LOCK Error) and the append goes on unguarded.
void AppendExcluded(Dos& dos, LocalConsole& console, SharedAccess& shared,
                    std::string_view dial_string);

// Opens exclude.cfg for writing as the append does, and closes it at once;
// the file is not changed.  When either fails, one line on the local
// console says so and the program ends with the DOS error as its exit code.
void RequireWritable(Dos& dos, LocalConsole& console);

// The exclusion check of the main sequence: returns when the dial string may
// be dialled; otherwise shows the excluded screen, waits for RETURN and ends
// the door.  When verified numbers are to be added to the list, it must
// also take a write, or the door ends here, before anything is dialled.
void CheckExcluded(DoorParts& parts, std::string_view dial_string);

}  // namespace torniq
