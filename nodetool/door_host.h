// The door's own host-file loaders on the Linux layer, set up for one node
// directory the way the door sets them up, so that nodetool reads CONFIG.SL2,
// NODES.SL2 and the paths they give exactly as the door would.  The clock
// never pauses on a poll: nodetool does not wait for anything.
#pragma once

#include <string>

#include "hostdata/host_files.h"
#include "hostdata/shared_access.h"
#include "multitask/multitasker.h"
#include "nodetool/check/check_context.h"
#include "platform/bios_posix.h"
#include "platform/dos_clock.h"
#include "platform/dos_posix.h"
#include "platform/local_console.h"
#include "platform/task_probes_posix.h"

namespace torniq::nodetool {

struct DoorHost {
  // `dir` is the node directory; `env` the environment the door would see.
  // The host configuration is initialised, not loaded.
  DoorHost(const std::string& dir, const PosixDos::EnvLookup& env);

  WallClockSource wall;
  DosClock clock{wall};
  PosixDos dos;
  KeptConsole kept;  // the door's console lines, kept for the findings
  LocalConsole console{kept};
  PosixBios bios{clock};
  PosixTaskProbes probes{clock};
  Multitask multitask{probes, bios, dos};
  SharedAccess shared{dos, console, multitask};
  HostFiles host{dos, console, shared, multitask};
};

}  // namespace torniq::nodetool
