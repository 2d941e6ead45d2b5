// The driver link's held requests: functions 6 and 15 and byte writes go out
// together with the next request that waits, at a flush or at the close,
// never more than 64 unanswered; a bad answer to one of them breaks the link
// at the next call that waits.  The driver is a thread of the test that
// records each read it makes and answers what arrived in one write.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/test_kit_test.h"
#include "platform/dos_clock.h"
#include "platform/dos_posix.h"
#include "platform/posix_platform.h"
#include "platform/unix_listener_fake.h"
#include "platform/virtual_clock_fake.h"

namespace torniq {
namespace {

namespace fs = std::filesystem;

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

std::string Word(uint16_t w) { return Bytes({w & 0xFF, w >> 8}); }

// A reply byte followed by `count` bytes of `request` from `from`: built by
// appending, which g++ 12 at -O3 compiles without a false overlap warning.
std::string Reply(char kind, const std::string& request, std::size_t from = 2,
                  std::size_t count = 20) {
  std::string reply(1, kind);
  reply.append(request, from, count);
  return reply;
}

// A driver request as the door writes it.
std::string Interrupt(uint16_t ax, uint16_t bx, const std::string& block = "") {
  std::string s = Bytes({'I', 0x7E}) + Word(ax) + Word(bx);
  for (int i = 0; i < 8; ++i) s += Word(0);
  return s + block;
}

// How the test's driver answers the requests that follow the vector
// (numbered from 1).
struct BatchScript {
  // Answers request n (its bytes given) with these bytes; the default is the
  // request's own words ('i'), or 'w'.
  std::function<std::string(int n, const std::string& request)> answer;
  int close_after = 0;        // close once this many requests have been read
  bool stop_reading = false;  // after the vector: wait for bytes, then close unread
  bool one_write_each = false;
};

class BatchDriver {
 public:
  BatchDriver(const fs::path& socket_path, BatchScript script) : script_(std::move(script)) {
    listen_fd_ = ListenUnix(socket_path);
    thread_ = std::thread([this] { Serve(); });
  }
  ~BatchDriver() {
    Join();
    ::close(listen_fd_);
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  std::vector<std::string> requests;   // after the vector, in order
  std::atomic<int> answered{0};        // frames answered so far, the vector included
  std::vector<int> requests_per_read;  // complete requests each read finished
  std::vector<std::chrono::steady_clock::time_point> arrived;  // of each request, when read
  bool bytes_came_unread = false;  // stop_reading: the door wrote without a reply

 private:
  static std::size_t FrameLength(const std::string& b) {
    if (b.empty()) return 0;
    std::size_t n = b[0] == 'V' ? 2 : b[0] == 'W' ? 6 : b[0] == 'I' ? 22 : 1;
    if (b[0] == 'I' && b.size() >= 6 && b[2] == 0x0F && b[3] == 0)
      n += static_cast<uint8_t>(b[4]) | static_cast<uint8_t>(b[5]) << 8;
    return b.size() >= n ? n : 0;
  }

  std::string DefaultAnswer(const std::string& request) {
    if (request[0] == 'V') return Bytes({'v', 0, 0, 0x6C, 0x73});
    if (request[0] == 'W') return "w";
    return Reply('i', request);
  }

  void Serve() {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::string buffer;
    bool vector_done = false;
    for (;;) {
      if (vector_done && script_.stop_reading) {
        pollfd in{fd, POLLIN, 0};
        bytes_came_unread = ::poll(&in, 1, 5000) == 1;
        break;
      }
      char chunk[1 << 16];
      ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(got));
      std::string replies;
      int complete = 0;
      int frames = 0;
      bool close_now = false;
      while (std::size_t n = FrameLength(buffer)) {
        std::string request = buffer.substr(0, n);
        buffer.erase(0, n);
        std::string reply = DefaultAnswer(request);
        ++frames;
        if (request[0] == 'V') {
          vector_done = true;
        } else {
          requests.push_back(request);
          arrived.push_back(std::chrono::steady_clock::now());
          ++complete;
          int number = static_cast<int>(requests.size());
          if (script_.answer) reply = script_.answer(number, request);
          if (number == script_.close_after) close_now = true;
        }
        if (!close_now && script_.one_write_each) {
          ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        } else if (!close_now) {
          replies += reply;
        }
        if (close_now) break;
      }
      if (complete > 0) requests_per_read.push_back(complete);
      if (!close_now) answered += frames;  // before the replies leave
      if (!replies.empty()) ::send(fd, replies.data(), replies.size(), MSG_NOSIGNAL);
      if (close_now) break;
    }
    ::close(fd);
  }

  BatchScript script_;
  int listen_fd_ = -1;
  std::thread thread_;
};

class DriverBatchTest : public ::testing::Test {
 protected:
  DriverBatchTest() { source_.poll_step_micros = 0; }
  std::unique_ptr<PosixDos> Connect(bool pace_clock_polls = false) {
    PosixDos::Options options;
    options.root = dir_.string();
    options.pace_clock_polls = pace_clock_polls;
    auto dos = std::make_unique<PosixDos>(options, clock_);
    EXPECT_EQ(dos->GetVector(0x79), (FarPtr{0x0000, 0x736C}));
    return dos;
  }
  fs::path SocketPath() const { return dir_ / "doordrv.sock"; }

  static bool SendChar(Dos& dos, uint8_t c) {
    Regs regs;
    regs.ax = 6;
    regs.bx = c;
    const Regs before = regs;
    bool ok = dos.CallInterrupt(0x7E, regs, {});
    EXPECT_EQ(regs, before);  // as the driver's echo would leave them
    return ok;
  }
  static bool SendBlock(PosixDos& dos, const std::string& text) {
    Regs regs;
    regs.ax = 0x000F;
    regs.bx = static_cast<uint16_t>(text.size());
    return dos.CallInterrupt(0x7E, regs,
                             {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  }
  static bool Carrier(PosixDos& dos, Regs* regs) {
    regs->ax = 2;
    return dos.CallInterrupt(0x7E, *regs, {});
  }

  test_kit::TempDir temp_{"torniq-batch"};
  fs::path dir_ = temp_.path();
  VirtualClock source_;
  DosClock clock_{source_};
};

TEST_F(DriverBatchTest, HeldRequestsGoOutInOneWriteWithTheCallThatWaits) {
  BatchScript script;
  script.answer = [](int, const std::string& r) {
    std::string reply = r[0] == 'W' ? std::string("w") : Reply('i', r);
    if (r[0] == 'I' && r[2] == 2) reply.replace(3, 2, Word(1));  // carrier present
    return reply;
  };
  BatchDriver driver(SocketPath(), script);
  auto dos = Connect();
  EXPECT_TRUE(SendChar(*dos, 'H'));
  EXPECT_TRUE(SendBlock(*dos, "ab"));
  EXPECT_TRUE(dos->WriteFarByte({0x9FC0, 0x0019}, 0));
  EXPECT_TRUE(SendChar(*dos, 'i'));
  Regs regs;
  ASSERT_TRUE(Carrier(*dos, &regs));
  EXPECT_EQ(regs.bx, 1);  // the waited-for reply is stored, after the held ones
  dos.reset();
  driver.Join();
  const std::vector<std::string> sent = {Interrupt(6, 'H'), Interrupt(0x0F, 2, "ab"),
                                         Bytes({'W', 0xC0, 0x9F, 0x19, 0x00, 0x00}),
                                         Interrupt(6, 'i'), Interrupt(2, 0)};
  EXPECT_EQ(driver.requests, sent);
  EXPECT_EQ(driver.requests_per_read, std::vector<int>{5});
}

TEST_F(DriverBatchTest, FlushAndCloseWriteOutWhatIsHeld) {
  BatchDriver driver(SocketPath(), {});
  auto dos = Connect();
  EXPECT_TRUE(SendChar(*dos, 'a'));
  EXPECT_TRUE(SendChar(*dos, 'b'));
  EXPECT_TRUE(dos->FlushDriverLink());
  EXPECT_TRUE(dos->FlushDriverLink());  // nothing held: nothing sent
  EXPECT_TRUE(SendChar(*dos, 'c'));
  dos.reset();  // the close sends 'c' first
  driver.Join();
  EXPECT_EQ(driver.requests,
            (std::vector<std::string>{Interrupt(6, 'a'), Interrupt(6, 'b'), Interrupt(6, 'c')}));
  EXPECT_EQ(driver.requests_per_read, (std::vector<int>{2, 1}));
}

TEST_F(DriverBatchTest, APacedClockReadWritesOutWhatIsHeldBeforeItSleeps) {
  BatchDriver driver(SocketPath(), {});
  auto dos = Connect(true);
  EXPECT_TRUE(SendChar(*dos, 'a'));
  dos->GetTime();
  dos->GetTime();
  EXPECT_EQ(driver.answered, 1);  // the vector only: no read has slept yet
  dos->GetTime();                 // the third read of the same time sleeps
  EXPECT_EQ(driver.answered, 2);  // and the send was answered before it
  dos.reset();
  driver.Join();
  EXPECT_EQ(driver.requests, std::vector<std::string>{Interrupt(6, 'a')});
}

// The door's program on its platform: a send held before a sleep of the
// BIOS's tick wait or of a time-slice release reaches the driver while the
// door sleeps, not when the door next waits for a reply (here: its close,
// a third of a second later).  The driver's own time of arrival shows it:
// within a tick of the sleep's end.
TEST_F(DriverBatchTest, TheProgramsSleepsWriteOutWhatIsHeldFirst) {
  using Clock = std::chrono::steady_clock;
  struct NoEnd : EndRequest {
    int Signal() const override { return 0; }
  };
  struct Case {
    const char* name;
    std::function<void(Platform&)> sleep;  // one call that may sleep
  };
  const Case cases[] = {
      {"the tick count read again", [](Platform& p) { p.bios.TickCount(); }},
      {"a time-slice release",
       [](Platform& p) {
         Regs regs;
         regs.ax = 0x1680;
         p.probes.Interrupt(0x2F, regs);
       }},
  };
  const auto tick = std::chrono::microseconds(54925);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(SocketPath());
    BatchDriver driver(SocketPath(), {});
    WallClockSource wall;
    DosClock clock(wall);
    NoEnd no_end;
    PosixDos::Options options;
    options.root = dir_.string();
    Clock::time_point slept{};
    {
      PosixPlatform posix(clock, no_end, options, (dir_ / "no-log").string());
      Platform& p = posix.platform();
      ASSERT_EQ(p.dos.GetVector(0x79), (FarPtr{0x0000, 0x736C}));
      ASSERT_TRUE(SendChar(p.dos, 'a'));
      // Calls until one has slept (a millisecond passed), at most a tick's
      // worth of them.
      const Clock::time_point start = Clock::now();
      for (int i = 0; i < 10 && Clock::now() - start < std::chrono::milliseconds(1); ++i) {
        c.sleep(p);
      }
      slept = Clock::now();
      ASSERT_GE(slept - start, std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    driver.Join();
    ASSERT_EQ(driver.requests, std::vector<std::string>{Interrupt(6, 'a')});
    EXPECT_LT(driver.arrived[0], slept + tick)
        << std::chrono::duration_cast<std::chrono::milliseconds>(driver.arrived[0] - slept).count()
        << " ms after the sleep";
  }
}

TEST_F(DriverBatchTest, NeverMoreThan64RepliesUnread) {
  BatchDriver driver(SocketPath(), {});
  auto dos = Connect();
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(SendChar(*dos, static_cast<uint8_t>(i)));
  dos.reset();
  driver.Join();
  ASSERT_EQ(driver.requests.size(), 200u);
  EXPECT_EQ(driver.requests[199], Interrupt(6, 199));
  EXPECT_EQ(driver.requests_per_read, (std::vector<int>{64, 64, 64, 8}));
}

TEST_F(DriverBatchTest, DriverAnsweringEachRequestAloneNeverDeadlocks) {
  // Each reply a write of its own, as a driver that answers while it reads:
  // megabytes of blocks against a socket buffer far smaller.
  BatchScript script;
  script.one_write_each = true;
  BatchDriver driver(SocketPath(), script);
  auto dos = Connect();
  const std::string block(255, 'x');
  for (int i = 0; i < 20000; ++i) ASSERT_TRUE(SendBlock(*dos, block)) << i;
  Regs regs;
  EXPECT_TRUE(Carrier(*dos, &regs));
  dos.reset();
  driver.Join();
  EXPECT_EQ(driver.requests.size(), 20001u);
}

TEST_F(DriverBatchTest, BadAnswerToAHeldRequestBreaksTheLinkAtTheNextWait) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> answer;  // for the second request
  } cases[] = {
      {"a word changed",
       [](const std::string& r) {
         std::string reply = Reply('i', r, 2, 2);
         reply += Word(0x41);
         reply.append(r, 6, 16);
         return reply;
       }},
      {"the wrong kind", [](const std::string& r) { return Reply('w', r); }},
      {"a byte write answered 'i'", [](const std::string&) { return std::string("i"); }},
      {"a byte write answered 'x'", [](const std::string&) { return std::string("x"); }},
  };
  int index = 0;
  for (const auto& c : cases) {
    std::error_code ec;
    fs::remove(SocketPath(), ec);
    const bool byte_write = index++ >= 2;
    BatchScript script;
    script.answer = [&c](int n, const std::string& r) {
      if (n == 2) return c.answer(r);
      return r[0] == 'W' ? std::string("w") : Reply('i', r);
    };
    BatchDriver driver(SocketPath(), script);
    auto dos = Connect();
    EXPECT_TRUE(SendChar(*dos, 'a')) << c.name;
    if (byte_write) {
      EXPECT_TRUE(dos->WriteFarByte({0x9FC0, 0x0019}, 0)) << c.name;
    } else {
      EXPECT_TRUE(SendChar(*dos, 'b')) << c.name;
    }
    EXPECT_TRUE(SendChar(*dos, 'c')) << c.name;
    Regs regs;
    regs.bx = 0x5555;
    EXPECT_FALSE(Carrier(*dos, &regs)) << c.name;
    EXPECT_EQ(regs.bx, 0x5555) << c.name;  // nothing of a broken exchange is stored
    // Broken for good: every later call fails without a word on the socket.
    EXPECT_FALSE(SendChar(*dos, 'd')) << c.name;
    EXPECT_FALSE(dos->WriteFarByte({0x9FC0, 0x0019}, 0)) << c.name;
    EXPECT_FALSE(dos->FlushDriverLink()) << c.name;
    dos.reset();
    driver.Join();
    EXPECT_EQ(driver.requests.size(), 4u) << c.name;
  }
}

TEST_F(DriverBatchTest, DriverClosingInsideABatchBreaksTheLink) {
  BatchScript script;
  script.close_after = 5;  // answers four of the batch of ten, then goes
  BatchDriver driver(SocketPath(), script);
  auto dos = Connect();
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(SendChar(*dos, 'a'));
  Regs regs;
  EXPECT_FALSE(Carrier(*dos, &regs));
  EXPECT_FALSE(SendChar(*dos, 'b'));
  EXPECT_FALSE(dos->FlushDriverLink());
}

TEST_F(DriverBatchTest, DriverThatStopsReadingEndsTheRunAtTheBound) {
  // The door holds 63 sends without waiting; the 64th writes them out and
  // waits for replies that never come: the driver's close breaks the link
  // there, and no further request is held.
  BatchScript script;
  script.stop_reading = true;
  BatchDriver driver(SocketPath(), script);
  auto dos = Connect();
  int held = 0;
  while (held < 1000 && SendChar(*dos, 'z')) ++held;
  EXPECT_EQ(held, 63);
  driver.Join();
  EXPECT_TRUE(driver.bytes_came_unread);
  EXPECT_FALSE(SendChar(*dos, 'z'));
}

}  // namespace
}  // namespace torniq
