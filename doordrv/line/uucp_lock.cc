/*
 * Creates, judges and removes lock files, with link() as the test for a free port. Acquire writes
 * our pid to a temporary file and links that to the lock's name. If the name is taken, the pid in
 * it decides between refusing and removing the file for another try. The returned object keeps the
 * path, and its destructor removes the file.
 */
#include "doordrv/line/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace torniq::doordrv {

namespace {

std::string Errno(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// write() may take only part of the data, so the loop goes on from where it stopped, and a call
// interrupted by a signal is repeated.
bool WriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool OwnerRuns(pid_t pid) {
  if (pid <= 0) return false;
  if (pid == ::getpid()) return false;  // left by an earlier run under our pid
  // Signal 0 delivers nothing and only tests for the process. EPERM means that it exists but
  // belongs to another user, so it counts as running.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

std::string LockFileName(std::string_view device) {
  constexpr std::string_view kDev = "/dev/";
  if (device.substr(0, kDev.size()) == kDev) device.remove_prefix(kDev.size());
  std::string name = "LCK..";
  for (char c : device) name.push_back(c == '/' ? '_' : c);
  return name;
}

pid_t ReadLockOwner(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[32];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf - 1);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return -1;
  buf[n] = '\0';
  const char* p = buf;
  while (*p == ' ') ++p;
  long pid = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9' && digits < 10; ++p, ++digits) pid = pid * 10 + (*p - '0');
  // The number must end the text or its line: "      1234\n" gives 1234, while "12x" gives -1.
  if (digits == 0 || (*p != '\n' && *p != '\0')) return -1;
  return static_cast<pid_t>(pid);
}

std::unique_ptr<UucpLock> UucpLock::Acquire(const std::string& dir, std::string_view device,
                                            std::string* error) {
  const std::string path = dir + "/" + LockFileName(device);
  // The pid keeps programs' temporary files apart, and the shared directory is needed because a
  // hard link cannot cross file systems.
  const std::string temp = dir + "/LTMP." + std::to_string(::getpid());

  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = Errno("cannot write a lock in", dir);
    return nullptr;
  }
  const bool written = WriteAll(fd, text, std::strlen(text));
  ::close(fd);
  if (!written) {
    *error = Errno("cannot write", temp);
    ::unlink(temp.c_str());
    return nullptr;
  }

  // A few turns: a stale lock removed here may be taken by another program
  // at the same moment, and then that one wins.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // link() never replaces an existing name but fails with EEXIST, whereas rename() would
    // overwrite another program's lock.
    if (::link(temp.c_str(), path.c_str()) == 0) {
      ::unlink(temp.c_str());
      return std::unique_ptr<UucpLock>(new UucpLock(path));
    }
    if (errno != EEXIST) {
      *error = Errno("cannot create", path);
      ::unlink(temp.c_str());
      return nullptr;
    }
    pid_t owner = ReadLockOwner(path);
    if (owner < 0) {
      // Another program may be writing it this very moment: look again.
      ::usleep(100 * 1000);
      owner = ReadLockOwner(path);
    }
    // An owner still unreadable at the second look is -1, which counts as not running.
    if (OwnerRuns(owner)) {
      *error = std::string(device) + " is in use: locked by process " + std::to_string(owner) +
               " (" + path + ")";
      ::unlink(temp.c_str());
      return nullptr;
    }
    ::unlink(path.c_str());  // stale
  }
  *error = "cannot take the lock " + path;
  ::unlink(temp.c_str());
  return nullptr;
}

UucpLock::~UucpLock() {
  // If the file now names another process, the lock is no longer ours and stays.
  if (ReadLockOwner(path_) == ::getpid()) ::unlink(path_.c_str());
}

}  // namespace torniq::doordrv
