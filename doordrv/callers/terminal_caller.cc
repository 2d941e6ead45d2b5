#include "doordrv/callers/terminal_caller.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace torniq::doordrv {

namespace {
// Key polls without a wait are spaced this far apart: the driver checks for
// keys on every call, and a system call per character sent would cost more
// than the character.
constexpr int64_t kPollSpacingMs = 2;
constexpr std::size_t kFlushAt = 4096;
}  // namespace

bool TerminalCaller::Start(std::string* error) {
  if (!isatty(in_)) return true;
  if (tcgetattr(in_, &saved_) != 0) {
    *error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
    return false;
  }
  termios raw = saved_;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(in_, TCSAFLUSH, &raw) != 0) {
    *error = std::string("cannot put the terminal in raw mode: ") + std::strerror(errno);
    return false;
  }
  raw_ = true;
  return true;
}

void TerminalCaller::Restore() {
  Flush();
  if (raw_) {
    tcsetattr(in_, TCSAFLUSH, &saved_);
    raw_ = false;
  }
}

void TerminalCaller::Finish() {
  Show("\r\n");
  Restore();
}

void TerminalCaller::Show(std::string_view bytes) {
  if (charset_ == Charset::kUtf8)
    screen_.Feed(bytes, &pending_);
  else
    pending_ += bytes;
  if (pending_.size() >= kFlushAt) Flush();
}

void TerminalCaller::Flush() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    ssize_t n = write(out_, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the terminal is gone; what it missed is lost
    done += static_cast<std::size_t>(n);
  }
  pending_.clear();
}

void TerminalCaller::Keys(std::string* out, int timeout_ms) {
  int64_t now = clock_.NowMs();
  if (timeout_ms <= 0 && now - last_poll_ms_ < kPollSpacingMs) return;
  last_poll_ms_ = now;
  Flush();
  if (input_ended_) {
    clock_.SleepMs(timeout_ms);
    return;
  }
  pollfd p{in_, POLLIN, 0};
  int r = poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
  if (r <= 0) return;
  // The terminal closed (or the pipe's writer left): the caller is gone, and
  // keys still unread go with him.
  if (p.revents & (POLLHUP | POLLERR)) {
    input_ended_ = true;
    return;
  }
  char buf[256];
  ssize_t n = read(in_, buf, sizeof buf);
  if (n <= 0) {
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) input_ended_ = true;
    return;
  }
  std::string typed(buf, static_cast<std::size_t>(n));
  if (charset_ == Charset::kUtf8) {
    typed.clear();
    keys_.Feed(std::string_view(buf, static_cast<std::size_t>(n)), &typed);
  }
  for (char c : typed) {
    if (c == kHangUpKey) {
      hung_up_ = true;
    } else {
      hung_up_ = false;
      out->push_back(c);
    }
  }
}

}  // namespace torniq::doordrv
