#include "doordrv/callers/pty_caller.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace torniq::doordrv {

namespace {
// While nobody has the device open the master reports a hang-up at once;
// the wait for a key then looks again this often.
constexpr int64_t kRecheckMs = 20;
// Key polls without a wait are spaced this far apart: the line asks for keys
// on every driver call.
constexpr int64_t kPollSpacingMs = 2;
// What waits for a program that does not read, beyond what the
// pseudo-terminal holds: the bytes past it are lost, as a modem's full
// buffer loses them (the echo of keys typed in command mode, or the line's
// bytes).
constexpr std::size_t kPendingMax = 16 * 1024;
}  // namespace

std::unique_ptr<PtyCaller> PtyCaller::Create(Clock& clock, const std::string& link,
                                             std::string* error) {
  auto fail = [&](const std::string& what, int master) -> std::unique_ptr<PtyCaller> {
    *error = what + ": " + std::strerror(errno);
    if (master >= 0) close(master);
    return nullptr;
  };
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0) return fail("cannot make a pseudo-terminal", -1);
  if (grantpt(master) != 0 || unlockpt(master) != 0)
    return fail("cannot unlock the pseudo-terminal", master);
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0)
    return fail("cannot name the pseudo-terminal", master);
  // Raw from the start, for programs that do not set the modes themselves.
  int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return fail(std::string("cannot open ") + name, master);
  termios modes{};
  if (tcgetattr(slave, &modes) == 0) {
    cfmakeraw(&modes);
    tcsetattr(slave, TCSANOW, &modes);
  }
  close(slave);
  if (symlink(name, link.c_str()) != 0)
    return fail("cannot link the caller's modem at " + link, master);
  return std::unique_ptr<PtyCaller>(new PtyCaller(clock, master, name, link));
}

PtyCaller::~PtyCaller() {
  RemoveLink();
  close(master_);
}

void PtyCaller::RemoveLink() {
  if (link_.empty()) return;
  // Only the link this run made: a file put there since is left alone.
  char target[PATH_MAX];
  ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
  if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == device_) unlink(link_.c_str());
  link_.clear();
}

void PtyCaller::Finish() {
  Flush();
  RemoveLink();
}

bool PtyCaller::ProgramThere() {
  pollfd p{master_, POLLOUT, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & POLLHUP)) hung_up_ = true;
  return !(p.revents & POLLHUP);
}

void PtyCaller::Show(std::string_view bytes) {
  Flush();
  pending_.append(bytes.substr(0, kPendingMax - std::min(kPendingMax, pending_.size())));
  Flush();
}

void PtyCaller::Flush() {
  if (pending_.empty()) return;
  // Nobody there: the bytes are lost, as on a line nobody listens to.
  if (!ProgramThere()) {
    pending_.clear();
    return;
  }
  ssize_t n = write(master_, pending_.data(), pending_.size());
  if (n > 0) pending_.erase(0, static_cast<std::size_t>(n));
  // A program that reads slowly fills the pseudo-terminal's buffer; the
  // rest waits for the next call.
}

void PtyCaller::Keys(std::string* out, int timeout_ms) {
  int64_t now = clock_.NowMs();
  if (timeout_ms <= 0 && now - last_poll_ms_ < kPollSpacingMs) return;
  last_poll_ms_ = now;
  int64_t deadline = now + std::max(0, timeout_ms);
  for (;;) {
    Flush();
    int64_t left = deadline - clock_.NowMs();
    pollfd p{master_, POLLIN, 0};
    int r = poll(&p, 1, hung_up_ ? 0 : static_cast<int>(std::max<int64_t>(0, left)));
    if (r > 0 && (p.revents & POLLIN)) {
      char buf[256];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) {
        hung_up_ = false;
        out->append(buf, static_cast<std::size_t>(n));
        return;
      }
      if (n < 0 && errno == EIO) hung_up_ = true;
    } else if (r > 0 && (p.revents & POLLHUP)) {
      hung_up_ = true;
    } else if (r == 0 || (r > 0 && !(p.revents & POLLHUP))) {
      hung_up_ = false;  // the device is open: the program is there
    }
    left = deadline - clock_.NowMs();
    if (left <= 0) return;
    if (hung_up_) clock_.SleepMs(std::min(left, kRecheckMs));
  }
}

}  // namespace torniq::doordrv
