/*
 * Plays the telnet client by hand on a loopback socket and checks what a TelnetCaller sends,
 * delivers as keys and reports about the line. Client and caller share one thread, so a test moves
 * each side in turn: Show only queues bytes, and it takes a Keys call or Finish to send a short
 * output. The option offers are the first 15 bytes on every connection, so tests that compare
 * later output read them off first.
 */
#include "doordrv/callers/telnet_caller.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace torniq::doordrv {
namespace {

using namespace std::string_literals;

class TelnetCallerTest : public testing::Test {
 protected:
  // The client connects before anyone accepts: the kernel completes the connection in the listen
  // queue, so connect and WaitForClient can run one after the other in one thread. From its
  // construction on the caller owns listen_, which is why TearDown does not close it.
  void SetUp() override {
    std::string error;
    listen_ = ListenTelnet(0, &port_, &error);
    ASSERT_GE(listen_, 0) << error;
    client_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    ASSERT_EQ(::connect(client_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    caller_ = std::make_unique<TelnetCaller>(clock_, listen_, charset_);
    ASSERT_TRUE(caller_->WaitForClient(2000, &error)) << error;
  }
  // The caller goes first, so its Finish still has a peer to send to. A client that stays open
  // makes Finish wait out its 25 turns of 20 ms, about half a second.
  void TearDown() override {
    caller_.reset();
    if (client_ >= 0) ::close(client_);
  }
  // Returns once at least want bytes are there, at the end of the stream, or after 100 rounds
  // (about 2 s of silence). One recv takes up to 512 bytes, so the result can be longer than want.
  std::string ClientReads(std::size_t want) {
    std::string got;
    for (int i = 0; i < 100 && got.size() < want; ++i) {
      pollfd p{client_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[512];
      const ssize_t n = ::recv(client_, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  void ClientSends(const std::string& bytes) {
    ASSERT_EQ(::send(client_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }
  // A positive timeout gets past the poll spacing, so each of the five calls flushes and looks at
  // the socket. A quiet call costs 20 ms, about 100 ms for all five.
  std::string CallerKeys() {
    std::string keys;
    for (int i = 0; i < 5; ++i) caller_->Keys(&keys, 20);
    return keys;
  }

  // Read in SetUp, so a derived fixture has to change it in its constructor.
  Charset charset_ = Charset::kCp437;
  SteadyClock clock_;
  int listen_ = -1;
  int port_ = 0;
  int client_ = -1;
  std::unique_ptr<TelnetCaller> caller_;
};

TEST_F(TelnetCallerTest, OffersOptionsAtConnect) {
  // Five offers of three bytes each: WILL 1, WILL 3, DO 3, WILL 0, DO 0.
  EXPECT_EQ(ClientReads(15), "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x00"s);
}

TEST_F(TelnetCallerTest, ScreenBytesGoOutWithFFDoubled) {
  ClientReads(15);
  caller_->Show("\x1B[1;36mTORNIQ\xFF\xB0\r\n"s);
  CallerKeys();  // output leaves when the line next asks for keys
  EXPECT_EQ(ClientReads(15), "\x1B[1;36mTORNIQ\xFF\xFF\xB0\r\n"s);
}

class TelnetUtf8CallerTest : public TelnetCallerTest {
 protected:
  TelnetUtf8CallerTest() { charset_ = Charset::kUtf8; }
};

TEST_F(TelnetUtf8CallerTest, ScreenGetsGlyphsKeysComeBackAsCodePage437) {
  ClientReads(15);
  caller_->Show("\x1B[2J\xDB\xFF\r\n"s);
  ClientSends("\xC3\xA9\r\n"s);
  // C3 A9 is one character in UTF-8 and one byte, 82h, in code page 437; the CR LF after it
  // becomes a single 0Dh.
  EXPECT_EQ(CallerKeys(), "\x82\r");
  // FFh is drawn as a no-break space (C2 A0 in UTF-8), so no FFh is left for telnet to double. The
  // clear is followed by a cursor home.
  EXPECT_EQ(ClientReads(15), "\x1B[2J\x1B[H\u2588\u00A0\r\n"s);
}

TEST_F(TelnetCallerTest, KeysDecodedAndNegotiationAnswered) {
  ClientReads(15);
  // DO 1 only accepts our offer and gets no answer; WILL 18h is refused with DONT. The literal is
  // split because \x18 would otherwise take the digits 55 into its escape, and the s suffix fixes
  // the length that keeps the final NUL.
  ClientSends(
      "\xFF\xFD\x01\xFF\xFB\x18"
      "55\r\n5\r\0"s);
  EXPECT_EQ(CallerKeys(), "55\r5\r");
  EXPECT_EQ(ClientReads(3), "\xFF\xFE\x18");
  EXPECT_TRUE(caller_->codec().LocalOn(telnet::kEcho));
}

TEST_F(TelnetCallerTest, BareCrThenLaterLfAreTwoEnters) {
  ClientReads(15);
  ClientSends("1\r");
  EXPECT_EQ(CallerKeys(), "1\r");
  ::usleep(2 * TelnetCaller::kEnterPairMs * 1000);
  // The gap is now at least 100 ms, above the 50 ms of kEnterPairMs, so Keys reports a pause to
  // the codec before decoding. Without that the LF would count as the second half of the earlier
  // CR.
  ClientSends("\n");
  EXPECT_EQ(CallerKeys(), "\r");
  ClientSends("2\r\n");
  EXPECT_EQ(CallerKeys(), "2\r");
}

TEST_F(TelnetCallerTest, ClientClosingPutsThePhoneDown) {
  EXPECT_FALSE(caller_->HungUp());
  ::close(client_);
  client_ = -1;
  CallerKeys();
  EXPECT_TRUE(caller_->HungUp());
  caller_->Show("into nothing");  // no error, no signal
  CallerKeys();
}

// A client that floods and closes: the close is seen at the next look, not
// after the door has worked through the flood, and no more keys come.
TEST_F(TelnetCallerTest, ClientClosingAfterAFloodLeavesAtOnce) {
  const std::string flood(64 * 1024, '5');
  ClientSends(flood);
  ::close(client_);
  client_ = -1;
  std::string keys;
  caller_->Keys(&keys, 20);
  EXPECT_TRUE(caller_->HungUp());
  // Keys tests for the hang-up before it reads, so keys that wait together with a close are
  // dropped unread.
  EXPECT_LT(keys.size(), flood.size());
  const std::size_t had = keys.size();
  CallerKeys();
  // CallerKeys collects into a string of its own, so one more call on the same string shows that
  // nothing is added after the hang-up.
  caller_->Keys(&keys, 20);
  EXPECT_EQ(keys.size(), had);
}

TEST_F(TelnetCallerTest, SecondClientRefused) {
  // WaitForClient closed the listening socket when it took the first client, so nothing answers on
  // port_ any more.
  const int second = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  EXPECT_NE(::connect(second, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(second);
}

TEST_F(TelnetCallerTest, LineDropKeepsTheConnection) {
  caller_->LineDropped();
  caller_->Show("\r\nRING\r\n");
  CallerKeys();
  EXPECT_FALSE(caller_->HungUp());
  // The offers were not read off here, so they come first: 15 bytes, then the 8 of RING with its
  // two line ends.
  const std::string got = ClientReads(15 + 8);
  EXPECT_EQ(got.substr(15), "\r\nRING\r\n");
}

TEST_F(TelnetCallerTest, FinishDeliversTheLastBytesAndCloses) {
  ClientReads(15);
  ClientSends("typed at the end");
  CallerKeys();
  caller_->Show("TORNIQ v10C\r\n");
  caller_->Finish();
  // Asking for more than the 13 bytes sent makes the read go on until the stream ends, so stray
  // bytes after the text would show.
  EXPECT_EQ(ClientReads(100), "TORNIQ v10C\r\n");
  char c;
  EXPECT_EQ(::recv(client_, &c, 1, 0), 0);  // the end of the stream
}

TEST(TelnetListenTest, LoopbackOnlyAndBusyPortRefused) {
  std::string error;
  int port = 0;
  const int fd = ListenTelnet(0, &port, &error);
  ASSERT_GE(fd, 0) << error;
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  EXPECT_EQ(ntohl(addr.sin_addr.s_addr), INADDR_LOOPBACK);
  // SO_REUSEADDR does not let a second socket bind a port that is being listened on. The null
  // pointer is allowed: the port is then not reported.
  EXPECT_EQ(ListenTelnet(port, nullptr, &error), -1);
  // A match at position 0 checks the start only; the system's own error text follows and may vary.
  EXPECT_EQ(error.rfind("cannot listen on 127.0.0.1:" + std::to_string(port), 0), 0u) << error;
  ::close(fd);
}

TEST(TelnetListenTest, NoClientTimesOut) {
  std::string error;
  const int fd = ListenTelnet(0, nullptr, &error);
  ASSERT_GE(fd, 0);
  SteadyClock clock;
  TelnetCaller caller(clock, fd);
  // The timeout leaves the listening socket open; the caller's destructor closes it.
  EXPECT_FALSE(caller.WaitForClient(50, &error));
  EXPECT_EQ(error, "no telnet caller came");
}

}  // namespace
}  // namespace torniq::doordrv
