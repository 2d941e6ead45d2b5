// The web caller against a real HTTP and WebSocket client (Boost.Beast on a
// thread of the test; the caller serves only while it is called, as on
// doordrv's one thread).
#include "doordrv/callers/web_caller.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/test_kit_test.h"
#include "doordrv/callers/beast.h"

namespace torniq::doordrv {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

struct Reply {
  int status = 0;
  std::string type;
  std::string body;
};

class WebCallerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    root_ = dir_.path();
    std::ofstream(root_ / "index.html") << "<p>the page</p>";
    caller_ = std::make_unique<WebCaller>(clock_, root_.string());
    std::string error;
    ASSERT_TRUE(caller_->Listen("127.0.0.1", 0, &port_, &error)) << error;
  }
  void TearDown() override { caller_.reset(); }

  // Runs `client` on a thread while the caller serves (up to 5 s; the
  // caller's Keys returns at once once its WebSocket is gone).
  template <typename F>
  auto WhileServing(F client) {
    auto done = std::async(std::launch::async, client);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end &&
           done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      std::string keys;
      caller_->Keys(&keys, 20);
      keys_ += keys;
    }
    return done.get();
  }

  // A GET of `target`; with an origin, as a WebSocket upgrade from there.
  // The Host header names the listener unless `host` is given.
  Reply Get(const std::string& target, const char* origin = nullptr,
            std::optional<std::string> host = std::nullopt) {
    if (!host) host = host_ + ":" + std::to_string(port_);
    return WhileServing([this, target, origin, host] {
      net::io_context io;
      beast::tcp_stream stream(io);
      stream.connect(tcp::endpoint(net::ip::make_address(host_), port_));
      http::request<http::empty_body> request(http::verb::get, target, 11);
      if (!host->empty()) request.set(http::field::host, *host);
      if (origin) {
        request.set(http::field::connection, "Upgrade");
        request.set(http::field::upgrade, "websocket");
        request.set(http::field::sec_websocket_version, "13");
        request.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
        request.set(http::field::origin, origin);
      }
      http::write(stream, request);
      beast::flat_buffer buffer;
      http::response<http::string_body> response;
      http::read(stream, buffer, response);
      return Reply{static_cast<int>(response.result_int()),
                   std::string(response[http::field::content_type]), response.body()};
    });
  }

  // Opens the line's WebSocket as the page does; 101 with the client in *ws
  // (0: no connection).
  int OpenLine(std::unique_ptr<websocket::stream<tcp::socket>>* ws) {
    const std::string origin = Origin();
    auto client = std::make_unique<websocket::stream<tcp::socket>>(io_);
    int status = WhileServing([&] {
      beast::error_code ec;
      client->next_layer().connect(tcp::endpoint(net::ip::make_address(host_), port_), ec);
      if (ec) return 0;
      client->set_option(websocket::stream_base::decorator(
          [&](websocket::request_type& r) { r.set(http::field::origin, origin); }));
      websocket::response_type response;
      client->handshake(response, host_ + ":" + std::to_string(port_), "/line", ec);
      return static_cast<int>(response.result_int());
    });
    if (status == 101) *ws = std::move(client);
    return status;
  }

  // A connection of its own, served while it connects.
  std::unique_ptr<tcp::socket> Connect() {
    auto socket = std::make_unique<tcp::socket>(io_);
    WhileServing([&] {
      socket->connect(tcp::endpoint(net::ip::make_address(host_), port_));
      return 0;
    });
    return socket;
  }

  // Sends `request` as it stands; with `answer`, reads the answer's status
  // line and returns its code (0: none came).  Then closes the connection,
  // with a reset when `reset`.
  int Raw(tcp::socket& socket, const std::string& request, bool answer, bool reset) {
    return WhileServing([&] {
      beast::error_code ec;
      net::write(socket, net::buffer(request), ec);
      int status = 0;
      if (answer && !ec) {
        std::string line;
        net::read_until(socket, net::dynamic_buffer(line), "\r\n", ec);
        if (!ec && line.rfind("HTTP/1.1 ", 0) == 0) status = std::atoi(line.c_str() + 9);
      }
      if (reset) socket.set_option(net::socket_base::linger(true, 0), ec);
      socket.close(ec);
      return status;
    });
  }
  int Raw(const std::string& request, bool answer, bool reset) {
    return Raw(*Connect(), request, answer, reset);
  }

  // The page's upgrade request, with `headers` in place of the WebSocket's.
  std::string Upgrade(const std::string& headers) const {
    return "GET /line HTTP/1.1\r\nHost: " + host_ + ":" + std::to_string(port_) +
           "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nOrigin: " + Origin() + "\r\n" +
           headers + "\r\n";
  }
  static constexpr const char* kGoodHeaders =
      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

  // A new caller on a port of its own, at `host`.
  void Restart(const std::string& host = "127.0.0.1") {
    caller_.reset();
    caller_ = std::make_unique<WebCaller>(clock_, root_.string());
    host_ = host;
    std::string error;
    ASSERT_TRUE(caller_->Listen(host_, 0, &port_, &error)) << error;
  }

  // The attached caller passes keys both ways and has not hung up.
  void ExpectALiveLine(websocket::stream<tcp::socket>& ws) {
    caller_->Show("ok");
    const std::string drawn = WhileServing([&] {
      ws.write(net::buffer("k"s));
      beast::flat_buffer buffer;
      ws.read(buffer);
      return beast::buffers_to_string(buffer.data());
    });
    EXPECT_EQ(drawn, "ok");
    for (int i = 0; i < 20 && keys_.empty(); ++i) {
      std::string keys;
      caller_->Keys(&keys, 20);
      keys_ += keys;
    }
    EXPECT_EQ(keys_, "k");
    EXPECT_FALSE(caller_->HungUp());
  }

  std::string Origin() const { return "http://" + host_ + ":" + std::to_string(port_); }

  SteadyClock clock_;
  test_kit::TempDir dir_{"torniq-webcaller"};
  fs::path root_;
  std::string host_ = "127.0.0.1";
  int port_ = 0;
  std::unique_ptr<WebCaller> caller_;
  std::string keys_;  // the keys the caller took while serving
  net::io_context io_;
};

TEST_F(WebCallerTest, ServesThePageFilesOnly) {
  struct {
    std::string target;
    int status;
    std::string type;
    std::string body_starts;
  } cases[] = {
      {"/", 200, "text/html; charset=utf-8", "<p>the page</p>"},
      {"/index.html?x=1", 200, "text/html; charset=utf-8", "<p>the page</p>"},
      {"/xterm.js", 404, "text/plain; charset=utf-8",
       "node_modules/@xterm/xterm/lib/xterm.js is missing in "},
      {"/../index.html", 404, "text/plain; charset=utf-8", "not found"},
      {"/node_modules/@xterm/xterm/package.json", 404, "text/plain; charset=utf-8", "not found"},
  };
  for (const auto& c : cases) {
    const Reply r = Get(c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.type, c.type) << c.target;
    EXPECT_EQ(r.body.rfind(c.body_starts, 0), 0u) << c.target << ": " << r.body;
  }
}

// A HEAD request, as a browser or a proxy checks a page: the GET's status
// and headers, and no body.
TEST_F(WebCallerTest, AHeadRequestForThePageIsAnswered) {
  auto [status, type, length, body] = WhileServing([this] {
    net::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port_));
    http::request<http::empty_body> request(http::verb::head, "/", 11);
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.skip(true);  // a reply to HEAD has no body, whatever its length says
    http::read(stream, buffer, parser);
    const auto& response = parser.get();
    return std::tuple(static_cast<int>(response.result_int()),
                      std::string(response[http::field::content_type]),
                      std::string(response[http::field::content_length]), response.body());
  });
  EXPECT_EQ(status, 200);
  EXPECT_EQ(type, "text/html; charset=utf-8");
  EXPECT_EQ(length, "15");  // <p>the page</p>
  EXPECT_EQ(body, "");
}

TEST_F(WebCallerTest, OnlyThisPageMayBeTheCaller) {
  struct {
    std::string target;
    std::string origin;
    int status;
  } cases[] = {
      {"/line", "http://evil.example", 403},
      {"/line", "", 403},
      {"/line", "http://127.0.0.1:1", 403},
      {"/other", Origin(), 404},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Get(c.target, c.origin.c_str()).status, c.status) << c.target << " " << c.origin;
  std::string error;
  EXPECT_FALSE(caller_->WaitForBrowser(50, &error));
  EXPECT_EQ(error, "no browser came");
}

TEST_F(WebCallerTest, TheBrowserIsTheCallersTerminal) {
  std::unique_ptr<websocket::stream<tcp::socket>> ws;
  ASSERT_EQ(OpenLine(&ws), 101);
  std::string error;
  ASSERT_TRUE(caller_->WaitForBrowser(1000, &error)) << error;

  // A second browser cannot join: the port is closed.
  EXPECT_THROW(Get("/"), boost::system::system_error);

  // The door's bytes drawn as UTF-8; typed UTF-8 back as code page 437.
  caller_->Show("\x1B[2J\xDB\xC9"s);
  const std::string drawn = WhileServing([&] {
    ws->write(net::buffer("\xC3\xA9\r"s));
    beast::flat_buffer buffer;
    ws->read(buffer);
    return beast::buffers_to_string(buffer.data());
  });
  EXPECT_EQ(drawn, "\x1B[2J\x1B[H\u2588\u2554");
  for (int i = 0; i < 20 && keys_.size() < 2; ++i) {
    std::string keys;
    caller_->Keys(&keys, 20);
    keys_ += keys;
  }
  EXPECT_EQ(keys_, "\x82\r");
  EXPECT_FALSE(caller_->HungUp());

  // Finish: the last bytes, then the close.
  caller_->Show("TORNIQ v10C\r\n");
  auto read = std::async(std::launch::async, [&] {
    std::string got;
    beast::error_code ec;
    for (;;) {
      beast::flat_buffer buffer;
      ws->read(buffer, ec);
      if (ec) break;
      got += beast::buffers_to_string(buffer.data());
    }
    return got + (ec == websocket::error::closed ? "[closed]" : "[" + ec.message() + "]");
  });
  caller_->Finish();
  EXPECT_EQ(read.get(), "TORNIQ v10C\r\n[closed]");
}

// The page and its line answer only to the names of the listener: a page
// of another name (its DNS pointed at this address) reads nothing.
TEST_F(WebCallerTest, OnlyTheListenersNamesAreAnswered) {
  const std::string port = std::to_string(port_);
  struct {
    std::string host;
    int status;
  } cases[] = {
      {"127.0.0.1:" + port, 200}, {"localhost:" + port, 200},
      {"LocalHost:" + port, 200}, {"evil.example:" + port, 421},
      {"127.0.0.1", 421},         {"127.0.0.1:1", 421},
      {"127.0.0.2:" + port, 421}, {"", 421},
  };
  for (const auto& c : cases) EXPECT_EQ(Get("/", nullptr, c.host).status, c.status) << c.host;
  EXPECT_EQ(Get("/line", Origin().c_str(), "evil.example:" + port).status, 421);
}

// Any loopback address the options take: its page, named by that address,
// is the caller; localhost names 127.0.0.1 only.
TEST_F(WebCallerTest, APageOnAnotherLoopbackAddressIsTheCaller) {
  Restart("127.0.0.2");
  const std::string port = std::to_string(port_);
  EXPECT_EQ(Get("/", nullptr, "localhost:" + port).status, 421);
  EXPECT_EQ(Get("/line", ("http://localhost:" + port).c_str(), "127.0.0.2:" + port).status, 403);
  EXPECT_EQ(Get("/").status, 200);
  std::unique_ptr<websocket::stream<tcp::socket>> ws;
  ASSERT_EQ(OpenLine(&ws), 101);
  std::string error;
  ASSERT_TRUE(caller_->WaitForBrowser(1000, &error)) << error;
  ExpectALiveLine(*ws);
}

// A handshake that fails, or a WebSocket gone before the door starts,
// leaves the line free: the next correct upgrade is the caller.
TEST_F(WebCallerTest, AFailedHandshakeBlocksNobody) {
  struct {
    const char* what;
    std::string headers;
    bool answer;
    bool reset;
    int status;
  } cases[] = {
      {"version 12", "Sec-WebSocket-Version: 12\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n",
       true, false, 426},
      {"no key", "Sec-WebSocket-Version: 13\r\n", true, false, 400},
      {"no version", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n", true, false, 400},
      {"reset before the answer", kGoodHeaders, false, true, 0},
      {"reset after the upgrade", kGoodHeaders, true, true, 101},
      {"closed after the upgrade", kGoodHeaders, true, false, 101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    EXPECT_EQ(Raw(Upgrade(c.headers), c.answer, c.reset), c.status);
    std::unique_ptr<websocket::stream<tcp::socket>> ws;
    const int status = OpenLine(&ws);
    EXPECT_EQ(status, 101);
    std::string error;
    const bool came = caller_->WaitForBrowser(1000, &error);
    EXPECT_TRUE(came) << error;
    if (status != 101 || !came) continue;
    keys_.clear();
    ExpectALiveLine(*ws);
  }
}

// A WebSocket on a connection made before the caller came is refused, and
// the caller goes on as before.
TEST_F(WebCallerTest, ASecondWebSocketIsRefusedWhileACallerIsThere) {
  auto early = Connect();
  std::unique_ptr<websocket::stream<tcp::socket>> ws;
  ASSERT_EQ(OpenLine(&ws), 101);
  EXPECT_EQ(Raw(*early, Upgrade(kGoodHeaders), true, false), 409);
  std::string error;
  ASSERT_TRUE(caller_->WaitForBrowser(1000, &error)) << error;
  ExpectALiveLine(*ws);
}

// A WebSocket frame as a browser sends it: final, masked, under 126 bytes.
std::string MaskedFrame(uint8_t opcode, const std::string& payload) {
  const uint8_t mask[4] = {0x11, 0x22, 0x33, 0x44};
  std::string f;
  f.push_back(static_cast<char>(0x80 | opcode));
  f.push_back(static_cast<char>(0x80 | payload.size()));
  f.append(reinterpret_cast<const char*>(mask), 4);
  for (std::size_t i = 0; i < payload.size(); ++i)
    f.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
  return f;
}

// What a raw connection reads within timeout_ms: the answer's head, then
// the first frame, as "HEAD|hex bytes of the frame" ("" for none).
std::string HeadAndFirstFrame(tcp::socket& socket, int timeout_ms) {
  std::string got;
  pollfd p{socket.native_handle(), POLLIN, 0};
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const std::size_t head_end = got.find("\r\n\r\n");
    if (head_end != std::string::npos && got.size() >= head_end + 4 + 2 &&
        got.size() >= head_end + 4 + 2 + static_cast<uint8_t>(got[head_end + 5]))
      break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[256];
    const ssize_t n = ::read(p.fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  const std::size_t head_end = got.find("\r\n\r\n");
  if (head_end == std::string::npos) return got;
  std::string out = got.substr(0, got.find("\r\n")) + "|";
  static const char kHex[] = "0123456789abcdef";
  for (std::size_t i = head_end + 4; i < got.size(); ++i) {
    out.push_back(kHex[static_cast<uint8_t>(got[i]) >> 4]);
    out.push_back(kHex[static_cast<uint8_t>(got[i]) & 15]);
  }
  return out;
}

// Two pages whose handshakes complete in the same turn of the network: the
// first is the caller, the second is closed as a second caller is (1013,
// try again later) and takes nothing from the first.
TEST_F(WebCallerTest, TwoHandshakesFinishingTogetherLeaveTheFirstTheCaller) {
  // Both connections are taken, then both upgrades arrive before the caller
  // serves again: both are read, and both handshakes end, in one go.
  std::unique_ptr<tcp::socket> pages[2] = {Connect(), Connect()};
  for (auto& page : pages) net::write(*page, net::buffer(Upgrade(kGoodHeaders)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string error;
  ASSERT_TRUE(caller_->WaitForBrowser(2000, &error)) << error;
  caller_->Show("ok");
  const auto got = WhileServing([&] {
    return std::set<std::string>{HeadAndFirstFrame(*pages[0], 2000),
                                 HeadAndFirstFrame(*pages[1], 2000)};
  });
  // The caller's first frame is the door's "ok"; the other's a close, 1013.
  EXPECT_EQ(got, (std::set<std::string>{"HTTP/1.1 101 Switching Protocols|82026f6b",
                                        "HTTP/1.1 101 Switching Protocols|880203f5"}));
  EXPECT_FALSE(caller_->HungUp());
}

// What the page typed is held for the door up to 64 KiB; more, typed
// before the door asks for keys, is let go.
TEST_F(WebCallerTest, KeysWaitingForTheDoorAreBoundedAt64KiB) {
  std::unique_ptr<websocket::stream<tcp::socket>> ws;
  ASSERT_EQ(OpenLine(&ws), 101);
  std::string error;
  ASSERT_TRUE(caller_->WaitForBrowser(1000, &error)) << error;
  ws->text(true);
  // Three messages of 30 KiB, all on their way before the caller serves.
  for (char c : {'a', 'b', 'c'}) ws->write(net::buffer(std::string(30 * 1024, c)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string keys;
  caller_->Keys(&keys, 200);
  EXPECT_EQ(keys.size(), 64u * 1024) << "keys held for the door";
  EXPECT_EQ(keys,
            std::string(30 * 1024, 'a') + std::string(30 * 1024, 'b') + std::string(4 * 1024, 'c'));
}

// A page that reads nothing holds at most 1 MiB of the door's output
// queued (beyond what the sockets hold); the rest is let go and the door
// never waits for the page.
TEST_F(WebCallerTest, OutputQueuedForAPageThatDoesNotReadIsBounded) {
  std::unique_ptr<websocket::stream<tcp::socket>> ws;
  ASSERT_EQ(OpenLine(&ws), 101);
  std::string error;
  ASSERT_TRUE(caller_->WaitForBrowser(1000, &error)) << error;
  constexpr std::size_t kShown = 32u << 20;
  const std::string chunk(64 * 1024, 'x');
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t shown = 0; shown < kShown; shown += chunk.size()) {
    caller_->Show(chunk);
    std::string keys;
    caller_->Keys(&keys, 1);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // Now the page reads all there is, while the caller serves.
  const std::size_t received = WhileServing([&] {
    std::size_t n = 0;
    beast::flat_buffer buffer;
    std::function<void()> read = [&] {
      ws->async_read(buffer, [&](beast::error_code e, std::size_t) {
        n += buffer.size();
        buffer.clear();
        if (!e) read();
      });
    };
    read();
    io_.restart();
    io_.run_for(std::chrono::seconds(3));
    return n;
  });
  EXPECT_GT(received, 0u);
  // The queue's 1 MiB and what a loopback connection's buffers can hold.
  EXPECT_LT(received, std::size_t{16} << 20);
}

// A tab that typed and closed before the door started leaves nothing for
// the browser that comes next.
TEST_F(WebCallerTest, KeysOfAPageGoneBeforeTheDoorStartedAreNotTheNextCallers) {
  // The first page opens the line; its typed "secret" (masked as a browser
  // masks it) and its tab's closing come before the door starts.
  auto early = Connect();
  const std::string answer = WhileServing([&] {
    net::write(*early, net::buffer(Upgrade(kGoodHeaders)));
    std::string head;
    net::read_until(*early, net::dynamic_buffer(head), "\r\n\r\n");
    return head.substr(0, head.find("\r\n"));
  });
  ASSERT_EQ(answer, "HTTP/1.1 101 Switching Protocols");
  net::write(*early, net::buffer(MaskedFrame(0x1, "secret")));
  early->close();
  std::string error;
  EXPECT_FALSE(caller_->WaitForBrowser(500, &error));  // it came and went
  // The next browser is the caller; only its own keys reach the door.
  std::unique_ptr<websocket::stream<tcp::socket>> ws;
  ASSERT_EQ(OpenLine(&ws), 101);
  ASSERT_TRUE(caller_->WaitForBrowser(1000, &error)) << error;
  ExpectALiveLine(*ws);
}

// A page that sends a message of more than 64 KiB is closed (1009, too
// big) and has hung up; what it sent is not kept.
TEST_F(WebCallerTest, AnOversizedMessagePutsThePhoneDown) {
  std::unique_ptr<websocket::stream<tcp::socket>> ws;
  ASSERT_EQ(OpenLine(&ws), 101);
  std::string error;
  ASSERT_TRUE(caller_->WaitForBrowser(1000, &error)) << error;
  ws->text(true);
  const std::string reason = WhileServing([&] {
    beast::error_code ec;
    ws->write(net::buffer(std::string(64 * 1024 + 1, 'x')), ec);
    // Reads until the close, or for 3 s (a page left open).
    beast::flat_buffer buffer;
    std::function<void()> read = [&] {
      ws->async_read(buffer, [&](beast::error_code e, std::size_t) {
        buffer.clear();
        if (!e) read();
      });
    };
    if (!ec) read();
    io_.restart();
    io_.run_for(std::chrono::seconds(3));
    return std::to_string(ws->reason().code);
  });
  EXPECT_EQ(reason, "1009");
  for (int i = 0; i < 50 && !caller_->HungUp(); ++i) {
    std::string keys;
    caller_->Keys(&keys, 20);
    keys_ += keys;
  }
  EXPECT_TRUE(caller_->HungUp());
  EXPECT_EQ(keys_.size(), 0u) << "keys of the oversized message were taken";
}

// The run ends before the door started, and the page has just gone: its
// WebSocket is let go while the caller finishes, and nothing is closed twice.
TEST_F(WebCallerTest, FinishingAfterThePageLeftBeforeTheDoorStarted) {
  std::unique_ptr<websocket::stream<tcp::socket>> ws;
  ASSERT_EQ(OpenLine(&ws), 101);
  beast::error_code ignored;
  ws->next_layer().close(ignored);
  caller_->Finish();
  EXPECT_FALSE(caller_->HungUp());  // it never was the door's caller
}

TEST_F(WebCallerTest, ThePageClosingPutsThePhoneDown) {
  std::unique_ptr<websocket::stream<tcp::socket>> ws;
  ASSERT_EQ(OpenLine(&ws), 101);
  std::string error;
  ASSERT_TRUE(caller_->WaitForBrowser(1000, &error)) << error;
  WhileServing([&] {
    ws->close(websocket::close_code::going_away);
    return 0;
  });
  EXPECT_TRUE(caller_->HungUp());
  caller_->Show("into nothing");  // no error, no signal
  std::string keys;
  caller_->Keys(&keys, 10);
  EXPECT_EQ(keys, "");
}

// The status of a GET of the page on 127.0.0.1:port, or 0 when no answer
// came within timeout_ms.
int PageStatus(int port, int timeout_ms) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
      pollfd p{fd, POLLIN, 0};
      char buf[256];
      while (got.find("\r\n") == std::string::npos && poll(&p, 1, timeout_ms) > 0) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  close(fd);
  return got.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(got.c_str() + 9) : 0;
}

// A doordrv-like child with few descriptors serves the page, and a flood
// of connections is held: while it is held and after it has gone, a
// browser is answered.  With `used_up`, the child's other files take all
// but a handful of its descriptors after it listens, so accepts fail for
// want of one (and the page's file may find none either: any answer will
// do then).
void FloodAChild(bool used_up) {
  const test_kit::TempDir dir("torniq-webflood");
  ASSERT_FALSE(dir.path().empty());
  const fs::path root = dir.path();
  std::ofstream(root / "index.html") << "<p>the page</p>";
  int ports[2];
  ASSERT_EQ(pipe(ports), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ports[0]);
    const rlimit few{40, 40};
    if (setrlimit(RLIMIT_NOFILE, &few) != 0) _exit(2);
    SteadyClock clock;
    WebCaller caller(clock, root.string());
    std::string error;
    int port = 0;
    if (!caller.Listen("127.0.0.1", 0, &port, &error)) _exit(3);
    if (write(ports[1], &port, sizeof port) != sizeof port) _exit(4);
    close(ports[1]);
    if (used_up) {
      std::vector<int> files;
      for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) files.push_back(fd);
      for (int i = 0; i < 4 && !files.empty(); ++i, files.pop_back()) close(files.back());
    }
    caller.WaitForBrowser(60000, &error);
    _exit(0);
  }
  close(ports[1]);
  int port = 0;
  ASSERT_EQ(read(ports[0], &port, sizeof port), ssize_t(sizeof port));
  close(ports[0]);

  std::vector<int> flood;
  for (int i = 0; i < 200; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << i;
    flood.push_back(fd);
  }
  const int held = PageStatus(port, 10000);
  EXPECT_TRUE(held == 200 || (used_up && held != 0)) << "while the flood is held: " << held;
  for (int fd : flood) close(fd);
  const int after = PageStatus(port, 10000);
  EXPECT_TRUE(after == 200 || (used_up && after != 0)) << "after the flood: " << after;

  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the child ended by itself: " << status;
}

TEST(WebCallerFloodTest, ABrowserIsAnsweredDuringAndAfterAFlood) { FloodAChild(false); }

TEST(WebCallerFloodTest, ABrowserIsAnsweredWhenDescriptorsRunOut) {
#ifdef TORNIQ_SANITIZED
  // UBSan tests a vptr's memory through a pipe of its own; with no
  // descriptor left it reports sound objects as bad (a false report).
  GTEST_SKIP() << "the sanitizers' checks need free descriptors; run it in the default build";
#else
  FloodAChild(true);
#endif
}

}  // namespace
}  // namespace torniq::doordrv
