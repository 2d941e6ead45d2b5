// Keeping doordrv and its door on one processor.
//
// The door and its driver talk in thousands of short request-reply
// exchanges a run (a carrier test and a send for every character shown).
// When the two sit on different processors, every exchange wakes the other
// processor from idle and moves the socket's data between caches; on one
// processor the kernel switches straight from one to the other.  On the
// machines measured that is about a quarter less CPU for a whole run.
#pragma once

#include <string>

namespace torniq::doordrv {

// Narrows the calling thread's processor set to the processor it runs on
// now (a processor it was allowed, so a cpuset or taskset is respected);
// threads and processes it starts afterwards inherit it.  The processor's
// number, or -1 with the reason when the kernel refused (the run then goes
// on where the kernel puts it).
int KeepOnCurrentCpu(std::string* why);

}  // namespace torniq::doordrv
