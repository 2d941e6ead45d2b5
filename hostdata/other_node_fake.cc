/*
 * Forks a child process and drives it over two pipes, one for requests and one for one-byte
 * answers. Each command sends a header and an optional payload, then blocks until the answer
 * arrives, so the child's action is finished when the call returns. The child holds one file at a
 * time, and Open has to succeed before the other commands can.
 */
#include "hostdata/other_node_fake.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace torniq {

namespace {

// Travels as raw memory, padding included; this works because both ends are the same forked
// program. `payload` is the number of bytes that follow.
struct Header {
  char op;
  uint64_t offset;
  uint64_t length;
  uint32_t payload;
};

// A pipe may deliver a request in pieces, so this loops until all of it is there. End of file
// returns false, which is how each side notices that the other is gone.
bool ReadFull(int fd, void* data, std::size_t n) {
  auto* p = static_cast<char*>(data);
  while (n > 0) {
    ssize_t got = ::read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteFull(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t put = ::write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool SetLock(int fd, short type, uint64_t offset, uint64_t length) {
  // Zeroing the whole struct matters: open-file-description locks require `l_pid` to be 0.
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

[[noreturn]] void ChildLoop(int in, int out) {
  int fd = -1;
  for (;;) {
    Header h{};
    // A closed pipe is the order to stop. `_exit` skips the exit handlers and stdio buffers
    // inherited from the parent, which would otherwise run or be flushed twice.
    if (!ReadFull(in, &h, sizeof h)) ::_exit(0);
    std::string payload(h.payload, '\0');
    if (h.payload > 0 && !ReadFull(in, payload.data(), h.payload)) ::_exit(0);
    bool ok = false;
    switch (h.op) {
      case 'O':
        // Closing the previous file also drops the locks held through it.
        if (fd >= 0) ::close(fd);
        fd = ::open(payload.c_str(), O_RDWR);
        ok = fd >= 0;
        break;
      case 'L':
        ok = fd >= 0 && SetLock(fd, F_WRLCK, h.offset, h.length);
        break;
      case 'U':
        ok = fd >= 0 && SetLock(fd, F_UNLCK, h.offset, h.length);
        break;
      case 'W':
        // A partial write counts as a failure.
        ok = fd >= 0 && ::pwrite(fd, payload.data(), payload.size(),
                                 static_cast<off_t>(h.offset)) == static_cast<ssize_t>(h.payload);
        break;
      case 'C':
        ok = fd >= 0 && ::close(fd) == 0;
        fd = -1;
        break;
    }
    // Failed and unknown commands are answered too; without an answer the parent would wait
    // forever in Command.
    char answer = ok ? 1 : 0;
    if (!WriteFull(out, &answer, 1)) ::_exit(0);
  }
}

}  // namespace

OtherNode::OtherNode() {
  int down[2], up[2];
  if (::pipe(down) != 0 || ::pipe(up) != 0) throw std::runtime_error("pipe");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // The child must not share the test's open files: a lock of the test's
    // handle would live on in the child's copy of the descriptor.
    for (int fd = 3; fd < 1024; ++fd) {
      // This also closes the child's copy of the pipe's sending end. If it stayed open, the child
      // would never see end of file and the destructor would hang.
      if (fd != down[0] && fd != up[1]) ::close(fd);
    }
    ChildLoop(down[0], up[1]);
  }
  ::close(down[0]);
  ::close(up[1]);
  to_child_ = down[1];
  from_child_ = up[0];
}

OtherNode::~OtherNode() {
  ::close(to_child_);
  ::close(from_child_);
  // The pipes are closed before the wait, since that is what makes the child leave its loop. Once
  // it is reaped, its locks are gone.
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

// False means either that the child could not do it or that the child is no longer there.
bool OtherNode::Command(char op, uint64_t offset, uint64_t length, const std::string& payload) {
  Header h{op, offset, length, static_cast<uint32_t>(payload.size())};
  if (!WriteFull(to_child_, &h, sizeof h)) return false;
  if (!payload.empty() && !WriteFull(to_child_, payload.data(), payload.size())) return false;
  char answer = 0;
  return ReadFull(from_child_, &answer, 1) && answer == 1;
}

bool OtherNode::Open(const std::string& path) { return Command('O', 0, 0, path); }
bool OtherNode::Lock(uint64_t offset, uint64_t length) { return Command('L', offset, length, ""); }
bool OtherNode::Unlock(uint64_t offset, uint64_t length) {
  return Command('U', offset, length, "");
}
bool OtherNode::Write(uint64_t offset, const std::string& bytes) {
  return Command('W', offset, 0, bytes);
}
bool OtherNode::Close() { return Command('C', 0, 0, ""); }

}  // namespace torniq
