// The host's files as the door finds them: CONFIG.SL2 (size, version, the
// paths it resolves to), USER.SL2 (header, record size, users, this call's
// record) and NODES.SL2.
#pragma once

#include "hostdata/host_files.h"
#include "nodetool/check/check_context.h"

namespace torniq::nodetool {

// Finds and loads CONFIG.SL2 through the door's own loader (the node files
// are not selected: a check never extends NODES.SL2), then reports the
// paths.  Sets ctx.host_loaded and ctx.host on success.
void CheckHostConfig(CheckContext& ctx, HostFiles& host);
void CheckUserFile(CheckContext& ctx);
void CheckNodesFile(CheckContext& ctx);

}  // namespace torniq::nodetool
