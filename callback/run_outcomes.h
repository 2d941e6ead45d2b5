// Every outcome word a line of torniq.log can hold, in the order the
// sysop's guide lists them: the end of a run, and `dialling`, the line a run
// writes before it dials.  nodetool log takes these words and no others.
#pragma once

#include <string_view>

namespace torniq {

inline constexpr std::string_view kRunOutcomeWords[] = {
    "verified",     "excluded",    "service", "limit",  "no-answer",  "wrong-password", "quit",
    "carrier-lost", "not-written", "unknown", "signal", "host-error", "link-lost",      "dialling"};

}  // namespace torniq
