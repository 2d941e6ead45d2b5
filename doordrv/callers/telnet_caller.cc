#include "doordrv/callers/telnet_caller.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace torniq::doordrv {

namespace {

// As the terminal caller: key polls without a wait are spaced apart, so the
// door's character-by-character output costs no system call per byte.
constexpr int64_t kPollSpacingMs = 2;
constexpr std::size_t kFlushAt = 4096;
// The most one look at the client reads.
constexpr std::size_t kReadMax = 1 << 20;
// A client that takes nothing for this long is treated as gone.
constexpr int kSendStallMs = 10000;

}  // namespace

int ListenTelnet(int port, int* bound, std::string* error) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (port < 0 || port > 65535 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (bound) *bound = ntohs(addr.sin_port);
  return fd;
}

TelnetCaller::~TelnetCaller() {
  Finish();
  if (listen_ >= 0) ::close(listen_);
}

bool TelnetCaller::WaitForClient(int timeout_ms, std::string* error) {
  if (listen_ < 0) {
    *error = "the telnet port is closed";
    return false;
  }
  pollfd p{listen_, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) {
    *error = r == 0 ? kNoTelnetCaller : std::string("poll: ") + std::strerror(errno);
    return false;
  }
  fd_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  ::close(listen_);
  listen_ = -1;
  if (fd_ < 0) {
    *error = std::string("accept: ") + std::strerror(errno);
    return false;
  }
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  Send(codec_.Start());
  return true;
}

void TelnetCaller::Send(std::string_view bytes) {
  while (fd_ >= 0 && !gone_ && !bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, kSendStallMs) > 0) continue;
    }
    gone_ = true;  // reset, closed, or stalled: what it missed is lost
  }
}

void TelnetCaller::Flush() {
  if (pending_.empty()) return;
  Send(pending_);
  pending_.clear();
}

void TelnetCaller::Show(std::string_view bytes) {
  if (fd_ < 0 || gone_) return;
  if (charset_ == Charset::kUtf8) {
    std::string drawn;
    screen_.Feed(bytes, &drawn);
    pending_ += TelnetCodec::Encode(drawn);
  } else {
    pending_ += TelnetCodec::Encode(bytes);
  }
  if (pending_.size() >= kFlushAt) Flush();
}

void TelnetCaller::Keys(std::string* out, int timeout_ms) {
  const int64_t now = clock_.NowMs();
  if (timeout_ms <= 0 && now - last_poll_ms_ < kPollSpacingMs) return;
  last_poll_ms_ = now;
  Flush();
  if (fd_ < 0 || gone_) {
    clock_.SleepMs(timeout_ms);
    return;
  }
  pollfd p{fd_, POLLIN | POLLRDHUP, 0};
  const int r = ::poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
  if (r <= 0) return;
  // A client that closed has left: what it sent and the door has not read
  // yet is not typed by anyone any more, so it is dropped with the line.
  if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) {
    gone_ = true;
    return;
  }
  // What waits is read at once (up to kReadMax a call), so that a close
  // behind a flood of keys is seen now, not after the door has read them.
  const int64_t arrived = clock_.NowMs();
  if (arrived - last_input_ms_ > kEnterPairMs) codec_.InputPaused();
  last_input_ms_ = arrived;
  std::string reply;
  for (std::size_t got = 0; got < kReadMax;) {
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      gone_ = true;
      break;
    }
    if (n < 0) break;
    got += static_cast<std::size_t>(n);
    const std::string_view bytes(buf, static_cast<std::size_t>(n));
    if (charset_ == Charset::kUtf8) {
      std::string typed;
      codec_.Decode(bytes, typed, reply);
      keys_.Feed(typed, out);
    } else {
      codec_.Decode(bytes, *out, reply);
    }
  }
  Send(reply);
}

void TelnetCaller::Finish() {
  if (finished_) return;
  finished_ = true;
  if (fd_ < 0) return;
  Flush();
  // Send what is queued and the end, then read until the client closes its
  // side too (briefly): closing with unread input would reset the connection
  // and could cost the client the last bytes the door sent.
  ::shutdown(fd_, SHUT_WR);
  for (int turns = 0; turns < 25; ++turns) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    char buf[256];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
  }
  ::close(fd_);
  fd_ = -1;
}

}  // namespace torniq::doordrv
