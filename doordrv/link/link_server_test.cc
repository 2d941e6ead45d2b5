#include "doordrv/link/link_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "doordrv/line/line_fake.h"

namespace torniq::doordrv {
namespace {

// The door's side of the link, written from the protocol's byte layout.
class LinkServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    door_ = fds[0];
    server_ = std::thread([this, fd = fds[1]] {
      result_ = ServeConnection(fd, driver_, line_, 20);
      close(fd);
    });
  }
  void TearDown() override {
    if (door_ >= 0) close(door_);
    server_.join();
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(door_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string Receive(std::size_t n) {
    std::string got(n, '\0');
    std::size_t have = 0;
    while (have < n) {
      ssize_t r = read(door_, got.data() + have, n - have);
      if (r <= 0) break;
      have += static_cast<std::size_t>(r);
    }
    got.resize(have);
    return got;
  }
  void Finish() {
    close(door_);
    door_ = -1;
    server_.join();
    server_ = std::thread([] {});
  }

  FakeLine line_;
  std::ostringstream errors_;
  Driver driver_{line_, DriverOptions{}, errors_};
  ServeResult result_;
  int door_ = -1;
  std::thread server_;
};

std::string S(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST_F(LinkServerTest, VectorInterruptAndWriteFramesGetTheirAnswers) {
  Send(S({'V', 0x79}));
  EXPECT_EQ(Receive(5), S({'v', 0x00, 0x00, 0x6C, 0x73}));
  // Function 2 with BX = 0 and other words set; the answer sets BX = 1.
  Send(S({'I', 0x7E, 2, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0}));
  EXPECT_EQ(Receive(21), S({'i', 2, 0, 1, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0}));
  Send(S({'W', 0xC0, 0x9F, 0x19, 0x00, 0x5A}));
  EXPECT_EQ(Receive(1), "w");
  EXPECT_EQ(driver_.DataAreaByte(9), 0x5A);
  Finish();
  EXPECT_EQ(result_.error, "");
  EXPECT_EQ(result_.requests, 3u);
}

TEST_F(LinkServerTest, BlockBytesFollowTheWordsEvenWhenSplitAcrossWrites) {
  std::string frame =
      S({'I', 0x7E, 0x0F, 0, 5, 0, 0, 0x50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) + "HELLO";
  Send(frame.substr(0, 7));
  Send(frame.substr(7, 17));
  Send(frame.substr(24));
  EXPECT_EQ(Receive(21).substr(0, 5), S({'i', 0x0F, 0, 5, 0}));
  EXPECT_EQ(line_.written, "HELLO");
  Finish();
  EXPECT_EQ(result_.error, "");
}

TEST_F(LinkServerTest, QuietDoorLetsTheLineIdle) {
  std::this_thread::sleep_for(std::chrono::milliseconds(90));
  Finish();
  EXPECT_GE(line_.idles, 2);
}

// A line whose waits are set, its driver, and a connected pair of sockets:
// door, the door's end, and served, the driver's.
struct LinkRig {
  explicit LinkRig(int idle_wait_ms) {
    line.idle_wait_ms = idle_wait_ms;
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    door = fds[0];
    served = fds[1];
  }
  ~LinkRig() {
    if (door >= 0) close(door);
    close(served);
  }
  FakeLine line;
  std::ostringstream errors;
  Driver driver{line, DriverOptions{}, errors};
  int door = -1, served = -1;
};

// The wait for the door follows what the line says of its own work: a line
// with nothing timed is never woken while the door is quiet; one that always
// has work at once is idled again and again while the door is silent (a
// millisecond apart), and still leaves the door's requests answered.
TEST(LinkServerWaitTest, TheLineIsIdledOnlyWhenItSaysItHasWork) {
  struct Case {
    int idle_wait_ms;
    int min_idles, max_idles;  // in the door's 60 ms of silence
  };
  // Polled once and then never again, a line with work at once would be
  // idled once: three or more is the line polled again (a loaded machine
  // may give the server thread few turns).
  for (const Case& c : {Case{-1, 0, 0}, Case{0, 3, 1000}}) {
    SCOPED_TRACE(c.idle_wait_ms);
    LinkRig rig(c.idle_wait_ms);
    ServeResult result;
    std::thread server([&] { result = ServeConnection(rig.served, rig.driver, rig.line, 20); });
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const int idles_in_silence = rig.line.idles;
    const std::string vector = S({'V', 0x79});
    ASSERT_EQ(write(rig.door, vector.data(), vector.size()), 2);
    char reply[5] = {};
    std::size_t have = 0;
    while (have < sizeof reply) {
      ssize_t r = read(rig.door, reply + have, sizeof reply - have);
      if (r <= 0) break;
      have += static_cast<std::size_t>(r);
    }
    close(rig.door);
    rig.door = -1;
    server.join();
    EXPECT_EQ(std::string(reply, have), S({'v', 0x00, 0x00, 0x6C, 0x73}));
    EXPECT_EQ(result.error, "");
    EXPECT_GE(idles_in_silence, c.min_idles);
    EXPECT_LE(idles_in_silence, c.max_idles);
  }
}

// A door whose link stays open (held by a process the door left behind),
// quiet or still asking, holds the serve no longer than the watch allows,
// whatever the line says of its own waits.
TEST(LinkServerWaitTest, TheWatchEndsAServeTheDoorNoLongerHolds) {
  struct Case {
    int idle_wait_ms;
    bool asking;  // the link's far end sends requests all along
  };
  for (const Case& c : {Case{-1, false}, Case{0, false}, Case{Line::kIdleBound, false},
                        Case{5000, false}, Case{-1, true}}) {
    SCOPED_TRACE(testing::Message() << c.idle_wait_ms << (c.asking ? " asking" : " quiet"));
    LinkRig rig(c.idle_wait_ms);
    std::atomic<bool> door_gone{false}, served{false};
    std::atomic<int> looks{0};
    const ServeWatch watch{30, [&] {
                             ++looks;
                             return !door_gone.load();
                           }};
    ServeResult result;
    std::thread server([&] {
      result = ServeConnection(rig.served, rig.driver, rig.line, 20, &watch);
      served = true;
    });
    std::thread asker([&] {
      const std::string vector = S({'V', 0x79});
      char reply[5];
      while (c.asking && !served && write(rig.door, vector.data(), 2) == 2 &&
             read(rig.door, reply, sizeof reply) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_GE(looks.load(), 2);  // a look every 30 ms, give or take a wait
    door_gone = true;
    const auto gone_at = std::chrono::steady_clock::now();
    server.join();
    EXPECT_LT(std::chrono::steady_clock::now() - gone_at, std::chrono::milliseconds(500));
    EXPECT_EQ(result.error, "");
    shutdown(rig.served, SHUT_RDWR);
    asker.join();
  }
}

TEST_F(LinkServerTest, UnknownRequestByteEndsTheConnection) {
  Send("X");
  EXPECT_EQ(Receive(1), "");  // closed without an answer
  Finish();
  EXPECT_EQ(result_.error, "unknown request byte 88");
}

TEST_F(LinkServerTest, DoorGoingAwayInsideARequestIsReported) {
  Send(S({'I', 0x7E, 2, 0}));
  Finish();
  EXPECT_EQ(result_.error, "the door closed the link inside a request");
}

TEST_F(LinkServerTest, ABatchInOneWriteIsAnsweredInOrder) {
  // Two sends, a byte write and a carrier test written together, as the door
  // writes what it held with the request it waits for; then one more send
  // and a byte no request begins with.
  const std::string send_a =
      S({'I', 0x7E, 6, 0, 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const std::string send_b =
      S({'I', 0x7E, 6, 0, 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const std::string carrier =
      S({'I', 0x7E, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  line_.carrier = true;
  Send(send_a + send_b + S({'W', 0xC0, 0x9F, 0x19, 0x00, 0x00}) + carrier);
  // Appended piece by piece: g++ 12 at -O3 warns falsely of an overlap in
  // a chain of "i" + substr(...).
  std::string answers = "i";
  answers.append(send_a, 2);
  answers += 'i';
  answers.append(send_b, 2);
  answers += 'w';
  answers += S({'i', 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(Receive(21 + 21 + 1 + 21), answers);
  Send(S({'I', 0x7E, 6, 0, 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) + "X");
  EXPECT_EQ(Receive(22).substr(0, 6), S({'i', 6, 0, 'c', 0, 0}));  // answered, then closed
  EXPECT_EQ(line_.written, "abc");
  Finish();
  EXPECT_EQ(result_.error, "unknown request byte 88");
}

}  // namespace
}  // namespace torniq::doordrv
