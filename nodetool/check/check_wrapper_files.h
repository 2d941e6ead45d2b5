// The files doordrv itself opens in the node directory: the directory (its
// socket), its claim on the node (doordrv.lock) and the file the door's
// screen goes to (sysop-screen.txt when the terminal is the caller, or the
// file --door-output names).  A run as root leaves them owned by root, and
// the next run as the door's user then ends at once.
#pragma once

#include <string>

#include "nodetool/check/check_context.h"

namespace torniq::nodetool {

// doordrv's names for them in the node directory.
inline constexpr char kDriverLockFile[] = "doordrv.lock";
inline constexpr char kSysopScreenFile[] = "sysop-screen.txt";

// Adds doordrv's uses to ctx.files; `door_output` is --door-output's file
// ("": sysop-screen.txt in the node directory).  A FIFO, a device or a
// link that leads nowhere in their place is named.
void CheckWrapperFiles(CheckContext& ctx, const std::string& door_output);

}  // namespace torniq::nodetool
