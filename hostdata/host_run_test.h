// What the host-data tests share: one run's host-data modules over the fake
// platform, with a hook between the door and the real file layer, and a
// way to catch the program's end.
#pragma once

#include <functional>
#include <string>

#include "hostdata/dos_hook_fake.h"
#include "hostdata/host_files.h"
#include "hostdata/node_fixture_fake.h"
#include "hostdata/shared_access.h"
#include "hostdata/user_data.h"
#include "multitask/multitasker.h"
#include "platform/fake_platform_fake.h"
#include "platform/local_console.h"
#include "platform/program_end.h"

namespace torniq {

// Runs `f`; the exit code it ended the program with, or -1 when it returned.
inline int ExitCodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ProgramEnd& end) {
    return end.code;
  }
  return -1;
}

struct HostRun {
  HostRun() {
    multitask.InitMultitasker();
    shared.InitSharedAccess();
    host.InitHostConfig();
    user.InitUserFile();
  }

  // Writes the node's files into the temporary directory.
  void Write(const fixture::Node& node) const { fixture::WriteNode(p.dir, node); }
  std::string Unix(const std::string& name) const { return p.Path(name).string(); }
  const std::string& Log() const { return p.console.log; }
  // True when another handle can lock the header of `name` right now (and
  // releases it again).
  bool HeaderFree(const std::string& name) {
    uint16_t h = 0;
    if (p.files->Open(name, 0x42, &h) != 0) return false;
    bool free = p.files->LockRegion(h, 0, 0, 12) == 0;
    p.files->Close(h);
    return free;
  }

  FakePlatform p;
  DosHook hook{*p.files};
  FakeDos dos{hook, p.dos_clock, p.driver};
  LocalConsole console{p.console};
  Multitask multitask{p.probes, p.bios, dos};
  SharedAccess shared{dos, console, multitask};
  HostFiles host{dos, console, shared, multitask};
  ExitChain exits;
  UserData user{shared, host, exits};
};

}  // namespace torniq
