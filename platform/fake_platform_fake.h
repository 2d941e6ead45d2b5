// Everything a test needs to run the door: a temporary node directory with
// real files, the virtual clock, the in-memory console, the probes and the
// scripted driver, wired into one Platform.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/bios_fake.h"
#include "platform/console_fake.h"
#include "platform/dos_clock.h"
#include "platform/dos_fake.h"
#include "platform/dos_posix.h"
#include "platform/driver_fake.h"
#include "platform/platform.h"
#include "platform/system_log_fake.h"
#include "platform/task_probes_fake.h"
#include "platform/virtual_clock_fake.h"

namespace torniq {

class FakePlatform {
 public:
  FakePlatform();
  ~FakePlatform();  // removes the directory

  // Path of a file in the node directory.
  std::filesystem::path Path(const std::string& name) const { return dir / name; }
  void WriteFile(const std::string& name, std::string_view bytes) const;
  std::string ReadFile(const std::string& name) const;

  std::filesystem::path dir;
  // Platform settings the file layer reads (DOSDRIVE_X); the door's own
  // environment is dos.env.
  std::map<std::string, std::string> platform_env;
  VirtualClock clock;
  DosClock dos_clock{clock};
  std::unique_ptr<PosixDos> files;  // rooted at dir
  FakeDriver driver{&clock};
  FakeDos dos;
  FakeBios bios{dos_clock};
  FakeConsole console;
  FakeTaskProbes probes{&clock};
  FakeSystemLog system_log;
  Platform platform{dos, bios, console, probes, &system_log};
};

}  // namespace torniq
