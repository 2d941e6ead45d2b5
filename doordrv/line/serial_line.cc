#include "doordrv/line/serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "doordrv/line/log_text.h"
#include "doordrv/line/serial_rate.h"

namespace torniq::doordrv {

namespace {

constexpr int kWriteStallMs = 5000;  // output held back longer than this is dropped
constexpr int kDrainAtEndMs = 2000;  // what Finish waits for output to leave
constexpr std::size_t kPendingMax = 64 * 1024;

void SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool IsHangUpErrno(int e) { return e == EIO || e == ENXIO || e == ENODEV; }

}  // namespace

std::unique_ptr<SerialLine> SerialLine::Create(SerialOptions options, std::string* error) {
  std::unique_ptr<UucpLock> lock = UucpLock::Acquire(options.lock_dir, options.device, error);
  if (!lock) return nullptr;
  const int fd = ::open(options.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + options.device + ": " + std::strerror(errno);
    return nullptr;
  }
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) {
    *error = options.device + " is not a serial device: " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<SerialLine> line(new SerialLine(std::move(options), std::move(lock), fd));
  line->saved_ = saved;
  // Raw from the start, at the speed the device has, so that nothing the
  // modem sends before the door's first open is taken for a hang-up.
  if (!line->ApplySettings()) {
    *error = "cannot set up " + line->options_.device + ": " + std::strerror(errno);
    return nullptr;
  }
  return line;
}

SerialLine::SerialLine(SerialOptions options, std::unique_ptr<UucpLock> lock, int fd)
    : options_(std::move(options)), lock_(std::move(lock)), fd_(fd) {
  int bits = 0;
  modem_lines_ = ::ioctl(fd_, TIOCMGET, &bits) == 0;
}

SerialLine::~SerialLine() { Finish(); }

// Log lines carry the modem's own bytes (its result codes): escaped here,
// before they can reach the sysop's terminal.
void SerialLine::Log(std::string_view line) {
  if (options_.log) options_.log(LogText(line));
}

bool SerialLine::OpenDevice(std::string* error) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(options_.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    *error = "cannot reopen " + options_.device + ": " + std::strerror(errno);
    return false;
  }
  hung_ = false;
  return true;
}

bool SerialLine::CarrierFromCodes() const {
  switch (options_.carrier) {
    case SerialOptions::CarrierFrom::kDcd:
      return false;
    case SerialOptions::CarrierFrom::kResultCodes:
      return true;
    case SerialOptions::CarrierFrom::kAuto:
      break;
  }
  return !modem_lines_;
}

bool SerialLine::ApplySettings() {
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) return false;
  ::cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | HUPCL | CRTSCTS | CLOCAL);
  t.c_cflag |= CS8 | CREAD;
  if (options_.hardware_flow) t.c_cflag |= CRTSCTS;
  // The carrier-watch switch: while it is off, a drop of DCD is ignored.
  if (!switch_on_) t.c_cflag |= CLOCAL;
  // VMIN 1: with O_NONBLOCK an empty port gives EAGAIN, so a read of 0
  // bytes means the port was hung up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (speed_ != 0) {
    ::cfsetispeed(&t, speed_);
    ::cfsetospeed(&t, speed_);
  }
  return ::tcsetattr(fd_, TCSANOW, &t) == 0;
}

bool SerialLine::Open(const PortRequest& request, std::string* error) {
  if (finished_) {
    *error = "the serial line is finished";
    return false;
  }
  if (hung_ && !OpenDevice(error)) return false;

  std::optional<LineSpeed> speed = SpeedForRateCode(request.rate_code);
  if (request.rate_locked != 0) {
    if (!locked_speed_ && speed) locked_speed_ = speed->termios;
    if (locked_speed_) speed_ = *locked_speed_;
  } else if (speed) {
    speed_ = speed->termios;
  }
  if (!speed) {
    Log("rate code " + std::to_string(request.rate_code) +
        " names no speed: the port keeps its speed");
  }
  if (!ApplySettings()) {
    *error = "cannot set up " + options_.device + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void SerialLine::Received(std::string_view bytes) {
  // Result codes are read while no connection stands; while one stands the
  // bytes are the caller's, and only a NO CARRIER matters (and only where
  // the carrier comes from the result codes).
  for (const ModemReply& reply : scanner_.Feed(bytes)) {
    if (!connected_) {
      Log("modem: " + reply.line);
      if (ConnectsLine(reply.result)) connected_ = true;
    } else if (reply.result == ModemResult::kNoCarrier && CarrierFromCodes()) {
      Log("modem: " + reply.line);
      connected_ = false;
    }
  }
  if (pending_.size() < kPendingMax) {
    pending_.append(bytes.substr(0, kPendingMax - pending_.size()));
  }
}

void SerialLine::Drain() {
  if (fd_ < 0 || hung_) return;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
      Received(std::string_view(buf, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n == 0 || IsHangUpErrno(errno)) {
      if (!hung_) Log("the port reports a hang-up");
      hung_ = true;
    }
    return;
  }
}

bool SerialLine::Carrier() {
  if (fd_ < 0) return false;
  if (!CarrierFromCodes()) {
    int bits = 0;
    if (!hung_ && ::ioctl(fd_, TIOCMGET, &bits) == 0) return (bits & TIOCM_CAR) != 0;
    return false;
  }
  Drain();
  return connected_ && !hung_;
}

void SerialLine::HangUp() {
  if (fd_ < 0) return;
  std::string error;
  if (hung_ && !OpenDevice(&error)) {
    Log(error);
    return;
  }
  int dtr = TIOCM_DTR;
  if (::ioctl(fd_, TIOCMBIC, &dtr) == 0) {
    SleepMs(options_.hangup_ms);
    ::ioctl(fd_, TIOCMBIS, &dtr);
  } else {
    // No DTR control of its own: speed 0 drops DTR where there is one.
    termios t{};
    if (::tcgetattr(fd_, &t) == 0) {
      termios dropped = t;
      ::cfsetospeed(&dropped, B0);
      ::tcsetattr(fd_, TCSANOW, &dropped);
      SleepMs(options_.hangup_ms);
      ::tcsetattr(fd_, TCSANOW, &t);
    }
  }
  connected_ = false;
  scanner_.Reset();
  Log("hang-up: DTR dropped for " + std::to_string(options_.hangup_ms) + " ms");
}

size_t SerialLine::Read(std::string* out, size_t max_bytes, int timeout_ms) {
  if (fd_ < 0) return 0;
  if (pending_.empty()) Drain();
  if (pending_.empty() && timeout_ms > 0) {
    if (hung_) {
      SleepMs(timeout_ms);  // keep a door that polls a dead line idle
      return 0;
    }
    pollfd p{fd_, POLLIN, 0};
    int r;
    do {
      r = ::poll(&p, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    if (r > 0) Drain();
    if (pending_.empty() && hung_) SleepMs(timeout_ms);
  }
  const std::size_t n = std::min(max_bytes, pending_.size());
  out->append(pending_, 0, n);
  pending_.erase(0, n);
  return n;
}

void SerialLine::Write(std::string_view bytes) {
  if (fd_ < 0 || hung_) return;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      int r;
      do {
        r = ::poll(&p, 1, kWriteStallMs);
      } while (r < 0 && errno == EINTR);
      if (r == 0) {
        Log("output held back for " + std::to_string(kWriteStallMs / 1000) +
            " s (flow control?): " + std::to_string(bytes.size()) + " bytes dropped");
        return;
      }
      continue;
    }
    if (n < 0 && IsHangUpErrno(errno)) {
      if (!hung_) Log("the port reports a hang-up");
      hung_ = true;
    } else {
      Log(std::string("write to the port failed: ") + std::strerror(errno));
    }
    return;
  }
}

void SerialLine::Purge() {
  if (fd_ < 0) return;
  if (CarrierFromCodes()) {
    Drain();
  } else {
    ::tcflush(fd_, TCIFLUSH);
  }
  pending_.clear();
}

void SerialLine::SwitchToggle() {
  switch_on_ = !switch_on_;
  if (fd_ >= 0 && !hung_) ApplySettings();
}

void SerialLine::Finish() {
  if (finished_) return;
  finished_ = true;
  if (fd_ >= 0) {
    // Let what the door sent last (the version line, the modem's closing
    // strings) leave, but never wait on a port that flow control holds.
    for (int waited = 0; waited < kDrainAtEndMs && !hung_; waited += 10) {
      int queued = 0;
      if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued == 0) break;
      SleepMs(10);
    }
    std::string error;
    if (hung_ && !OpenDevice(&error)) Log(error);
    if (fd_ >= 0) {
      ::tcsetattr(fd_, TCSANOW, &saved_);
      ::close(fd_);
    }
    fd_ = -1;
  }
  lock_.reset();
}

}  // namespace torniq::doordrv
