// The browser caller on any bytes from a client on its loopback port:
// requests, upgrades, WebSocket frames, and the connection's end at any
// byte (closed, or reset).  The answers are HTTP responses; the line is
// handed over (101) only to an upgrade naming the listener and the page's
// origin on /line; and once the client has gone, a correct upgrade from
// the page is the caller: nothing the client did blocks the line.
//
// Input: byte 0 picks the end (bit 0: a reset in place of a close; bit 1:
// the second upgrade comes while the first connection is still open) and
// seeds where the writes are split; the rest is what the client sends,
// with every "@P" replaced by the listener's port.
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "doordrv/callers/web_caller.h"
#include "doordrv/line/clock.h"
#include "fuzz/fuzz_rig.h"

using namespace torniq;
using namespace torniq::fuzz;
using torniq::doordrv::ManualClock;
using torniq::doordrv::WebCaller;

namespace {

// The page's folder, made once.
const std::string& PageRoot() {
  static const std::string root = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "torniq-webfuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) Fail("no page folder");
    std::ofstream(tmpl + "/index.html") << "<p>the page</p>";
    return tmpl;
  }();
  return root;
}

int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)
    Fail("cannot connect to the caller");
  pollfd p{fd, POLLOUT, 0};
  poll(&p, 1, 1000);
  return fd;
}

// Serves the caller a little: the network runs only while it is asked for
// keys, on doordrv's one thread.
void Serve(WebCaller& caller, ManualClock& clock, int times = 3) {
  for (int i = 0; i < times; ++i) {
    clock.Advance(10);
    std::string keys;
    caller.Keys(&keys, 0);
  }
}

// Reads what waits on fd; false once it has ended.
bool Drain(int fd, std::string* got) {
  char buf[4096];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      got->append(buf, static_cast<std::size_t>(n));
      continue;
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The status of an answer that begins as an HTTP response, or -1.
int StatusOf(const std::string& answer) {
  // The version is the request's (1.0 or 1.1).
  if (answer.size() < 12 ||
      (answer.compare(0, 9, "HTTP/1.1 ") != 0 && answer.compare(0, 9, "HTTP/1.0 ") != 0))
    return -1;
  for (int i = 9; i < 12; ++i)
    if (!std::isdigit(static_cast<unsigned char>(answer[i]))) return -1;
  return std::stoi(answer.substr(9, 3));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1 || size > 8192) return 0;
  const bool reset = data[0] & 1;
  const bool second_while_open = data[0] & 2;
  ManualClock clock;
  WebCaller caller(clock, PageRoot());
  int port = 0;
  std::string error;
  if (!caller.Listen("127.0.0.1", 0, &port, &error)) Fail(error);
  const std::string p = std::to_string(port);
  std::string sent;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == '@' && i + 1 < size && data[i + 1] == 'P') {
      sent += p;
      ++i;
    } else {
      sent.push_back(static_cast<char>(data[i]));
    }
  }

  // The client's bytes, split at seeded points, served between the parts.
  const int fd = Connect(port);
  Serve(caller, clock);
  std::string answer;
  bool open = true;
  unsigned seed = data[0] | 1u;
  for (std::size_t at = 0; at < sent.size() && open;) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t n = std::min<std::size_t>(sent.size() - at, 1 + (seed >> 16) % 400);
    const ssize_t w = send(fd, sent.data() + at, n, MSG_NOSIGNAL);
    if (w > 0) at += static_cast<std::size_t>(w);
    if (w < 0 && errno != EAGAIN) break;
    Serve(caller, clock);
    open = Drain(fd, &answer);
  }
  Serve(caller, clock);
  open = Drain(fd, &answer) && open;

  const int status = StatusOf(answer);
  FUZZ_CHECK(answer.empty() || status >= 100,
             "an answer that is no HTTP response: " + Shown(answer.substr(0, 40)));
  if (status == 101) {
    const std::string l = Lower(sent);
    FUZZ_CHECK(
        l.find("/line") != std::string::npos && (l.find("127.0.0.1:" + p) != std::string::npos ||
                                                 l.find("localhost:" + p) != std::string::npos),
        "the line was handed to an upgrade of another name or page");
  }

  // The client goes (unless the second upgrade comes while it is there).
  auto go = [&] {
    if (reset) {
      linger l{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    close(fd);
  };
  if (!second_while_open) go();

  // A correct upgrade from the page: the caller, once the client has gone
  // (409 while a caller is there, or a handshake of its own is answered).
  const std::string upgrade = "GET /line HTTP/1.1\r\nHost: 127.0.0.1:" + p +
                              "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                              "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: "
                              "dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: http://127.0.0.1:" +
                              p + "\r\n\r\n";
  const bool first_is_caller = status == 101 && open && second_while_open;
  int second = -1;
  for (int attempt = 0; attempt < 20 && second != 101; ++attempt) {
    const int fd2 = Connect(port);
    send(fd2, upgrade.data(), upgrade.size(), MSG_NOSIGNAL);
    std::string got;
    for (int i = 0; i < 50 && got.find("\r\n") == std::string::npos; ++i) {
      Serve(caller, clock, 1);
      if (!Drain(fd2, &got)) break;
      if (got.empty()) usleep(100);
    }
    close(fd2);
    second = StatusOf(got);
    if (first_is_caller) {
      // 101 only if the first WebSocket ended meanwhile (a frame the
      // caller refused closes it).
      FUZZ_CHECK(second == 409 || second == 101,
                 "a second upgrade while a caller is there got " + std::to_string(second));
      break;
    }
    Serve(caller, clock);
  }
  if (!first_is_caller)
    FUZZ_CHECK(second == 101, "the line stayed blocked after the client went: " +
                                  std::to_string(second) + " after " + std::to_string(status));
  if (second_while_open) go();
  caller.Finish();
  return 0;
}
