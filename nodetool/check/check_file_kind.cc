/*
 * Tells what stands at a path by asking lstat about the name itself and, for a symbolic link, stat
 * about what it leads to. A failed stat is then sorted by its error into a loop, a missing target
 * or another cause.
 */
#include "nodetool/check/check_file_kind.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace torniq::nodetool {

namespace {

std::string KindOfMode(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string LinkTarget(const std::string& path) {
  char buf[4096];
  // readlink writes no terminating NUL, so the string is built from the returned length.
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

FileKind KindAt(const std::string& path) {
  FileKind k;
  struct stat own {};
  if (path.empty() || ::lstat(path.c_str(), &own) != 0) return k;
  k.entry = true;
  if (!S_ISLNK(own.st_mode)) {
    k.regular = S_ISREG(own.st_mode);
    k.directory = S_ISDIR(own.st_mode);
    if (!k.regular) k.what = KindOfMode(own.st_mode);
    return k;
  }
  k.link_to = LinkTarget(path);
  const std::filesystem::path to(k.link_to);
  // A relative target counts from the link's own directory: "../common/a.cfg" in /bbs/node1
  // becomes /bbs/common/a.cfg. The work is done on the text alone, without following further
  // links.
  k.link_end = (to.is_absolute() ? to : std::filesystem::path(path).parent_path() / to)
                   .lexically_normal()
                   .string();
  struct stat end {};
  if (::stat(path.c_str(), &end) == 0) {
    k.regular = S_ISREG(end.st_mode);
    k.directory = S_ISDIR(end.st_mode);
    if (!k.regular)
      k.what = "a symbolic link to " + KindOfMode(end.st_mode) + " (" + k.link_to + ")";
    return k;
  }
  // errno is saved before the strings below are built, since later library calls may change it.
  const int err = errno;
  k.broken = true;
  if (err == ELOOP) {
    k.what = "a symbolic link in a loop (to " + k.link_to + ", which leads back round)";
  } else if (err == ENOENT) {
    k.dangling = true;
    k.what = "a symbolic link to " + k.link_to + ", which does not exist";
  } else {
    k.what =
        "a symbolic link to " + k.link_to + " that cannot be followed (" + std::strerror(err) + ")";
  }
  return k;
}

}  // namespace torniq::nodetool
