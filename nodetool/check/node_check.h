// nodetool check: a preflight of a node directory, one finding a line, read
// through the door's own loaders and readers so that it sees what the door
// will see.
#pragma once

#include <string>

#include "nodetool/check/check_access.h"
#include "nodetool/check/check_report.h"
#include "platform/dos_posix.h"

namespace torniq::nodetool {

struct CheckOptions {
  std::string dir;
  // SLBBS and the DOSDRIVE_X drive mappings; empty: this process's
  // environment, which doordrv passes on to the door.
  PosixDos::EnvLookup env;
  Identity who;  // the user the door will run as
  // doordrv's --door-output file; "": sysop-screen.txt in the node directory.
  std::string door_output;
};

CheckReport CheckNode(const CheckOptions& options);

}  // namespace torniq::nodetool
