// PosixDos: the link to the door driver, a Unix-domain stream socket in the
// node directory.  One request goes out in one write and its whole reply is
// read before the next request (docs/driver-link.md):
//
//   'V' vector                          -> 'v' segment offset
//   'I' intno AX BX CX DX BP SI DI DS ES Flags [block when AX = 000Fh]
//                                       -> 'i' AX BX CX DX BP SI DI DS ES Flags
//   'W' segment offset value            -> 'w'
//
// Words are little-endian.  Any failure (end of stream, a write refused, a
// reply of the wrong kind) closes the socket; every later call then reports
// the link broken, and it is never reopened during the run.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos_posix.h"

namespace torniq {

namespace {

constexpr FarPtr kSignature{0x0000, 0x736C};
constexpr uint16_t kSendBlockFunction = 0x000F;
constexpr std::size_t kRegsBytes = 20;

void PutWord(uint8_t* at, uint16_t w) {
  at[0] = static_cast<uint8_t>(w & 0xFF);
  at[1] = static_cast<uint8_t>(w >> 8);
}

uint16_t GetWord(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

void PutRegs(uint8_t* at, const Regs& r) {
  const uint16_t words[10] = {r.ax, r.bx, r.cx, r.dx, r.bp, r.si, r.di, r.ds, r.es, r.flags};
  for (int i = 0; i < 10; ++i) PutWord(at + 2 * i, words[i]);
}

Regs GetRegs(const uint8_t* at) {
  Regs r;
  uint16_t* words[10] = {&r.ax, &r.bx, &r.cx, &r.dx, &r.bp, &r.si, &r.di, &r.ds, &r.es, &r.flags};
  for (int i = 0; i < 10; ++i) *words[i] = GetWord(at + 2 * i);
  return r;
}

// Sends every byte of the vector in one call unless the socket takes less
// at a time.  MSG_NOSIGNAL: a driver that went away gives EPIPE here
// instead of a signal that would end the door.
bool SendVector(int fd, iovec* iov, int count) {
  while (count > 0) {
    ssize_t sent;
    if (count == 1) {  // the common case: the plain call is the cheaper one
      sent = ::send(fd, iov->iov_base, iov->iov_len, MSG_NOSIGNAL);
    } else {
      msghdr msg{};
      msg.msg_iov = iov;
      msg.msg_iovlen = static_cast<std::size_t>(count);
      sent = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    }
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto left = static_cast<std::size_t>(sent);
    while (count > 0 && left >= iov->iov_len) {
      left -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
  }
  return true;
}

// Connects to the driver's socket; -1 when there is none or nobody listens.
int ConnectTo(const std::string& dir, const std::string& name) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = dir + "/" + name;
  int dir_fd = -1;
  if (path.size() >= sizeof addr.sun_path) {
    // Too long for a socket address: reach the socket through a descriptor
    // of its directory instead.
    dir_fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return -1;
    path = "/proc/self/fd/" + std::to_string(dir_fd) + "/" + name;
    if (path.size() >= sizeof addr.sun_path) {
      ::close(dir_fd);
      return -1;
    }
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    int rc;
    do {
      rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0 && errno != EISCONN) {
      ::close(fd);
      fd = -1;
    }
  }
  if (dir_fd >= 0) ::close(dir_fd);
  return fd;
}

}  // namespace

bool PosixDos::SendAll(const void* data, std::size_t n) {
  iovec iov{const_cast<void*>(data), n};
  return SendVector(socket_fd_, &iov, 1);
}

bool PosixDos::RecvAll(void* data, std::size_t n) {
  auto* at = static_cast<uint8_t*>(data);
  while (n > 0) {
    ssize_t got = ::recv(socket_fd_, at, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

void PosixDos::DropLink() {
  if (socket_fd_ >= 0) ::close(socket_fd_);
  socket_fd_ = -1;
  link_closed_ = true;
}

FarPtr PosixDos::GetVector(uint8_t vector) {
  if (socket_fd_ < 0) {
    if (link_closed_) return FarPtr{};
    socket_fd_ = ConnectTo(options_.root, options_.socket_name);
    if (socket_fd_ < 0) return FarPtr{};  // no driver: nothing is ever sent
  }
  const uint8_t request[2] = {'V', vector};
  uint8_t reply[5];
  if (!SendAll(request, sizeof request) || !RecvAll(reply, sizeof reply) || reply[0] != 'v') {
    DropLink();
    return FarPtr{};
  }
  FarPtr answer{GetWord(reply + 1), GetWord(reply + 3)};
  // Only a driver answers with the signature; anything else on the socket
  // gets no further request.
  if (!(answer == kSignature)) DropLink();
  return answer;
}

bool PosixDos::CallInterrupt(uint8_t intno, Regs& regs, std::span<const uint8_t> block) {
  if (socket_fd_ < 0) return false;
  std::array<uint8_t, 2 + kRegsBytes> request;
  request[0] = 'I';
  request[1] = intno;
  PutRegs(request.data() + 2, regs);
  iovec iov[2] = {{request.data(), request.size()}, {nullptr, 0}};
  int parts = 1;
  // The block: exactly BX bytes, as the count in the request says, so the
  // framing holds even when the caller's span is of another length.
  std::size_t block_bytes = 0;
  if (regs.ax == kSendBlockFunction) {
    block_bytes = regs.bx;
    std::size_t from_span = std::min(block.size(), block_bytes);
    if (from_span > 0) {
      iov[1] = {const_cast<uint8_t*>(block.data()), from_span};
      parts = 2;
    }
  }
  bool ok = SendVector(socket_fd_, iov, parts);
  if (ok && block_bytes > block.size()) {
    const std::array<uint8_t, 256> zeros{};
    for (std::size_t left = block_bytes - block.size(); ok && left > 0;) {
      std::size_t n = std::min(left, zeros.size());
      ok = SendAll(zeros.data(), n);
      left -= n;
    }
  }
  std::array<uint8_t, 1 + kRegsBytes> reply;
  if (!ok || !RecvAll(reply.data(), reply.size()) || reply[0] != 'i') {
    DropLink();
    return false;
  }
  regs = GetRegs(reply.data() + 1);
  return true;
}

bool PosixDos::WriteFarByte(FarPtr at, uint8_t value) {
  if (socket_fd_ < 0) return false;
  uint8_t request[6] = {'W', 0, 0, 0, 0, value};
  PutWord(request + 1, at.seg);
  PutWord(request + 3, at.off);
  uint8_t reply = 0;
  if (!SendAll(request, sizeof request) || !RecvAll(&reply, 1) || reply != 'w') {
    DropLink();
    return false;
  }
  return true;
}

}  // namespace torniq
