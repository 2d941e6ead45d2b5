// ShowText through the real driver-link socket, against a small driver that
// runs in a thread of the test.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "base/test_kit_test.h"
#include "doorlink/door_link.h"
#include "platform/console_fake.h"
#include "platform/dos_clock.h"
#include "platform/dos_posix.h"
#include "platform/unix_listener_fake.h"
#include "platform/virtual_clock_fake.h"
#include "terminal/colour_output.h"

namespace torniq {
namespace {

// Runs ShowText over a real Unix socket and checks the bytes and the order of the driver calls.
// The door runs on the test's own thread, while a second thread accepts one connection and answers
// requests by their leading byte: 'V', 'I' or 'W'. That thread fills its records without a lock,
// so the test reads them only after joining it.
struct Recorded {
  uint16_t function;
  std::string block;
};

// Serves one door connection: the vector, interrupt calls (carrier always
// up, function 199 with the signature), byte writes.
class ThreadDriver {
 public:
  explicit ThreadDriver(const std::filesystem::path& socket_path) {
    // Listening starts before the thread does, so a door can connect even if Serve has not reached
    // accept yet.
    listen_fd_ = ListenUnix(socket_path);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ThreadDriver() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    // The shutdown wakes an accept still waiting for a door, so the join can end; the descriptor
    // is closed only when no thread uses it.
    Wait();
    ::close(listen_fd_);
  }
  // Waits until the door has closed its connection.
  void Wait() {
    if (thread_.joinable()) thread_.join();
  }
  std::vector<Recorded> calls;
  std::string sent;

 private:
  bool Recv(int fd, void* p, size_t n) {
    auto* b = static_cast<uint8_t*>(p);
    while (n > 0) {
      ssize_t r = ::recv(fd, b, n, 0);
      if (r <= 0) return false;
      b += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }
  void Serve() {
    int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) return;
    for (;;) {
      uint8_t kind;
      if (!Recv(fd, &kind, 1)) break;
      if (kind == 'V') {
        uint8_t v;
        if (!Recv(fd, &v, 1)) break;
        const uint8_t reply[] = {'v', 0x00, 0x00, 0x6C, 0x73};
        ::send(fd, reply, sizeof reply, MSG_NOSIGNAL);
      } else if (kind == 'I') {
        uint8_t head[21];
        if (!Recv(fd, head, sizeof head)) break;
        uint16_t w[10];
        // Ten words, low byte first, start at head[1]: C7h 00h there gives w[0] = 199.
        for (int i = 0; i < 10; ++i)
          w[i] = static_cast<uint16_t>(head[1 + 2 * i] | head[2 + 2 * i] << 8);
        // Taken before the answers overwrite w, so function 199 is recorded as 199, not 1234h.
        Recorded rec{w[0], ""};
        if (w[0] == 15) {
          rec.block.resize(w[1]);
          // The block's w[1] bytes follow the header; left unread, they would be taken for the
          // next request's kind.
          if (w[1] > 0 && !Recv(fd, rec.block.data(), w[1])) break;
          sent += rec.block;
        }
        if (w[0] == 6) sent.push_back(static_cast<char>(w[1] & 0xFF));
        if (w[0] == 2) w[1] = 1;
        if (w[0] == 199) {
          w[0] = 0x1234;
          w[1] = 0x0010;
          w[2] = 0x736C;
        }
        calls.push_back(rec);
        uint8_t reply[21] = {'i'};
        for (int i = 0; i < 10; ++i) {
          reply[1 + 2 * i] = static_cast<uint8_t>(w[i]);
          reply[2 + 2 * i] = static_cast<uint8_t>(w[i] >> 8);
        }
        ::send(fd, reply, sizeof reply, MSG_NOSIGNAL);
      } else if (kind == 'W') {
        uint8_t rest[5];
        if (!Recv(fd, rest, sizeof rest)) break;
        const uint8_t reply[] = {'w'};
        ::send(fd, reply, 1, MSG_NOSIGNAL);
      } else {
        break;
      }
    }
    ::close(fd);
  }
  int listen_fd_;
  std::thread thread_;
};

struct NoEnd : DoorEnd {
  [[noreturn]] void EndDoor() override { throw ProgramEnd{0}; }
};

TEST(ColourOutputSocketTest, AnsiColourTextCrossesTheSocketByteExact) {
  const test_kit::TempDir temp("torniq-sock");
  const std::filesystem::path dir = temp.path();
  {
    ThreadDriver driver(dir / "doordrv.sock");
    VirtualClock source;
    DosClock clock(source);
    PosixDos::Options options;
    options.root = dir.string();
    {
      PosixDos dos(options, clock);
      FakeConsole raw;
      LocalConsole console(raw);
      ExitChain exits;
      DoorLink link(dos, console, exits);
      HostConfig host;
      host.bytes[693] = 1;  // the caller takes ANSI
      NoEnd end;
      ColourOutput out(console, link, host, end);
      link.DoorLinkInit();
      ASSERT_TRUE(link.DriverPresent());
      out.ShowText("\\yeHi\\cr\\lrx");
    }
    // Leaving the inner block destroyed the door's objects and so closed the connection; a join
    // inside it would wait forever.
    driver.Wait();
    std::vector<uint16_t> functions;
    for (const auto& c : driver.calls) functions.push_back(c.function);
    EXPECT_EQ(driver.sent, "\x1b[1;33mHi\r\n\x1b[1;31mx");
    // 199 comes from the set-up; then \ye gives 2, 15, H and i give 2, 6 each, \cr gives 2, 6, 6
    // (one carrier test for two bytes), \lr 2, 15 and x 2, 6.
    EXPECT_EQ(functions, (std::vector<uint16_t>{199, 2, 15, 2, 6, 2, 6, 2, 6, 6, 2, 15, 2, 6}));
  }
}

}  // namespace
}  // namespace torniq
