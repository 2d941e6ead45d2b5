/*
 * Turns the findings gathered in a CheckReport into printable text. Format writes one labelled
 * line per finding in stored order, then takes both totals from Count for a summary, where the
 * error count alone decides the verdict and the warnings are just counted.
 */
#include "tools/nodetool/check_report.h"

namespace torniq::nodetool {

int CheckReport::Count(Level level) const {
  int n = 0;
  for (const Finding& f : findings_) n += f.level_ == level ? 1 : 0;
  return n;
}

std::string CheckReport::Format() const {
  std::string out;
  for (const Finding& f : findings_) {
    switch (f.level_) {
      case Level::kOk:
        // Each label is padded to nine characters, so the finding texts start in one column.
        out += "ok       ";
        break;
      case Level::kNote:
        out += "note     ";
        break;
      case Level::kWarning:
        out += "warning  ";
        break;
      case Level::kError:
        out += "ERROR    ";
        break;
    }
    out += f.text_ + "\n";
  }
  int errors = Count(Level::kError), warnings = Count(Level::kWarning);
  if (errors == 0) {
    out += "the door can run on this node";
  } else {
    out += std::to_string(errors) + (errors == 1 ? " error" : " errors") +
           ": the door would stop or go wrong on this node";
  }
  out += " (" + std::to_string(warnings) + (warnings == 1 ? " warning)\n" : " warnings)\n");
  return out;
}

}  // namespace torniq::nodetool
