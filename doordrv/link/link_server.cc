#include "doordrv/link/link_server.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string_view>

#include "base/driver_wire.h"

namespace torniq::doordrv {

namespace {

using wire::GetWord;

void PutWord(std::string* out, uint16_t w) {
  uint8_t bytes[2];
  wire::PutWord(bytes, w);
  out->append(reinterpret_cast<const char*>(bytes), 2);
}

// The length of the complete request at the front of buf, 0 while it is
// still incomplete, SIZE_MAX for an unknown request byte.
std::size_t FrameLength(const uint8_t* buf, std::size_t n) {
  if (n == 0) return 0;
  switch (buf[0]) {
    case wire::kVectorRequest:
      return n >= wire::kVectorRequestBytes ? wire::kVectorRequestBytes : 0;
    case wire::kWriteRequest:
      return n >= wire::kWriteRequestBytes ? wire::kWriteRequestBytes : 0;
    case wire::kInterruptRequest: {
      if (n < wire::kInterruptRequestBytes) return 0;
      const Regs in = wire::GetRegs(buf + 2);
      std::size_t total = wire::kInterruptRequestBytes + (wire::CarriesBlock(in) ? in.bx : 0);
      return n >= total ? total : 0;
    }
    default:
      return SIZE_MAX;
  }
}

void Answer(Driver& driver, const uint8_t* f, std::string* reply) {
  reply->clear();
  switch (f[0]) {
    case wire::kVectorRequest: {
      FarPtr v = driver.ReadVector(f[1]);
      reply->push_back(wire::kVectorReply);
      PutWord(reply, v.seg);
      PutWord(reply, v.off);
      break;
    }
    case wire::kWriteRequest:
      driver.WriteByte(FarPtr{GetWord(f + 1), GetWord(f + 3)}, f[5]);
      reply->push_back(wire::kWriteReply);
      break;
    case wire::kInterruptRequest: {
      const Regs in = wire::GetRegs(f + 2);
      std::string_view block;
      if (wire::CarriesBlock(in))
        block = std::string_view(reinterpret_cast<const char*>(f + wire::kInterruptRequestBytes),
                                 in.bx);
      const Regs out = driver.Interrupt(f[1], in, block);
      uint8_t frame[wire::kInterruptReplyBytes] = {wire::kInterruptReply};
      wire::PutRegs(frame + 1, out);
      reply->append(reinterpret_cast<const char*>(frame), sizeof frame);
      break;
    }
  }
}

bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ServeResult ServeConnection(int fd, Driver& driver, Line& line, int idle_ms,
                            const ServeWatch* watch) {
  ServeResult result;
  // The wait for the door's next request ends when the line has work of its
  // own (its next timed event, as it tells it), so a quiet door costs no
  // wake-ups the line does not need.  The wait is the socket's receive
  // time-out, set only when it changes: no extra system call per request.
  // timeout_set is the one in force (-1: none, a receive waits for the door
  // alone), unknown at first: an accepted socket may inherit one.
  int timeout_set = -3;
  auto wait_for_line = [&]() {
    int wait = line.IdleWaitMs();
    if (wait == Line::kIdleBound) wait = idle_ms;
    if (wait == 0) {
      line.Idle();
      wait = line.IdleWaitMs();
      if (wait == Line::kIdleBound) wait = idle_ms;
      if (wait == 0) wait = 1;  // a line with work again at once still lets the door in
    }
    if (watch && (wait < 0 || wait > watch->every_ms)) wait = watch->every_ms;
    if (wait == timeout_set) return;
    timeval tv{};
    if (wait > 0) tv = timeval{wait / 1000, (wait % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    timeout_set = wait;
  };

  // The watch is asked every every_ms, whether the door is quiet or busy.
  auto now_ms = [] {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  };
  int64_t next_look = watch ? now_ms() + watch->every_ms : 0;
  auto run_is_over = [&] {
    if (!watch) return false;
    const int64_t now = now_ms();
    if (now < next_look) return false;
    next_look = now + watch->every_ms;
    return !watch->go_on();
  };

  // Largest request: 'I', number, 20 bytes, 65535 block bytes.
  std::string buf(1 << 17, '\0');
  std::size_t have = 0;
  std::string reply, replies;
  reply.reserve(32);
  for (;;) {
    auto* data = reinterpret_cast<uint8_t*>(buf.data());
    std::size_t len;
    while ((len = FrameLength(data, have)) != 0) {
      if (len == SIZE_MAX) {
        result.error = "unknown request byte " + std::to_string(data[0]);
        WriteAll(fd, replies);  // what was answered before it still goes out
        return result;
      }
      Answer(driver, data, &reply);
      ++result.requests;
      replies += reply;
      have -= len;
      if (have > 0) std::memmove(data, data + len, have);
    }
    // Every request that arrived together is answered in one write.
    if (!replies.empty() && !WriteAll(fd, replies)) {
      result.error = std::string("write to the door failed: ") + std::strerror(errno);
      return result;
    }
    replies.clear();
    if (run_is_over()) {
      result.watch_ended = true;
      return result;
    }
    wait_for_line();
    ssize_t n = recv(fd, data + have, buf.size() - have, 0);
    if (n > 0) {
      have += static_cast<std::size_t>(n);
    } else if (n == 0) {
      if (have != 0) result.error = "the door closed the link inside a request";
      return result;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      line.Idle();
    } else if (errno != EINTR) {
      result.error = std::string("read from the door failed: ") + std::strerror(errno);
      return result;
    }
  }
}

}  // namespace torniq::doordrv
