#include "nodetool/check/node_check.h"

#include <sys/stat.h>

#include "nodetool/check/check_dial_plan.h"
#include "nodetool/check/check_door_files.h"
#include "nodetool/check/check_host.h"
#include "nodetool/check/check_operations.h"
#include "nodetool/check/check_texts.h"
#include "nodetool/check/check_wrapper_files.h"
#include "nodetool/door_host.h"

namespace torniq::nodetool {

CheckReport CheckNode(const CheckOptions& options) {
  CheckReport report;
  struct stat st {};
  if (::stat(options.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    report.Error(options.dir + " is not a directory");
    return report;
  }
  DoorHost door(options.dir, options.env);
  HostFiles& host = door.host;

  CheckContext ctx{door.dos, door.console, door.kept, report, options.dir,
                   false,    {},           {},        {},     false};
  // The host's files, then the door's own files, then doordrv's.  Each
  // check adds the files it found to ctx.files (with how they are opened),
  // and the permissions at the end judge them all for the door's user: a
  // further door file gets a check of its own among the door's, which adds
  // its use the same way.
  CheckHostConfig(ctx, host);
  host.CloseHostFiles();
  CheckUserFile(ctx);
  CheckNodesFile(ctx);
  CheckDoorConfig(ctx);
  CheckDialPlanFile(ctx);
  CheckExcludeList(ctx);
  CheckPremiumNumbers(ctx);
  CheckLimitsFile(ctx);
  CheckRunLogFile(ctx);
  CheckSysopTexts(ctx);
  CheckWrapperFiles(ctx, options.door_output);
  CheckPermissions(ctx, options.who);
  return report;
}

}  // namespace torniq::nodetool
