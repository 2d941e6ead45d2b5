// The platform a run of the door works on: the four seams, and the system
// log beside them.
#pragma once

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/system_log.h"
#include "platform/task_probes.h"

namespace torniq {

struct Platform {
  Dos& dos;
  Bios& bios;
  Console& console;
  TaskProbes& probes;
  // The system log and the local zone; none: the run's log line goes to the
  // door's log file only, with its time as UTC.
  SystemLog* system_log = nullptr;
};

}  // namespace torniq
