/*
 * Covers the paths doordrv opens for itself: the node directory, its lock and the screen file.
 * Each is described as a DoorFileUse, with what its refusal costs. The directory goes straight
 * into ctx.files; the lock and the screen are first looked at on disk, and one of the wrong kind
 * gets an error and is left out, so the later permission check does not judge it too.
 */
#include "nodetool/check/check_wrapper_files.h"

#include "nodetool/check/check_file_kind.h"

namespace torniq::nodetool {

void CheckWrapperFiles(CheckContext& ctx, const std::string& door_output) {
  DoorFileUse dir{ctx.dir, "the node directory", true};
  dir.directory = true;
  dir.refused = "doordrv makes its socket and its lock there and ends at once";
  ctx.files.push_back(dir);

  DoorFileUse lock{ctx.dir + "/" + kDriverLockFile, kDriverLockFile, true};
  lock.made_if_missing = true;
  lock.refused = "doordrv cannot claim the node and ends at once, the call lost";
  DoorFileUse screen{door_output.empty() ? ctx.dir + "/" + kSysopScreenFile : door_output,
                     door_output.empty() ? kSysopScreenFile : door_output, true};
  screen.write_only = true;
  screen.made_if_missing = true;
  screen.refused =
      "doordrv writes the door's screen there when the terminal is the caller (or --door-output "
      "names it), and ends at once when it cannot";
  for (DoorFileUse* use : {&lock, &screen}) {
    const FileKind kind = KindAt(use->unix_path);
    if (use == &lock && !kind.link_to.empty()) {
      // doordrv opens its lock without following a link.
      ctx.report.Error(use->label + " (" + use->unix_path + ") is a symbolic link (to " +
                       kind.link_to + "), which doordrv does not follow: " + use->refused +
                       " (remove it: doordrv makes its own)");
      continue;
    }
    // A path with nothing there passes, as doordrv makes the file; so does a dangling link for the
    // screen.
    if (kind.entry && !kind.regular && !kind.dangling) {
      ctx.report.Error(use->label + " (" + use->unix_path + ") is " + kind.what + ": " +
                       use->refused);
      continue;
    }
    ctx.files.push_back(*use);
  }
}

}  // namespace torniq::nodetool
