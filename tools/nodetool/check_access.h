// Whether a user may read and write the files the door opens, from the
// files' owner, group and mode bits (as access(2) decides, but for any
// user, so a sysop can check for the user doordrv will run as).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/nodetool/check_context.h"

namespace torniq::nodetool {

struct Identity {
  std::string name_;
  uid_t uid_ = 0;
  std::vector<gid_t> groups_;  // the primary group first
};

// The user running this program.
Identity CurrentIdentity();
// A user by name, or nullopt when there is none.
std::optional<Identity> IdentityOf(const std::string& name);

// The permission bits of `st` that apply to `who` allow `want` (R_OK, W_OK,
// X_OK, or'ed).  Root may read and write anything, and search directories.
bool Allows(const struct stat& st, const Identity& who, int want);

// Every file in ctx.files_ readable (and writable where the door writes it)
// by `who`, and the node directory writable (doordrv makes its socket
// there).
void CheckPermissions(CheckContext& ctx, const Identity& who);

}  // namespace torniq::nodetool
