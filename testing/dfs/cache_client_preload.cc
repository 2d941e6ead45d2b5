// A network file system's client, played on a local directory: loaded with
// LD_PRELOAD, it gives every handle opened under CACHE_CLIENT_DIR a client's
// caches of its own, as a client that keeps what it can does:
//  - reads are served from the handle's page cache, filled at the first
//    read of a page; posix_fadvise(DONTNEED) drops the whole pages of its
//    range, and only that brings another handle's writes in;
//  - writes stay with the handle (write-behind) until fdatasync or close;
//  - the length is the handle's own (taken at its first look, grown by its
//    writes) unless statx is asked with AT_STATX_FORCE_SYNC;
//  - with CACHE_CLIENT_FAIL_FLUSH=1 every fdatasync fails (EIO) and its
//    bytes are lost, as a cut-off client's;
//  - with CACHE_CLIENT_STALE_LENGTH=1 AT_STATX_FORCE_SYNC is not honoured
//    (a client whose attribute cache nothing refreshes).
// So the door's lock points (drop the pages, ask the length of the file
// system, flush before the unlock) are what make the file layer coherent
// here, and a lock point left out shows as a stale read or length.
// One process's handles; not for threads.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr off_t kPage = 4096;

struct Handle {
  std::map<off_t, std::string> pages;  // page start -> its bytes as read (short at the end)
  std::map<off_t, std::string> dirty;  // written, not yet flushed: offset -> bytes
  off_t length = -1;                   // the client's idea of the length; -1 not yet taken
};

// The process's handles under the directory; made on first use, never freed
// (the process ends with them).
std::map<int, Handle>& Handles() {
  static auto* handles = new std::map<int, Handle>;
  return *handles;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

Handle* Find(int fd) {
  auto it = Handles().find(fd);
  return it == Handles().end() ? nullptr : &it->second;
}

bool Under(const char* path) {
  const char* dir = std::getenv("CACHE_CLIENT_DIR");
  if (dir == nullptr || *dir == 0 || path == nullptr) return false;
  return std::strncmp(path, dir, std::strlen(dir)) == 0;
}

off_t RealLength(int fd) {
  struct stat st {};
  using Fstat = int (*)(int, struct stat*);
  static Fstat real = Next<Fstat>("fstat");
  return real(fd, &st) == 0 ? st.st_size : 0;
}

off_t ClientLength(int fd, Handle& h) {
  if (h.length < 0) h.length = RealLength(fd);
  return h.length;
}

// Writes the handle's dirty bytes to the file; false (and the bytes lost)
// when flushing is set to fail.
bool FlushDirty(int fd, Handle& h) {
  const bool fail = std::getenv("CACHE_CLIENT_FAIL_FLUSH") != nullptr &&
                    std::strcmp(std::getenv("CACHE_CLIENT_FAIL_FLUSH"), "1") == 0;
  bool had = !h.dirty.empty();
  bool written = true;
  if (!fail) {
    for (const auto& [at, bytes] : h.dirty) {
      written &= ::pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
    }
  }
  h.dirty.clear();
  return written && !(fail && had);
}

// The page at `start` as this handle sees it: cached, or read now with the
// handle's own unflushed bytes laid over.
const std::string& Page(int fd, Handle& h, off_t start) {
  auto it = h.pages.find(start);
  if (it != h.pages.end()) return it->second;
  std::string bytes(kPage, '\0');
  ssize_t n = ::pread(fd, bytes.data(), kPage, start);
  bytes.resize(n > 0 ? n : 0);
  return h.pages.emplace(start, std::move(bytes)).first->second;
}

void TrackIfUnder(int fd, const char* path) {
  if (fd >= 0 && Under(path)) Handles()[fd] = Handle{};
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  using Open = int (*)(const char*, int, ...);
  static Open real = Next<Open>("open");
  int fd = real(path, flags, mode);
  TrackIfUnder(fd, path);
  return fd;
}

int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  using Open = int (*)(const char*, int, ...);
  static Open real = Next<Open>("open64");
  int fd = real(path, flags, mode);
  TrackIfUnder(fd, path);
  return fd;
}

ssize_t read(int fd, void* buffer, size_t count) {
  using Read = ssize_t (*)(int, void*, size_t);
  static Read real = Next<Read>("read");
  Handle* h = Find(fd);
  if (h == nullptr) return real(fd, buffer, count);
  off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return -1;
  const off_t end = std::min<off_t>(at + static_cast<off_t>(count), ClientLength(fd, *h));
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (at + static_cast<off_t>(done) < end) {
    const off_t pos = at + static_cast<off_t>(done);
    const off_t start = pos / kPage * kPage;
    const std::string& page = Page(fd, *h, start);
    const off_t in_page = pos - start;
    if (in_page >= static_cast<off_t>(page.size())) break;
    const size_t n = std::min<size_t>(page.size() - in_page, end - pos);
    std::memcpy(out + done, page.data() + in_page, n);
    done += n;
  }
  ::lseek(fd, at + static_cast<off_t>(done), SEEK_SET);
  return static_cast<ssize_t>(done);
}

ssize_t write(int fd, const void* buffer, size_t count) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static Write real = Next<Write>("write");
  Handle* h = Find(fd);
  if (h == nullptr) return real(fd, buffer, count);
  off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return -1;
  const char* in = static_cast<const char*>(buffer);
  h->dirty[at] = std::string(in, count);
  // The handle's own pages see its own write.
  for (auto& [start, page] : h->pages) {
    for (size_t i = 0; i < count; ++i) {
      const off_t pos = at + static_cast<off_t>(i);
      if (pos >= start && pos < start + kPage) {
        const size_t k = pos - start;
        if (k >= page.size()) page.resize(k + 1, '\0');
        page[k] = in[i];
      }
    }
  }
  h->length = std::max<off_t>(ClientLength(fd, *h), at + static_cast<off_t>(count));
  ::lseek(fd, at + static_cast<off_t>(count), SEEK_SET);
  return static_cast<ssize_t>(count);
}

int fdatasync(int fd) {
  using Sync = int (*)(int);
  static Sync real = Next<Sync>("fdatasync");
  Handle* h = Find(fd);
  if (h == nullptr) return real(fd);
  if (!FlushDirty(fd, *h)) {
    errno = EIO;
    return -1;
  }
  return 0;
}

int posix_fadvise(int fd, off_t offset, off_t length, int advice) {
  using Advise = int (*)(int, off_t, off_t, int);
  static Advise real = Next<Advise>("posix_fadvise");
  Handle* h = Find(fd);
  if (h == nullptr || advice != POSIX_FADV_DONTNEED) return real(fd, offset, length, advice);
  // Only the whole pages inside the range go; the handle's unflushed bytes
  // stay (a client cannot drop what it has not written yet).
  const off_t end = length == 0 ? INT64_MAX : offset + length;
  for (auto it = h->pages.begin(); it != h->pages.end();) {
    if (it->first >= offset && it->first + kPage <= end) {
      it = h->pages.erase(it);
    } else {
      ++it;
    }
  }
  return 0;
}

int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* out) {
  using Statx = int (*)(int, const char*, int, unsigned int, struct statx*);
  static Statx real = Next<Statx>("statx");
  int rc = real(dirfd, path, flags, mask, out);
  Handle* h = (flags & AT_EMPTY_PATH) && *path == 0 ? Find(dirfd) : nullptr;
  if (rc != 0 || h == nullptr) return rc;
  const char* stale = std::getenv("CACHE_CLIENT_STALE_LENGTH");
  if ((flags & AT_STATX_FORCE_SYNC) && !(stale != nullptr && std::strcmp(stale, "1") == 0)) {
    h->length = std::max<off_t>(
        static_cast<off_t>(out->stx_size),
        h->dirty.empty()
            ? 0
            : h->dirty.rbegin()->first + static_cast<off_t>(h->dirty.rbegin()->second.size()));
  }
  out->stx_size = static_cast<uint64_t>(ClientLength(dirfd, *h));
  return 0;
}

int fstat(int fd, struct stat* out) {
  using Fstat = int (*)(int, struct stat*);
  static Fstat real = Next<Fstat>("fstat");
  int rc = real(fd, out);
  Handle* h = Find(fd);
  if (rc == 0 && h != nullptr) out->st_size = ClientLength(fd, *h);
  return rc;
}

int close(int fd) {
  using Close = int (*)(int);
  static Close real = Next<Close>("close");
  Handle* h = Find(fd);
  if (h == nullptr) return real(fd);
  // A client hands on what is left at the close, and says so when it fails.
  bool flushed = FlushDirty(fd, *h);
  Handles().erase(fd);
  int rc = real(fd);
  if (!flushed) {
    errno = EIO;
    return -1;
  }
  return rc;
}

}  // extern "C"
