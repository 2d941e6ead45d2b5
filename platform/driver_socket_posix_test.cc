// The driver-link client against a driver played by a thread of the test on
// a listening Unix socket in a temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/test_kit_test.h"
#include "platform/dos_clock.h"
#include "platform/dos_posix.h"
#include "platform/unix_listener_fake.h"
#include "platform/virtual_clock_fake.h"

namespace torniq {
namespace {

namespace fs = std::filesystem;

// Built byte by byte, so a 00h in the list is kept instead of ending the string.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// How the test's driver answers: the vector with `vector_reply`, each
// interrupt with the words `answer` makes of the request's words, each byte
// write with 'w'.
struct DriverScript {
  // Kind byte, then segment and offset, each low byte first: 00 00 6C 73 reads as 0000:736C, which
  // is kSignature.
  std::string vector_reply = Bytes({'v', 0x00, 0x00, 0x6C, 0x73});
  std::function<void(std::array<uint16_t, 10>&)> answer = [](auto&) {};
  // The reply's first byte; a test changes it to send a reply of the right length but the wrong
  // kind.
  char interrupt_kind = 'i';
  // The vector request counts too, so 3 means the second call after it. Zero never matches, as the
  // count is at least 1 when compared.
  int close_at_request = 0;  // 1-based: close instead of answering it
  bool trickle = false;      // answer one byte per write
};

// Plays the driver for one connection and records every request as its raw
// bytes.
class TestDriver {
 public:
  using Script = DriverScript;

  // The socket is opened in the initialiser list, before the thread starts, so a client made after
  // this constructor can connect even if Serve has not yet reached accept4.
  explicit TestDriver(const fs::path& socket_path, Script script = {})
      : script_(std::move(script)), listen_fd_(ListenUnix(socket_path)) {
    thread_ = std::thread([this] { Serve(); });
  }
  // The thread polls and accepts on listen_fd_, so it must have ended before the descriptor is
  // closed.
  ~TestDriver() {
    Join();
    ::close(listen_fd_);
  }
  // The serving thread fills the public fields without a lock, so tests read them only after this.
  // The joinable check lets a test call it and the destructor call it again.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // True when a further connection is waiting to be accepted.
  bool AnotherConnectionWaits() {
    // Serve accepts a single connection, so a second one would stay queued and make the listening
    // socket readable. The zero timeout makes this a check, not a wait.
    pollfd p{listen_fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }

  // Each entry holds the whole request from its kind byte on, including any block that follows the
  // words.
  std::vector<std::string> requests;
  bool saw_end_of_stream = false;
  bool timed_out = false;

 private:
  // Reads exactly n bytes; false at the end of the stream or after 5 s.
  bool Read(int fd, std::string& into, std::size_t n) {
    // A stream may hand over a request in pieces, so the loop goes on until n bytes are in. The 5
    // s limit starts anew for each piece.
    while (n > 0) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) != 1) {
        timed_out = true;
        return false;
      }
      char buf[512];
      // Asks for no more than is still missing, so bytes of the next request stay in the socket
      // for the next Read.
      ssize_t got = ::recv(fd, buf, std::min(n, sizeof buf), 0);
      if (got <= 0) {
        // Zero means the client closed its side; a negative result is an error and does not count
        // as an end of stream.
        saw_end_of_stream = got == 0;
        return false;
      }
      into.append(buf, static_cast<std::size_t>(got));
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }

  void Reply(int fd, const std::string& bytes) {
    if (!script_.trickle) {
      ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      return;
    }
    for (char c : bytes) {
      ::send(fd, &c, 1, MSG_NOSIGNAL);
      // The pause makes it likely that the client sees the reply as several short reads.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Serves one connection until the stream ends, a read times out, an unknown kind arrives or the
  // scripted request number is reached. Closing the connection on the way out is how the client
  // learns that the driver has gone.
  void Serve() {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return;  // the door never connected
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    for (;;) {
      std::string request;
      if (!Read(fd, request, 1)) break;
      char kind = request[0];
      // Bytes after the kind: 'V' has the interrupt number; 'I' has the number and ten words, 1 +
      // 20 = 21; 'W' has segment, offset and value, 2 + 2 + 1 = 5. An unknown kind gives 0, which
      // ends the connection.
      std::size_t rest = kind == 'V' ? 1 : kind == 'I' ? 21 : kind == 'W' ? 5 : 0;
      if (rest == 0 || !Read(fd, request, rest)) break;
      std::array<uint16_t, 10> words{};
      if (kind == 'I') {
        for (int i = 0; i < 10; ++i) {
          // Going through uint8_t keeps a byte of 80h or more from being sign-extended into the
          // high half. Bytes 0F 00 at offsets 2 and 3 give words[0] = 000Fh.
          words[i] = static_cast<uint16_t>(static_cast<uint8_t>(request[2 + 2 * i]) |
                                           static_cast<uint8_t>(request[3 + 2 * i]) << 8);
        }
        // Only AX of exactly 000Fh brings a block, whose length is BX. It is appended to the
        // request, so it starts at offset 22.
        if (words[0] == 0x000F && words[1] > 0 && !Read(fd, request, words[1])) break;
      }
      requests.push_back(request);
      // Checked after the request is recorded, so the one left unanswered still shows up in
      // `requests`.
      if (static_cast<int>(requests.size()) == script_.close_at_request) break;
      if (kind == 'V') {
        Reply(fd, script_.vector_reply);
      } else if (kind == 'W') {
        Reply(fd, "w");
      } else {
        // Changes the words in place; the default script leaves them alone, so the reply echoes
        // the registers that were sent.
        script_.answer(words);
        std::string reply(1, script_.interrupt_kind);
        for (uint16_t w : words) {
          reply.push_back(static_cast<char>(w & 0xFF));
          reply.push_back(static_cast<char>(w >> 8));
        }
        Reply(fd, reply);
      }
    }
    ::close(fd);
  }

  Script script_;
  int listen_fd_;
  std::thread thread_;
};

class DriverSocketTest : public ::testing::Test {
 protected:
  DriverSocketTest() { source_.poll_step_micros = 0; }
  std::unique_ptr<PosixDos> MakeDos(const fs::path& root) {
    PosixDos::Options options;
    options.root = root.string();
    options.pace_clock_polls = false;
    return std::make_unique<PosixDos>(options, clock_);
  }
  std::unique_ptr<PosixDos> MakeDos() { return MakeDos(dir_); }
  fs::path SocketPath() const { return dir_ / "doordrv.sock"; }

  // Declaration order matters here: dir_ is taken from temp_, and clock_ is built on source_.
  test_kit::TempDir temp_{"torniq-link"};
  fs::path dir_ = temp_.path();
  VirtualClock source_;
  DosClock clock_{source_};
};

constexpr FarPtr kSignature{0x0000, 0x736C};

// The bytes from BX to Flags run from 01h to 12h without a repeat, so a swapped register, a
// swapped byte pair or a shifted field changes the result.
Regs DistinctRegs(uint16_t ax) {
  Regs r;
  r.ax = ax;
  r.bx = 0x0201;
  r.cx = 0x0403;
  r.dx = 0x0605;
  r.bp = 0x0807;
  r.si = 0x0A09;
  r.di = 0x0C0B;
  r.ds = 0x0E0D;
  r.es = 0x100F;
  r.flags = 0x1211;
  return r;
}

TEST_F(DriverSocketTest, NoSocketMeansNoDriverAndNoCalls) {
  auto dos = MakeDos();
  EXPECT_EQ(dos->GetVector(0x79), (FarPtr{0, 0}));
  Regs regs = DistinctRegs(2);
  EXPECT_FALSE(dos->CallInterrupt(0x7E, regs, {}));
  EXPECT_EQ(regs, DistinctRegs(2));  // untouched
  EXPECT_FALSE(dos->WriteFarByte({0x1234, 9}, 0));
}

TEST_F(DriverSocketTest, SocketWithNobodyListeningMeansNoDriver) {
  // A socket file left behind by a driver that has gone.
  int fd = ListenUnix(SocketPath());
  ::close(fd);
  // Closing the listener leaves its name in the directory; this makes sure the test meets a
  // refused connection and not a missing file.
  ASSERT_TRUE(fs::exists(SocketPath()));
  auto dos = MakeDos();
  EXPECT_EQ(dos->GetVector(0x79), (FarPtr{0, 0}));
  Regs regs;
  EXPECT_FALSE(dos->CallInterrupt(0x7E, regs, {}));
}

TEST_F(DriverSocketTest, SignatureKeepsTheLinkOpen) {
  TestDriver driver(SocketPath());
  auto dos = MakeDos();
  EXPECT_EQ(dos->GetVector(0x79), kSignature);
  Regs regs = DistinctRegs(2);
  EXPECT_TRUE(dos->CallInterrupt(0x7E, regs, {}));
  // Destroying the client closes its end, which ends Serve; without this, Join would wait for Read
  // to time out.
  dos.reset();
  driver.Join();
  ASSERT_EQ(driver.requests.size(), 2u);
  EXPECT_EQ(driver.requests[0], Bytes({'V', 0x79}));
  EXPECT_TRUE(driver.saw_end_of_stream);
}

// A well-formed vector is handed to the caller even when it is not the signature, but the link is
// closed all the same. A reply of the wrong kind gives 0:0.
TEST_F(DriverSocketTest, AnswerOtherThanTheSignatureClosesTheLink) {
  struct Case {
    const char* name;
    std::string reply;
    FarPtr vector;
  } cases[] = {
      {"segment 0001h", Bytes({'v', 0x01, 0x00, 0x6C, 0x73}), {0x0001, 0x736C}},
      {"null vector", Bytes({'v', 0, 0, 0, 0}), {0, 0}},
      {"a real handler", Bytes({'v', 0x00, 0xF0, 0x53, 0xFF}), {0xF000, 0xFF53}},
      {"bytes swapped", Bytes({'v', 0x00, 0x00, 0x73, 0x6C}), {0x0000, 0x6C73}},
      {"wrong reply kind", Bytes({'i', 0x00, 0x00, 0x6C, 0x73}), {0, 0}},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    // A Unix socket cannot be bound to a name that exists, so the one from the previous case goes
    // first.
    fs::remove(SocketPath(), ec);
    TestDriver::Script script;
    script.vector_reply = c.reply;
    TestDriver driver(SocketPath(), script);
    auto dos = MakeDos();
    EXPECT_EQ(dos->GetVector(0x79), c.vector) << c.name;
    driver.Join();  // ends only when the door has closed its side
    EXPECT_TRUE(driver.saw_end_of_stream) << c.name;
    EXPECT_EQ(driver.requests.size(), 1u) << c.name;
    Regs regs;
    EXPECT_FALSE(dos->CallInterrupt(0x7E, regs, {})) << c.name;
    EXPECT_FALSE(dos->WriteFarByte({0, 9}, 0)) << c.name;
    EXPECT_EQ(dos->GetVector(0x79), (FarPtr{0, 0})) << c.name;  // no second connection
    EXPECT_FALSE(driver.AnotherConnectionWaits()) << c.name;
  }
}

TEST_F(DriverSocketTest, InterruptFramingIsByteExact) {
  // BX to Flags of DistinctRegs, little-endian.
  const std::string bx_to_flags = Bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                                         0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12});
  // Drops the two BX bytes, 01 02, because the function 15 rows put their own count in that place.
  const std::string cx_to_flags = bx_to_flags.substr(2);
  struct Case {
    const char* name;
    uint16_t ax;
    uint16_t count;  // BX of function 15; other functions keep DistinctRegs' BX
    std::string block;
    std::string sent;
  } cases[] = {
      {"function 6: a block given is not sent", 0x0006, 0, "xyz",
       Bytes({'I', 0x7E, 0x06, 0x00}) + bx_to_flags},
      {"function 15: the BX bytes follow the words", 0x000F, 7, "\x1b[1;33m",
       Bytes({'I', 0x7E, 0x0F, 0x00, 0x07, 0x00}) + cx_to_flags + "\x1b[1;33m"},
      {"function 15 with no bytes", 0x000F, 0, "",
       Bytes({'I', 0x7E, 0x0F, 0x00, 0x00, 0x00}) + cx_to_flags},
      {"function 199", 0x00C7, 0, "", Bytes({'I', 0x7E, 0xC7, 0x00}) + bx_to_flags},
      {"AX 010Fh is not function 15", 0x010F, 0, "ab",
       Bytes({'I', 0x7E, 0x0F, 0x01}) + bx_to_flags},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    fs::remove(SocketPath(), ec);
    TestDriver driver(SocketPath());
    auto dos = MakeDos();
    ASSERT_EQ(dos->GetVector(0x79), kSignature);
    Regs regs = DistinctRegs(c.ax);
    // In function 15 BX is the block length: the seven bytes of the colour sequence need 07 00 on
    // the wire.
    if (c.ax == 0x000F) regs.bx = c.count;
    auto* data = reinterpret_cast<const uint8_t*>(c.block.data());
    EXPECT_TRUE(dos->CallInterrupt(0x7E, regs, {data, c.block.size()})) << c.name;
    dos.reset();
    driver.Join();
    ASSERT_EQ(driver.requests.size(), 2u) << c.name;
    EXPECT_EQ(driver.requests[1], c.sent) << c.name;
  }
}

TEST_F(DriverSocketTest, BlockIsSentAsLongAsBxSays) {
  TestDriver driver(SocketPath());
  auto dos = MakeDos();
  ASSERT_EQ(dos->GetVector(0x79), kSignature);
  const uint8_t bytes[] = {'a', 'b', 'c', 'd'};
  Regs regs;
  regs.ax = 0x000F;
  regs.bx = 2;  // fewer than given: only BX go out
  ASSERT_TRUE(dos->CallInterrupt(0x7E, regs, bytes));
  regs = Regs{};
  regs.ax = 0x000F;
  regs.bx = 3;  // more than given: the framing still holds
  // One byte is given but BX promises three. The driver waits for three, so the client fills up
  // with zeros and 'a' 00 00 goes out.
  ASSERT_TRUE(dos->CallInterrupt(0x7E, regs, std::span<const uint8_t>(bytes, 1)));
  regs = Regs{};
  regs.ax = 2;
  ASSERT_TRUE(dos->CallInterrupt(0x7E, regs, {}));  // the link still agrees
  dos.reset();
  driver.Join();
  ASSERT_EQ(driver.requests.size(), 4u);
  // The block starts after the kind, the interrupt number and ten words: 1 + 1 + 20 = 22.
  EXPECT_EQ(driver.requests[1].substr(22), "ab");
  EXPECT_EQ(driver.requests[2].substr(22), Bytes({'a', 0, 0}));
  EXPECT_EQ(driver.requests[3].size(), 22u);
}

TEST_F(DriverSocketTest, LargestBlockCrossesWhole) {
  TestDriver driver(SocketPath());
  auto dos = MakeDos();
  ASSERT_EQ(dos->GetVector(0x79), kSignature);
  std::string block;
  // Takes in the values 00h to FEh, so a block cut at a zero byte or altered as text would not
  // compare equal.
  for (int i = 0; i < 255; ++i) block.push_back(static_cast<char>(i));
  Regs regs;
  regs.ax = 0x000F;
  regs.bx = 255;
  ASSERT_TRUE(dos->CallInterrupt(0x7E, regs,
                                 {reinterpret_cast<const uint8_t*>(block.data()), block.size()}));
  dos.reset();
  driver.Join();
  ASSERT_EQ(driver.requests.size(), 2u);
  EXPECT_EQ(driver.requests[1].substr(22), block);
}

TEST_F(DriverSocketTest, ReplyWordsAreStoredBack) {
  for (bool trickle : {false, true}) {
    std::error_code ec;
    fs::remove(SocketPath(), ec);
    TestDriver::Script script;
    script.trickle = trickle;  // a reply that arrives in pieces is read whole
    script.answer = [](std::array<uint16_t, 10>& w) {
      // Each word has its own value, with its index in the low byte: word 3 becomes A000h + 0303h
      // = A303h, expected in DX.
      for (int i = 0; i < 10; ++i) w[i] = static_cast<uint16_t>(0xA000 + 0x0101 * i);
    };
    TestDriver driver(SocketPath(), script);
    auto dos = MakeDos();
    ASSERT_EQ(dos->GetVector(0x79), kSignature);
    Regs regs = DistinctRegs(4);
    ASSERT_TRUE(dos->CallInterrupt(0x7E, regs, {}));
    Regs expected;
    expected.ax = 0xA000;
    expected.bx = 0xA101;
    expected.cx = 0xA202;
    expected.dx = 0xA303;
    expected.bp = 0xA404;
    expected.si = 0xA505;
    expected.di = 0xA606;
    expected.ds = 0xA707;
    expected.es = 0xA808;
    expected.flags = 0xA909;
    EXPECT_EQ(regs, expected) << "trickle " << trickle;
  }
}

TEST_F(DriverSocketTest, DriverClosingMidRunBreaksTheLinkForGood) {
  TestDriver::Script script;
  script.close_at_request = 3;  // answers the vector and one call, then goes
  TestDriver driver(SocketPath(), script);
  auto dos = MakeDos();
  ASSERT_EQ(dos->GetVector(0x79), kSignature);
  Regs regs = DistinctRegs(2);
  ASSERT_TRUE(dos->CallInterrupt(0x7E, regs, {}));
  Regs before = regs;
  // This is request 3: the driver reads it and closes, so the client meets the end of the stream
  // where the reply should start.
  EXPECT_FALSE(dos->CallInterrupt(0x7E, regs, {}));
  EXPECT_EQ(regs, before);  // a failed call leaves the registers alone
  driver.Join();
  // Gone for good: no reconnection, and a dead peer raises no signal.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(dos->CallInterrupt(0x7E, regs, {}));
    EXPECT_FALSE(dos->WriteFarByte({0x1234, 0x0019}, 0));
  }
  // The listening socket stays open until the TestDriver is destroyed, so an attempt to reconnect
  // would show here.
  EXPECT_FALSE(driver.AnotherConnectionWaits());
}

TEST_F(DriverSocketTest, WrongInterruptReplyKindBreaksTheLink) {
  TestDriver::Script script;
  // The reply keeps its full 21 bytes and only its kind is wrong, being the one that answers a
  // byte write.
  script.interrupt_kind = 'w';
  TestDriver driver(SocketPath(), script);
  auto dos = MakeDos();
  ASSERT_EQ(dos->GetVector(0x79), kSignature);
  Regs regs = DistinctRegs(2);
  EXPECT_FALSE(dos->CallInterrupt(0x7E, regs, {}));
  EXPECT_EQ(regs, DistinctRegs(2));
  // The client object is still alive, so the end of stream seen here comes from the client
  // dropping the link itself.
  driver.Join();
  EXPECT_TRUE(driver.saw_end_of_stream);
  EXPECT_FALSE(dos->CallInterrupt(0x7E, regs, {}));
}

TEST_F(DriverSocketTest, WriteFarByteFraming) {
  TestDriver driver(SocketPath());
  auto dos = MakeDos();
  ASSERT_EQ(dos->GetVector(0x79), kSignature);
  EXPECT_TRUE(dos->WriteFarByte({0x1234, 0x0019}, 0x00));
  // High bits in every field show up sign extension or a lost upper byte.
  EXPECT_TRUE(dos->WriteFarByte({0xFFFF, 0xFFFE}, 0xA5));
  dos.reset();
  driver.Join();
  ASSERT_EQ(driver.requests.size(), 3u);
  // Segment, offset, then value, words low byte first: 1234:0019 goes out as 34 12 19 00, followed
  // by the value 00.
  EXPECT_EQ(driver.requests[1], Bytes({'W', 0x34, 0x12, 0x19, 0x00, 0x00}));
  EXPECT_EQ(driver.requests[2], Bytes({'W', 0xFF, 0xFF, 0xFE, 0xFF, 0xA5}));
}

TEST_F(DriverSocketTest, NodeDirectoryWithAPathTooLongForASocketAddress) {
  const test_kit::TempDir temp("torniq-link");
  // Two names of 60 characters are each valid as a directory, but together they make the full path
  // exceed sun_path.
  const fs::path deep = temp / std::string(60, 'd') / std::string(60, 'e');
  fs::create_directories(deep);
  ASSERT_GT((deep / "doordrv.sock").string().size(), sizeof(sockaddr_un{}.sun_path));
  // The test's driver binds through a relative name from inside the directory.
  fs::path here = fs::current_path();
  fs::current_path(deep);
  int fd = ListenUnix("doordrv.sock");
  // The working directory belongs to the whole process, so it is put back before the client
  // starts; the client has to reach the socket from elsewhere.
  fs::current_path(here);
  std::thread serve([fd] {
    int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    char request[2];
    if (conn >= 0 && ::recv(conn, request, 2, MSG_WAITALL) == 2) {
      // A char array without a terminator, so sizeof gives exactly the five bytes of the reply.
      const char reply[] = {'v', 0x00, 0x00, 0x6C, 0x73};
      ::send(conn, reply, sizeof reply, MSG_NOSIGNAL);
    }
    if (conn >= 0) ::close(conn);
  });
  auto dos = MakeDos(deep);
  EXPECT_EQ(dos->GetVector(0x79), kSignature);
  serve.join();
  ::close(fd);
}

}  // namespace
}  // namespace torniq
