/*
 * Carries one failure text through a chain of system calls: while it is empty the next step goes
 * ahead, and the first step to fail fills it. The close runs either way, and a filled text leads
 * to the unlink and the return.
 */
#include "platform/replace_file_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace torniq {

namespace {

std::string Failure(const std::string& name, std::string_view what, int error) {
  return name + ": " + std::string(what) + ": " + std::strerror(error);
}

// A write may take fewer bytes than asked, so what was taken is cut off the front and the rest
// tried again. A return of zero counts as failure, which keeps the loop from spinning.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// "torniq.res" gives ".", "/torniq.res" gives "/" and "/a/b" gives "/a".
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string ReplaceFileWhole(const std::string& path, std::string_view bytes) {
  const std::string temporary = path + "." + std::to_string(::getpid()) + ".tmp";
  int fd = -1;
  for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
    // One left by a killed process of the same id: this process's own name.
    if (fd < 0 && errno == EEXIST && attempt == 0) ::unlink(temporary.c_str());
  }
  if (fd < 0) return Failure(temporary, "cannot be created", errno);
  std::string failure;
  if (!WriteAll(fd, bytes)) {
    failure = Failure(temporary, "cannot be written", errno);
  } else if (::fsync(fd) != 0) {
    failure = Failure(temporary, "cannot be synced", errno);
  }
  // Closes even after a failed write or sync, but the earlier failure's text is kept.
  if (::close(fd) != 0 && failure.empty()) failure = Failure(temporary, "cannot be closed", errno);
  if (failure.empty() && ::rename(temporary.c_str(), path.c_str()) != 0) {
    failure = Failure(path, "cannot be replaced", errno);
  }
  if (!failure.empty()) {
    ::unlink(temporary.c_str());
    return failure;
  }
  const std::string directory = DirectoryOf(path);
  const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    // The rename is done; a directory that cannot be synced (some file
    // systems refuse it) leaves it to the kernel's own write-back.
    (void)::fsync(dir);
    ::close(dir);
  }
  return "";
}

}  // namespace torniq
