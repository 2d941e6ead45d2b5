// The node check's findings for the sysop's side of the door: whether the
// verification log can be written, limits.cfg as the door takes it, and
// whether exclude.cfg leaves premium-rate numbers (1-900, 1-976) dialable.
#pragma once

#include "nodetool/check/check_context.h"

namespace torniq::nodetool {

// torniq.log beside USER.SL2: there, or where it will be made, or what
// stands in its place (a FIFO, a link that leads nowhere...).  A log the
// door cannot open is a warning: the door still verifies, unlogged; an
// error when limits.cfg counts callbacks in it.  Runs after
// CheckLimitsFile, whose counts it needs.
void CheckRunLogFile(CheckContext& ctx);

// limits.cfg line by line, each value as the door takes it; a name that
// leads to no file is named (the door then applies no limits).
void CheckLimitsFile(CheckContext& ctx);

// A warning for each of 1-900 and 1-976 that no exclude.cfg line refuses.
void CheckPremiumNumbers(CheckContext& ctx);

}  // namespace torniq::nodetool
