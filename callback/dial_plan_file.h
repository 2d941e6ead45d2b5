// The sysop's number plan, dialplan.cfg in the node directory (optional;
// without it the default plan: the fixed and mobile lines of the US and
// Canada).  Read with torniq.cfg's text rules (any line end, 1Ah ends the
// file); at most 64 lines of at most 255 characters.  Each line is a word
// and its values, separated by blanks; an empty line or one that begins
// with '#' is a comment:
//
//   regions US CA                 regions whose numbers may be dialled
//   types fixed-line mobile       kinds of line that may be dialled
//   local 612 651-234             only numbers that begin with one of these
//                                 area codes or area code and exchange
//
// Words and values in either case.  A word may stand on several lines; its
// values add up.  Without a regions line the regions are US and CA, without
// a types line the types fixed-line, mobile and fixed-line-or-mobile.
//
// A file that cannot be read or holds a line the door cannot take is
// damaged: the whole file is set aside and the default plan holds for the
// run (never "dial anything"), with a line on the local console.
#pragma once

#include <string>
#include <vector>

#include "base/types.h"
#include "callback/number_plan.h"
#include "platform/dos.h"
#include "platform/local_console.h"

namespace torniq {

inline constexpr char kDialPlanFile[] = "dialplan.cfg";

// The plan the lines give.  A line it cannot take adds a note to *notes
// (the line's number and its bytes, a byte outside printable ASCII shown as
// <XX>); with any note the result is the default plan.
DialPlan ParseDialPlan(const std::vector<Bytes>& lines, std::vector<std::string>* notes);

// dialplan.cfg's lines as the door reads them: one line past the most the
// file may hold, and one character past the longest line, so that
// ParseDialPlan sees both as too long rather than cut short unseen.
struct DialPlanLines {
  enum class Read {
    kWhole,     // every line the door takes is in `lines`
    kMissing,   // no such file: the default plan, silently
    kUnopened,  // the open failed with the DOS error `code`
    kCutShort,  // a read failed part way (the run-time's report on the console)
  };
  Read read = Read::kWhole;
  uint16_t code = 0;
  std::vector<Bytes> lines;
};
DialPlanLines ReadDialPlanLines(Dos& dos, LocalConsole& console);

// What the sysop is told a damaged file means, after the note.
inline constexpr char kDialPlanSetAside[] =
    ": the default plan (fixed and mobile lines of US and CA) holds this run.";

// Reads dialplan.cfg; missing: the default plan, silently.  A damaged file
// gives the default plan and its notes on the local console.
DialPlan ReadDialPlan(Dos& dos, LocalConsole& console);

}  // namespace torniq
