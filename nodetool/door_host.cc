/*
 * Fills in the file layer's options, then initialises shared access before the host configuration;
 * members are built in header order, so `clock` precedes `dos`.
 */
#include "nodetool/door_host.h"

namespace torniq::nodetool {

namespace {

PosixDos::Options DosOptions(const std::string& dir, const PosixDos::EnvLookup& env) {
  PosixDos::Options options;
  options.root = dir;
  options.env = env;
  options.pace_clock_polls = false;
  return options;
}

}  // namespace

DoorHost::DoorHost(const std::string& dir, const PosixDos::EnvLookup& env)
    : dos(DosOptions(dir, env), clock) {
  shared.InitSharedAccess();
  host.InitHostConfig();
}

}  // namespace torniq::nodetool
