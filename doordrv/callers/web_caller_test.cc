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
#include <string>
#include <tuple>
#include <vector>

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
    std::string tmpl = (fs::temp_directory_path() / "torniq-webcaller-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    std::ofstream(root_ / "index.html") << "<p>the page</p>";
    caller_ = std::make_unique<WebCaller>(clock_, root_.string());
    std::string error;
    ASSERT_TRUE(caller_->Listen("127.0.0.1", 0, &port_, &error)) << error;
  }
  void TearDown() override {
    caller_.reset();
    fs::remove_all(root_);
  }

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
  std::string tmpl = (fs::temp_directory_path() / "torniq-webflood-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path root = tmpl;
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
  fs::remove_all(root);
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
