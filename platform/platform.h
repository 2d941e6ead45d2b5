// The platform a run of the door works on: the four seams.
#pragma once

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/task_probes.h"

namespace torniq {

struct Platform {
  Dos& dos;
  Bios& bios;
  Console& console;
  TaskProbes& probes;
};

}  // namespace torniq
