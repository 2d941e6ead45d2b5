// The door's own files: torniq.cfg, read by the door's own reader and shown
// field by field, and exclude.cfg, read line by line as the door reads it.
#pragma once

#include "nodetool/check/check_context.h"

namespace torniq::nodetool {

void CheckDoorConfig(CheckContext& ctx);
void CheckExcludeList(CheckContext& ctx);

}  // namespace torniq::nodetool
