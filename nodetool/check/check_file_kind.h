// What stands at a path where the door expects a regular file, told so that
// a sysop hears the cause: a FIFO, a device, a directory, a symbolic link
// that leads nowhere or round in a loop.  Only lstat and stat are asked, so
// nothing here waits on a FIFO.
#pragma once

#include <string>

namespace torniq::nodetool {

struct FileKind {
  bool entry = false;      // something has the name (lstat finds it)
  bool regular = false;    // it is, or leads to, a regular file
  bool directory = false;  // it is, or leads to, a directory
  bool dangling = false;   // a symbolic link to nothing
  bool broken = false;     // a symbolic link that cannot be followed: to nothing, in a loop...
  std::string link_to;     // a symbolic link's target as written in it
  std::string link_end;    // that target as a path (a relative one from the link's directory)
  // "" for a regular file or no entry; else "a FIFO", "a character device",
  // "a symbolic link in a loop", "a symbolic link to X, which does not
  // exist" and so on.
  std::string what;
};

FileKind KindAt(const std::string& path);

}  // namespace torniq::nodetool
