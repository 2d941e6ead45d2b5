// The UUCP-style lock on a serial device, the convention by which getty,
// dial-out programs and terminal programs on one machine keep off a port
// that another one uses.
//
// The lock is the file LCK..<name> in the lock directory (normally
// /var/lock), where <name> is the device path without "/dev/" and with any
// further '/' turned into '_' (/dev/ttyS0 -> LCK..ttyS0, /dev/pts/3 ->
// LCK..pts_3).  It holds the owner's process id in ASCII, ten characters
// wide and right-aligned, and a newline.  It is created whole (written under
// a temporary name and linked into place), so another program never reads a
// half-written lock.
//
// A lock whose owner no longer runs (kill(pid, 0) fails with ESRCH), or
// whose contents are not a process id, is stale: it is removed and taken.
// A lock held by a live process (ours excluded) is refused.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

namespace torniq::doordrv {

// "LCK..ttyS0" for "/dev/ttyS0".
std::string LockFileName(std::string_view device);

class UucpLock {
 public:
  // Takes the lock on `device` in `dir`.  Returns null with a message in
  // *error when a live process holds it or the lock cannot be written.
  static std::unique_ptr<UucpLock> Acquire(const std::string& dir, std::string_view device,
                                           std::string* error);

  // Releases: the file is removed if it still names this process.
  ~UucpLock();
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  const std::string& path() const { return path_; }

 private:
  explicit UucpLock(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// The pid a lock file names, or -1 when it names none (missing, empty,
// not a number).
pid_t ReadLockOwner(const std::string& path);

}  // namespace torniq::doordrv
