// PosixDos: the file half of the DOS seam.
//
// Paths.  A DOS path names a file under the door's current directory
// (Options.root) or, with a drive letter "X:", under the directory the
// platform setting DOSDRIVE_X names; "X:NAME" and "X:\NAME" both resolve
// under that directory, and a path with a leading backslash but no drive
// resolves under the root.  Backslashes and slashes separate components.
// "." is skipped and ".." goes up one component, but never above the
// drive's directory (or the root): a DOS path can only ever name something
// inside the directory it starts from.  One more base: SLBBS is set on Linux
// by the sysop, so when it holds an absolute Linux path of an existing
// directory, a path that begins with exactly that directory (followed by a
// separator or nothing) resolves under it; every other path that begins
// with a slash is a rooted DOS path under the root, as before, so a path
// read from a host file reaches no other Linux directory.  The path ends at
// its first zero byte, as a DOS name does.  Each component that does not exist exactly is
// matched without regard to ASCII letter case among the names of its
// directory (the first such name in byte order wins when several do); a
// missing directory gives 3, a missing last component is kept as written.
// Symbolic links inside those directories are followed: they are the
// sysop's own arrangement.  No wildcards.
//
// Files.  Handles are small numbers of our own, never reused at once, each
// over one open(2) (O_CLOEXEC).  The DOS read-only attribute is the owner's
// write bit: an open for writing or a create of such a file gives 5, also
// for root.  Only regular files open; a directory or a device gives 5, a
// link to nothing (or a loop of links) 3.
// Sharing modes are not enforced (every open behaves as deny-none, the only
// mode the door asks for).  A write of 0 bytes cuts the file at the
// position; a write that fills the disk returns 0 with fewer bytes done.
// A length past 32 bits is an error (31), not a length cut to fit.  An
// append handle (OpenAppend) is O_APPEND: each write is one write(2) at the
// end as the file then stands (another program may have truncated it), cut
// back off when the disk took only a part.
//
// Locks.  Open-file-description locks (F_OFD_SETLK, never blocking): they
// exclude other processes and other handles of this process, and vanish
// when the handle is closed or the process ends.  As in DOS a handle may not
// lock a range overlapping one it already holds (33), and an unlock must
// name a range exactly as this handle locked it; any other unlock gives 33
// and changes nothing.  A lock of zero bytes holds nothing and succeeds.
// The locks are advisory: reads and writes do not test them (the door only
// ever locks the header of a record file and reads it under that lock).
// A handle open for reading only takes a shared lock (Linux allows no
// exclusive lock there); the door opens every record file read-write.
//
// Coherence at the locks.  Nodes on several machines share the files
// through a network or distributed file system, whose clients may keep a
// cache of their own that a lock does not refresh.  So while a handle holds
// a lock, each read first drops the client's cached pages of the range it
// reads (posix_fadvise DONTNEED) and a length is asked of the file system
// itself (statx AT_STATX_FORCE_SYNC), and each write is flushed to the file
// system (fdatasync) before the write returns, so it is there before the
// unlock and a failed flush is the write's error.  Bytes written without a
// lock are flushed at the unlock or the close, whichever comes first; a
// failed flush there is the close's error (the unlock goes on).  After one
// failed flush the handle reports it at every later flush, as the file
// system reports it only once.
//
// errno becomes a DOS code in DosCode() alone; EINTR is retried.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_posix.h"

namespace torniq {

namespace {

constexpr uint16_t kInvalidAccessCode = 12;  // DOS: open mode not 0, 1 or 2
constexpr std::size_t kMaxOpenFiles = 250;
constexpr uint8_t kSearchDirectory = 0x10;
constexpr uint16_t kFileExists = 80;  // DOS: the file exists (a create that must make it)

uint16_t DosCode(int err) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return dos_error::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case ENXIO:
      return dos_error::kAccessDenied;
    case EBADF:
      return dos_error::kInvalidHandle;
    case EEXIST:
      return kFileExists;
    case EAGAIN:
      return dos_error::kLockViolation;
    case ENOLCK:
      return dos_error::kSharingBufferExceeded;
    case EINVAL:
    case EOPNOTSUPP:
      return dos_error::kInvalidFunction;
    default:
      return 31;  // DOS general failure
  }
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

enum class Kind { kMissing, kFile, kDirectory, kOther };

Kind KindOf(const std::string& path, struct stat* st_out = nullptr) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Kind::kMissing;
  if (st_out != nullptr) *st_out = st;
  if (S_ISREG(st.st_mode)) return Kind::kFile;
  if (S_ISDIR(st.st_mode)) return Kind::kDirectory;
  return Kind::kOther;
}

// The name in `dir` equal to `name` without regard to case, or "".
std::string MatchIgnoringCase(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return "";
  std::string best;
  while (dirent* entry = ::readdir(d)) {
    std::string candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (SameIgnoringCase(candidate, name) && (best.empty() || candidate < best)) best = candidate;
  }
  ::closedir(d);
  return best;
}

int OpenRetrying(const std::string& path, int flags, mode_t mode = 0) {
  for (;;) {
    int fd = ::open(path.c_str(), flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

off_t PageSize() {
  long size = ::sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<off_t>(size) : 4096;
}

// The DOS read-only attribute: the owner may not write.
bool ReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// Access denied for a name that cannot be made or written as a file: a
// directory, a device or FIFO, a file without its owner's write bit.  A
// missing name may be made.  *st gets the file's state when there is one.
uint16_t RefusedForWriting(const std::string& unix_path, struct stat* st) {
  switch (KindOf(unix_path, st)) {
    case Kind::kDirectory:
    case Kind::kOther:
      return dos_error::kAccessDenied;
    case Kind::kFile:
      return ReadOnly(*st) ? dos_error::kAccessDenied : 0;
    case Kind::kMissing:
      break;
  }
  return 0;
}

// A length as DOS gives it.  A Linux file may be longer than 32 bits hold;
// a length cut to fit would send the caller's seeks and writes into the
// middle of the file, so it is an error instead.
uint16_t LengthOf(uint64_t size, uint32_t* length) {
  if (size > UINT32_MAX) return DosCode(EOVERFLOW);
  *length = static_cast<uint32_t>(size);
  return 0;
}

}  // namespace

std::string PosixDos::LinuxSlbbsDir() {
  std::optional<std::string> slbbs = GetEnv("SLBBS");
  if (!slbbs || slbbs->empty() || (*slbbs)[0] != '/') return "";
  std::string dir = slbbs->substr(0, slbbs->find('\0'));
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  if (dir.empty() || KindOf(dir) != Kind::kDirectory) return "";
  return dir;
}

uint16_t PosixDos::ResolvePath(std::string_view dos_path, std::string* unix_path) {
  dos_path = dos_path.substr(0, dos_path.find('\0'));
  std::string base = options_.root;
  if (!dos_path.empty() && dos_path[0] == '/') {
    std::string dir = LinuxSlbbsDir();
    if (!dir.empty() && dos_path.starts_with(dir) &&
        (dos_path.size() == dir.size() || IsSeparator(dos_path[dir.size()]))) {
      base = dir;
      dos_path.remove_prefix(dir.size());
    }
  } else if (dos_path.size() >= 2 && dos_path[1] == ':' &&
             ((dos_path[0] >= 'A' && dos_path[0] <= 'Z') ||
              (dos_path[0] >= 'a' && dos_path[0] <= 'z'))) {
    char letter = static_cast<char>(dos_path[0] & ~0x20);
    std::optional<std::string> drive = GetEnv(std::string("DOSDRIVE_") + letter);
    if (!drive || drive->empty()) return dos_error::kPathNotFound;
    base = *drive;
    dos_path.remove_prefix(2);
  }
  if (KindOf(base) != Kind::kDirectory) return dos_error::kPathNotFound;

  // Lexical components, "." and ".." applied, never above the base.
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < dos_path.size()) {
    while (i < dos_path.size() && IsSeparator(dos_path[i])) ++i;
    std::size_t start = i;
    while (i < dos_path.size() && !IsSeparator(dos_path[i])) ++i;
    std::string part(dos_path.substr(start, i - start));
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }

  std::string current = base;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    bool last = k + 1 == parts.size();
    std::string candidate = current + "/" + parts[k];
    if (KindOf(candidate) == Kind::kMissing) {
      std::string match = MatchIgnoringCase(current, parts[k]);
      if (!match.empty()) {
        candidate = current + "/" + match;
      } else if (!last) {
        return dos_error::kPathNotFound;
      }
    }
    if (!last && KindOf(candidate) != Kind::kDirectory) return dos_error::kPathNotFound;
    current = std::move(candidate);
  }
  *unix_path = std::move(current);
  return 0;
}

PosixDos::OpenFile* PosixDos::FindOpen(uint16_t handle) {
  auto it = files_.find(handle);
  return it == files_.end() ? nullptr : &it->second;
}

uint16_t PosixDos::AddOpen(OpenFile file, uint16_t* handle) {
  if (files_.size() >= kMaxOpenFiles) {
    ::close(file.fd);
    return dos_error::kTooManyOpenFiles;
  }
  // Handles 0-4 are DOS's own standard devices.
  while (next_handle_ < 5 || files_.count(next_handle_) != 0) ++next_handle_;
  *handle = next_handle_++;
  files_[*handle] = std::move(file);
  return 0;
}

uint16_t PosixDos::FindFile(std::string_view path, uint8_t attributes, uint32_t* size) {
  std::string unix_path;
  if (uint16_t code = ResolvePath(path, &unix_path)) return code;
  struct stat st {};
  Kind kind = KindOf(unix_path, &st);
  bool found = kind == Kind::kFile || (kind == Kind::kDirectory && (attributes & kSearchDirectory));
  if (!found) return dos_error::kFileNotFound;
  // A size from stat is never negative.
  *size = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), UINT32_MAX));
  return 0;
}

// Opens a regular file and nothing else.  O_NONBLOCK during the open, so
// that a name swapped for a pipe in between cannot hang us; cleared after.
static uint16_t OpenRegularFile(const std::string& unix_path, int flags, mode_t mode, int* fd_out) {
  int fd = OpenRetrying(unix_path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  if (fd < 0) return DosCode(errno);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return dos_error::kAccessDenied;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  *fd_out = fd;
  return 0;
}

uint16_t PosixDos::Open(std::string_view path, uint8_t mode, uint16_t* handle) {
  int flags;
  switch (mode & 0x07) {
    case 0:
      flags = O_RDONLY;
      break;
    case 1:
      flags = O_WRONLY;
      break;
    case 2:
      flags = O_RDWR;
      break;
    default:
      return kInvalidAccessCode;
  }
  bool writable = flags != O_RDONLY;
  std::string unix_path;
  if (uint16_t code = ResolvePath(path, &unix_path)) return code;
  struct stat st {};
  switch (KindOf(unix_path, &st)) {
    case Kind::kMissing:
      // A link to nothing (or a loop of links) is a name that is there but
      // leads nowhere: not the same as no file.
      if (struct stat link{}; ::lstat(unix_path.c_str(), &link) == 0) {
        return dos_error::kPathNotFound;
      }
      return dos_error::kFileNotFound;
    case Kind::kDirectory:
    case Kind::kOther:
      return dos_error::kAccessDenied;
    case Kind::kFile:
      break;
  }
  if (writable && ReadOnly(st)) return dos_error::kAccessDenied;
  int fd = -1;
  if (uint16_t code = OpenRegularFile(unix_path, flags, 0, &fd)) return code;
  OpenFile file;
  file.fd = fd;
  file.unix_path = std::move(unix_path);
  file.writable = writable;
  file.write_only = flags == O_WRONLY;
  return AddOpen(std::move(file), handle);
}

uint16_t PosixDos::Create(std::string_view path, uint16_t* handle) {
  std::string unix_path;
  if (uint16_t code = ResolvePath(path, &unix_path)) return code;
  struct stat st {};
  if (uint16_t code = RefusedForWriting(unix_path, &st)) return code;
  int fd = -1;
  if (uint16_t code = OpenRegularFile(unix_path, O_RDWR | O_CREAT | O_TRUNC, 0666, &fd)) {
    return code;
  }
  OpenFile file;
  file.fd = fd;
  file.unix_path = std::move(unix_path);
  file.writable = true;
  return AddOpen(std::move(file), handle);
}

uint16_t PosixDos::Seek(uint16_t handle, uint32_t offset) {
  OpenFile* f = FindOpen(handle);
  if (f == nullptr) return dos_error::kInvalidHandle;
  if (f->append) return dos_error::kAccessDenied;
  if (::lseek(f->fd, static_cast<off_t>(offset), SEEK_SET) < 0) return DosCode(errno);
  return 0;
}

uint16_t PosixDos::Read(uint16_t handle, void* buffer, uint16_t count, uint16_t* done) {
  *done = 0;
  OpenFile* f = FindOpen(handle);
  if (f == nullptr) return dos_error::kInvalidHandle;
  if (f->write_only || f->append) return dos_error::kAccessDenied;
  if (options_.coherent_locks && !f->locks.empty() && count > 0) {
    off_t at = ::lseek(f->fd, 0, SEEK_CUR);
    // Only whole pages inside the range are dropped, so the range is widened
    // to the pages it touches: a record rarely starts on a page.  Advisory:
    // a file system without a page cache has nothing to drop.
    if (at >= 0) {
      const off_t page = PageSize();
      const off_t first = at / page * page;
      const off_t end = (at + count + page - 1) / page * page;
      ::posix_fadvise(f->fd, first, end - first, POSIX_FADV_DONTNEED);
    }
  }
  auto* out = static_cast<char*>(buffer);
  while (*done < count) {
    ssize_t n = ::read(f->fd, out + *done, count - *done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosCode(errno);
    }
    if (n == 0) break;  // end of file: a short read, not an error
    *done = static_cast<uint16_t>(*done + n);
  }
  return 0;
}

uint16_t PosixDos::Write(uint16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
  *done = 0;
  OpenFile* f = FindOpen(handle);
  if (f == nullptr) return dos_error::kInvalidHandle;
  if (!f->writable) return dos_error::kAccessDenied;
  if (f->append) return count == 0 ? dos_error::kAccessDenied : Append(*f, buffer, count, done);
  if (count == 0) {
    off_t at = ::lseek(f->fd, 0, SEEK_CUR);
    if (at < 0) return DosCode(errno);
    for (;;) {
      if (::ftruncate(f->fd, at) == 0) break;
      if (errno != EINTR) return DosCode(errno);
    }
    f->unflushed = true;
    return f->locks.empty() ? 0 : Flush(*f);
  }
  const auto* in = static_cast<const char*>(buffer);
  while (*done < count) {
    ssize_t n = ::write(f->fd, in + *done, count - *done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) return 0;  // disk full: short
      return DosCode(errno);
    }
    *done = static_cast<uint16_t>(*done + n);
    f->unflushed = true;
  }
  if (!f->locks.empty()) return Flush(*f);
  return 0;
}

uint16_t PosixDos::Flush(OpenFile& file) {
  // After a failed flush the file system may report later ones as done
  // while the bytes of the first are lost: every flush of the handle from
  // then on gives that error, though it still hands on what it can (a
  // record put back after the failure, say).
  if (file.unflushed && options_.coherent_locks) {
    for (;;) {
      if (::fdatasync(file.fd) == 0) break;
      // A file system that cannot flush keeps nothing back to flush.
      if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
      if (errno == EINTR) continue;
      if (file.flush_error == 0) file.flush_error = DosCode(errno);
      break;
    }
    file.unflushed = false;
  }
  return file.flush_error;
}

uint16_t PosixDos::Length(uint16_t handle, uint32_t* length) {
  OpenFile* f = FindOpen(handle);
  if (f == nullptr) return dos_error::kInvalidHandle;
  if (options_.coherent_locks && !f->locks.empty()) {
    // Under a lock the length is asked of the file system, not of the
    // client's cached attributes: another machine may have just appended.
    struct statx sx {};
    if (::statx(f->fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &sx) == 0) {
      return LengthOf(sx.stx_size, length);
    }
    if (errno != ENOSYS && errno != EINVAL) return DosCode(errno);
  }
  struct stat st {};
  if (::fstat(f->fd, &st) != 0) return DosCode(errno);
  return LengthOf(static_cast<uint64_t>(st.st_size), length);
}

uint16_t PosixDos::OpenAppend(std::string_view path, std::string_view like, uint16_t* handle,
                              int* last_byte) {
  std::string unix_path;
  if (uint16_t code = ResolvePath(path, &unix_path)) return code;
  struct stat st {};
  if (uint16_t code = RefusedForWriting(unix_path, &st)) return code;
  mode_t mode = S_IRUSR | S_IWUSR;
  gid_t group = static_cast<gid_t>(-1);
  std::string like_path;
  struct stat like_st {};
  if (!like.empty() && ResolvePath(like, &like_path) == 0 &&
      ::stat(like_path.c_str(), &like_st) == 0) {
    if (like_st.st_mode & S_IRGRP) mode |= S_IRGRP;
    group = like_st.st_gid;
  }
  // Read as well as append, for the last byte only.  An existing file is
  // opened as it is; only a file made here gets the narrowed permissions,
  // set exactly (the umask would otherwise take the group's read away).
  int fd = -1;
  uint16_t code = OpenRegularFile(unix_path, O_RDWR | O_APPEND, 0, &fd);
  if (code == dos_error::kFileNotFound) {
    code = OpenRegularFile(unix_path, O_RDWR | O_APPEND | O_CREAT | O_EXCL, mode, &fd);
    if (code == 0) {
      // USER.SL2's group where the door may give it; where it may not, the
      // file keeps the door's own group and the mode below still holds.
      if (group != static_cast<gid_t>(-1)) {
        const int refused = ::fchown(fd, static_cast<uid_t>(-1), group);
        static_cast<void>(refused);
      }
      (void)::fchmod(fd, mode);
    } else if (code == kFileExists) {  // made by another node just now
      code = OpenRegularFile(unix_path, O_RDWR | O_APPEND, 0, &fd);
    }
  }
  if (code != 0) return code;
  *last_byte = -1;
  struct stat opened {};
  if (::fstat(fd, &opened) == 0 && opened.st_size > 0) {
    unsigned char byte = 0;
    if (::pread(fd, &byte, 1, opened.st_size - 1) == 1) *last_byte = byte;
  }
  OpenFile file;
  file.fd = fd;
  file.unix_path = std::move(unix_path);
  file.writable = true;
  file.append = true;
  return AddOpen(std::move(file), handle);
}

// One write(2) at the end (O_APPEND).  A part of the bytes would stand as a
// damaged piece that the next append runs into, so a write the disk took
// only in part is cut back off: the append lands whole or not at all.
uint16_t PosixDos::Append(OpenFile& file, const void* buffer, uint16_t count, uint16_t* done) {
  ssize_t n;
  do {
    n = ::write(file.fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n == count) {
    *done = count;
    file.unflushed = true;
    return 0;
  }
  if (n < 0) {
    if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) return 0;  // disk full: nothing
    return DosCode(errno);
  }
  // After an O_APPEND write the position is the end of what it wrote.
  const off_t end = ::lseek(file.fd, 0, SEEK_CUR);
  if (end >= n) {
    while (::ftruncate(file.fd, end - n) != 0 && errno == EINTR) {
    }
  }
  return 0;
}

uint16_t PosixDos::Close(uint16_t handle) {
  OpenFile* f = FindOpen(handle);
  if (f == nullptr) return dos_error::kInvalidHandle;
  uint16_t flushed = Flush(*f);
  // Not retried on EINTR: Linux has released the descriptor either way.
  int rc = ::close(f->fd);
  int err = errno;
  files_.erase(handle);
  if (flushed != 0) return flushed;
  return rc == 0 || err == EINTR ? 0 : DosCode(err);
}

uint16_t PosixDos::LockRegion(uint16_t handle, uint8_t mode, uint32_t offset, uint32_t length) {
  OpenFile* f = FindOpen(handle);
  if (f == nullptr) return dos_error::kInvalidHandle;
  if (mode > 1) return dos_error::kInvalidFunction;
  if (length == 0) return 0;
  auto& held = f->locks;
  auto exact = std::find(held.begin(), held.end(), std::make_pair(offset, length));
  if (mode == 0) {
    uint64_t end = uint64_t{offset} + length;
    for (const auto& [o, l] : held) {
      if (offset < uint64_t{o} + l && o < end) return dos_error::kLockViolation;
    }
  } else if (exact == held.end()) {
    return dos_error::kLockViolation;
  } else {
    // What the handle wrote before it took the lock; a failure stays with
    // the handle for its close to report, and the unlock goes on: a lock
    // kept would only hold the other nodes up.
    Flush(*f);
  }
  struct flock fl {};
  fl.l_type = mode == 1 ? F_UNLCK : (f->writable ? F_WRLCK : F_RDLCK);
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;  // required for open-file-description locks
  for (;;) {
    if (::fcntl(f->fd, F_OFD_SETLK, &fl) == 0) break;
    if (errno == EINTR) continue;
    return errno == EACCES ? dos_error::kLockViolation : DosCode(errno);
  }
  if (mode == 0) {
    held.emplace_back(offset, length);
  } else {
    held.erase(exact);
  }
  return 0;
}

}  // namespace torniq
