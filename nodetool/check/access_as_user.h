// A user as the door will run as them, and what the kernel lets that user
// do with a path: asked of the kernel itself, in a child process that takes
// the user's ids, so that owner, groups, mode bits, ACLs and every directory
// on the way count exactly as they will for the door.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace torniq::nodetool {

struct Identity {
  std::string name;  // the user's name, or "uid N" for a uid no user has
  uid_t uid = 0;
  std::vector<gid_t> groups;  // the primary group first
  std::string group_name;     // the primary group's name, or its number
  bool known = true;          // the user database has an entry for uid
};

// The user running this program.
Identity CurrentIdentity();
// A user by name, or by number (a uid with no entry in the user database
// is taken with its own number as its only group); nullopt for a name no
// user has.
std::optional<Identity> IdentityOf(const std::string& name_or_uid);

// The permission bits of `st` that apply to `who` allow `want` (R_OK, W_OK,
// X_OK, or'ed), as the kernel decides without ACLs.  Root may read and
// write anything, and search directories.
bool Allows(const struct stat& st, const Identity& who, int want);

struct AccessQuery {
  std::string path;
  int want = 0;  // R_OK, W_OK, X_OK or'ed; F_OK: only that it is there
};

struct AccessAnswers {
  std::vector<int> errors;  // per query: 0 allowed, else the errno
  // The kernel answered as `who`; false when this process may not take
  // who's ids (it is neither root nor who) and the answers come from the
  // mode bits of each path, ACLs unseen.
  bool kernel = true;
  std::string why_not_kernel;
};

AccessAnswers AskAccess(const Identity& who, const std::vector<AccessQuery>& queries);

}  // namespace torniq::nodetool
