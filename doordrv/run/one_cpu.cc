/*
 * Pins the calling thread by reading which processor it is on and setting a mask with that one
 * bit.
 */
#include "doordrv/run/one_cpu.h"

#include <sched.h>

#include <cerrno>
#include <cstring>

namespace torniq::doordrv {

int KeepOnCurrentCpu(std::string* why) {
  int cpu = sched_getcpu();
  if (cpu < 0) {
    *why = std::string("sched_getcpu: ") + std::strerror(errno);
    return -1;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(static_cast<std::size_t>(cpu), &set);  // not negative: checked above
  // Process id 0 means the calling thread.
  if (sched_setaffinity(0, sizeof set, &set) != 0) {
    *why = std::string("sched_setaffinity: ") + std::strerror(errno);
    return -1;
  }
  return cpu;
}

}  // namespace torniq::doordrv
