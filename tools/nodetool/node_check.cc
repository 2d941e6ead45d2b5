#include "tools/nodetool/node_check.h"

#include <sys/stat.h>

#include "hostdata/host_files.h"
#include "hostdata/shared_file.h"
#include "multitask/multitasker.h"
#include "platform/bios_posix.h"
#include "platform/dos_clock.h"
#include "platform/task_probes_posix.h"
#include "tools/nodetool/check_door_files.h"
#include "tools/nodetool/check_host.h"
#include "tools/nodetool/check_operations.h"
#include "tools/nodetool/check_texts.h"

namespace torniq::nodetool {

CheckReport CheckNode(const CheckOptions& options) {
  CheckReport report;
  struct stat st {};
  if (::stat(options.dir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    report.Error(options.dir_ + " is not a directory");
    return report;
  }
  WallClockSource wall;
  DosClock clock(wall);
  PosixDos::Options dos_options;
  dos_options.root = options.dir_;
  dos_options.env = options.env_;
  dos_options.pace_clock_polls = false;
  PosixDos dos(dos_options, clock);
  KeptConsole kept;
  LocalConsole console(kept);
  PosixBios bios(clock);
  PosixTaskProbes probes(clock);
  Multitask multitask(probes, bios, dos);
  SharedAccess shared(dos, console, multitask);
  HostFiles host(dos, console, shared, multitask);
  shared.InitSharedAccess();
  host.InitHostConfig();

  CheckContext ctx{dos, console, kept, report, options.dir_, false, {}, {}, {}, false};
  CheckHostConfig(ctx, host);
  host.CloseHostFiles();
  CheckUserFile(ctx);
  CheckNodesFile(ctx);
  CheckDoorConfig(ctx);
  CheckExcludeList(ctx);
  CheckPremiumNumbers(ctx);
  CheckLimitsFile(ctx);
  CheckRunLogFile(ctx);
  CheckSysopTexts(ctx);
  CheckPermissions(ctx, options.who_);
  return report;
}

}  // namespace torniq::nodetool
