#include "nodetool/run_log_view_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace torniq::nodetool {

namespace {

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

class FdSource : public LogSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  ~FdSource() override { ::close(fd_); }

  bool Size(uint64_t* size) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
  }

  bool ReadAt(uint64_t offset, char* buffer, std::size_t count, std::size_t* done) override {
    *done = 0;
    while (*done < count) {
      const ssize_t n =
          ::pread(fd_, buffer + *done, count - *done, static_cast<off_t>(offset + *done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      *done += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

}  // namespace

std::string NotALogFile(const std::string& path, bool* missing) {
  *missing = false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    struct stat link {};
    if (err == ELOOP) return "a symbolic link loop";
    if (err == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      char target[4096];
      const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
      return "a dangling symbolic link" +
             (n > 0 ? " (to " + std::string(target, static_cast<std::size_t>(n)) + ")" : "");
    }
    if (err == ENOENT) {
      *missing = true;
      return "";
    }
    return std::string("not reachable: ") + std::strerror(err);
  }
  if (!S_ISREG(st.st_mode)) return KindOf(st.st_mode);
  return "";
}

LogOpener::Result PosixLogOpener::Open(const std::string& path, std::unique_ptr<LogSource>* source,
                                       std::string* why) {
  bool missing = false;
  *why = NotALogFile(path, &missing);
  if (missing) return Result::kMissing;
  if (!why->empty()) return Result::kRefused;
  // Without blocking and without becoming a controlling terminal, in case
  // the name was changed to something else since the look above.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    *why = std::string("not opened: ") + std::strerror(err);
    return err == ENOENT ? Result::kMissing : Result::kRefused;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = KindOf(st.st_mode);
    ::close(fd);
    return Result::kRefused;
  }
  *source = std::make_unique<FdSource>(fd);
  return Result::kOpened;
}

}  // namespace torniq::nodetool
