#include "doordrv/run/node_claim.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace torniq::doordrv {

namespace {

const char* Kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

bool OwnFile(int fd, const std::string& name, std::string* error) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *error = "cannot read what " + name + " in the node directory is: " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = name + " in the node directory is " + Kind(st.st_mode) + ", not a file; remove it";
    return false;
  }
  if (st.st_nlink != 1) {
    *error = name + " in the node directory has " + std::to_string(st.st_nlink) +
             " names (a hard link to another file, such as USER.SL2); remove it";
    return false;
  }
  return true;
}

}  // namespace

int ClaimNode(const std::string& name, bool* busy, std::string* error) {
  *busy = false;
  // A run that ends removes the lock file while it still holds the lock.
  // A run that opened the file just before that removal holds a lock on a
  // file no longer in the directory; it sees the name now leads elsewhere
  // (or nowhere) and opens again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Not blocking: a FIFO or a device under the name must not hold the
    // run up before it is refused.
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
      *error = "cannot open " + name + " in the node directory: " +
               (errno == ELOOP ? "it is a symbolic link; remove it" : std::strerror(errno));
      return -1;
    }
    // Only a file of its own is locked: a lock on another name of a host
    // file (a hard link to USER.SL2) would block the door's own locks.
    if (!OwnFile(fd, name, error)) {
      close(fd);
      return -1;
    }
    // An open-file-description lock: owned by this descriptor alone, never
    // by the door this run starts.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
      const int e = errno;
      close(fd);
      if (e == EAGAIN || e == EACCES) {
        *busy = true;
        *error = "another driver is serving this node (it holds " + name + ")";
      } else {
        *error = "cannot lock " + name + " in the node directory: " + std::strerror(e);
      }
      return -1;
    }
    struct stat held, named;
    if (fstat(fd, &held) == 0 && stat(name.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return fd;
    close(fd);
  }
  *error = name + " in the node directory keeps changing; is another program removing it?";
  return -1;
}

void ReleaseNode(int fd, const std::string& name) {
  if (fd < 0) return;
  unlink(name.c_str());
  close(fd);
}

}  // namespace torniq::doordrv
