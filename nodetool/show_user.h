// nodetool show: the door's fields of one user record, with USER.SL2 found
// as the door finds it (CONFIG.SL2 in the node directory or in SLBBS, then
// its DataPath), reading the file's header and that record only.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "platform/dos_posix.h"

namespace torniq::nodetool {

// Prints record `number` (default: the caller on line, UserNumber of
// CONFIG.SL2) to `out`; 0, or 1 with one line on `err`.  `env` as for a
// node check.
int ShowUser(const std::string& dir, std::optional<int> number, const PosixDos::EnvLookup& env,
             std::ostream& out, std::ostream& err);

}  // namespace torniq::nodetool
