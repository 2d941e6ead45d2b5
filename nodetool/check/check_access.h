// Whether the user the door will run as may open every file the door and
// doordrv open, and make the files they make, as the kernel decides it for
// that user (see access_as_user.h); one finding for each refusal, naming the
// owner, the mode and the fix.
#pragma once

#include "nodetool/check/access_as_user.h"
#include "nodetool/check/check_context.h"

namespace torniq::nodetool {

// Judges every use in ctx.files for `who`.  A file not found is not
// judged (its own finding says so) unless it is made when missing; then
// its directory must let `who` make files.
void CheckPermissions(CheckContext& ctx, const Identity& who);

}  // namespace torniq::nodetool
