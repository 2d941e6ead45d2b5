#include "nodetool/check/check_wrapper_files.h"

#include "nodetool/check/check_file_kind.h"

namespace torniq::nodetool {

void CheckWrapperFiles(CheckContext& ctx, const std::string& door_output) {
  DoorFileUse dir{ctx.dir_, "the node directory", true};
  dir.directory_ = true;
  dir.refused_ = "doordrv makes its socket and its lock there and ends at once";
  ctx.files_.push_back(dir);

  DoorFileUse lock{ctx.dir_ + "/" + kDriverLockFile, kDriverLockFile, true};
  lock.made_if_missing_ = true;
  lock.refused_ = "doordrv cannot claim the node and ends at once, the call lost";
  DoorFileUse screen{door_output.empty() ? ctx.dir_ + "/" + kSysopScreenFile : door_output,
                     door_output.empty() ? kSysopScreenFile : door_output, true};
  screen.write_only_ = true;
  screen.made_if_missing_ = true;
  screen.refused_ =
      "doordrv writes the door's screen there when the terminal is the caller (or --door-output "
      "names it), and ends at once when it cannot";
  for (DoorFileUse* use : {&lock, &screen}) {
    const FileKind kind = KindAt(use->unix_path_);
    if (use == &lock && !kind.link_to_.empty()) {
      // doordrv opens its lock without following a link.
      ctx.report_.Error(use->label_ + " (" + use->unix_path_ + ") is a symbolic link (to " +
                        kind.link_to_ + "), which doordrv does not follow: " + use->refused_ +
                        " (remove it: doordrv makes its own)");
      continue;
    }
    if (kind.entry_ && !kind.regular_ && !kind.dangling_) {
      ctx.report_.Error(use->label_ + " (" + use->unix_path_ + ") is " + kind.what_ + ": " +
                        use->refused_);
      continue;
    }
    ctx.files_.push_back(*use);
  }
}

}  // namespace torniq::nodetool
