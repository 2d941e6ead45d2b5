// PosixDos: the link to the door driver, a Unix-domain stream socket in the
// node directory (docs/driver-link.md):
//
//   'V' vector                          -> 'v' segment offset
//   'I' intno AX BX CX DX BP SI DI DS ES Flags [block when AX = 000Fh]
//                                       -> 'i' AX BX CX DX BP SI DI DS ES Flags
//   'W' segment offset value            -> 'w'
//
// Words are little-endian.  A request whose reply the door does not use
// (function 6, function 15, 'W') is only added to the requests held; the
// driver answers those with the request's words unchanged.  Any other
// request, a paced sleep (FlushDriverLink) and the close write out what is
// held with the new request in one send and read every outstanding reply;
// never more than kMaxUnread are held.  Any failure (end of stream, a write
// refused, a reply of the wrong kind, a held request answered otherwise than
// with its own words) closes the socket; every later call then reports the
// link broken, and it is never reopened during the run.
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

#include "base/driver_wire.h"
#include "platform/dos_posix.h"

namespace torniq {

namespace {

using wire::GetWord;
using wire::PutWord;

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
  held_.clear();
  expected_.clear();
  unread_ = 0;
}

bool PosixDos::Exchange(std::span<uint8_t> reply) {
  iovec iov{held_.data(), held_.size()};
  const std::size_t expected = expected_.size();
  reply_buffer_.resize(expected + reply.size());
  bool ok = held_.empty() || SendVector(socket_fd_, &iov, 1);
  ok = ok && RecvAll(reply_buffer_.data(), reply_buffer_.size()) &&
       std::equal(expected_.begin(), expected_.end(), reply_buffer_.begin());
  if (!ok) {
    DropLink();
    return false;
  }
  std::copy(reply_buffer_.begin() + static_cast<std::ptrdiff_t>(expected), reply_buffer_.end(),
            reply.begin());
  held_.clear();
  expected_.clear();
  unread_ = 0;
  return true;
}

bool PosixDos::FlushDriverLink() {
  if (socket_fd_ < 0) return !link_closed_;
  if (held_.empty()) return true;
  return Exchange({});
}

bool PosixDos::Hold(std::span<const uint8_t> expected_reply) {
  expected_.insert(expected_.end(), expected_reply.begin(), expected_reply.end());
  if (++unread_ < kMaxUnread) return true;
  return Exchange({});
}

FarPtr PosixDos::GetVector(uint8_t vector) {
  if (socket_fd_ < 0) {
    if (link_closed_) return FarPtr{};
    socket_fd_ = ConnectTo(options_.root, options_.socket_name);
    if (socket_fd_ < 0) return FarPtr{};  // no driver: nothing is ever sent
  }
  held_.push_back(wire::kVectorRequest);
  held_.push_back(vector);
  std::array<uint8_t, wire::kVectorReplyBytes> reply;
  if (!Exchange(reply) || reply[0] != wire::kVectorReply) {
    DropLink();
    return FarPtr{};
  }
  FarPtr answer{GetWord(reply.data() + 1), GetWord(reply.data() + 3)};
  // Only a driver answers with the signature; anything else on the socket
  // gets no further request.
  if (!(answer == wire::kSignature)) DropLink();
  return answer;
}

bool PosixDos::CallInterrupt(uint8_t intno, Regs& regs, std::span<const uint8_t> block) {
  if (socket_fd_ < 0) return false;
  std::array<uint8_t, wire::kInterruptRequestBytes> request;
  request[0] = wire::kInterruptRequest;
  request[1] = intno;
  wire::PutRegs(request.data() + 2, regs);
  held_.insert(held_.end(), request.begin(), request.end());
  // The block: exactly BX bytes, as the count in the request says, so the
  // framing holds even when the caller's span is of another length.
  if (wire::CarriesBlock(regs)) {
    const std::size_t from_span = std::min(block.size(), std::size_t{regs.bx});
    held_.insert(held_.end(), block.begin(),
                 block.begin() + static_cast<std::ptrdiff_t>(from_span));
    held_.resize(held_.size() + (regs.bx - from_span), 0);
  }
  using enum wire::DriverFunction;
  if (intno == wire::kDriverInterrupt &&
      (regs.ax == wire::Number(kSendChar) || regs.ax == wire::Number(kSendBlock))) {
    // Answered with the words sent: the registers are already what the
    // reply would store.
    std::array<uint8_t, wire::kInterruptReplyBytes> echo;
    echo[0] = wire::kInterruptReply;
    std::copy(request.begin() + 2, request.end(), echo.begin() + 1);
    return Hold(echo);
  }
  std::array<uint8_t, wire::kInterruptReplyBytes> reply;
  if (!Exchange(reply) || reply[0] != wire::kInterruptReply) {
    DropLink();
    return false;
  }
  regs = wire::GetRegs(reply.data() + 1);
  return true;
}

bool PosixDos::WriteFarByte(FarPtr at, uint8_t value) {
  if (socket_fd_ < 0) return false;
  const uint8_t request[wire::kWriteRequestBytes] = {wire::kWriteRequest, 0, 0, 0, 0, value};
  held_.insert(held_.end(), request, request + sizeof request);
  PutWord(held_.data() + held_.size() - 5, at.seg);
  PutWord(held_.data() + held_.size() - 3, at.off);
  const uint8_t reply = wire::kWriteReply;
  return Hold({&reply, 1});
}

}  // namespace torniq
