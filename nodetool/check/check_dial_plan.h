// dialplan.cfg as the door reads it: the plan it gives in one line, or,
// for a damaged file, each line the door cannot take, since the door then
// sets the whole file aside and dials the default plan only.
#pragma once

#include "nodetool/check/check_context.h"

namespace torniq::nodetool {

void CheckDialPlanFile(CheckContext& ctx);

}  // namespace torniq::nodetool
