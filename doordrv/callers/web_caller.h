// The caller played by a browser: doordrv serves one page, a terminal of
// 80x25 cells, and the page's WebSocket (web_page.h: kLineTarget) is the
// caller's terminal on the simulated line.
//
// As with the telnet caller: doordrv listens on a loopback address only
// (the options refuse any other), the first browser whose page's WebSocket
// completes its handshake is the caller, the door starts once it is there
// (WaitForBrowser), and the port is closed then, so no second browser can
// join.  A handshake that fails (a wrong version, a missing key, a reset)
// ends only its own connection, and a caller whose WebSocket closes before
// the door starts frees the line for the next.  A second WebSocket while a
// caller is there is refused (409) and the caller goes on untouched.  A
// WebSocket whose Origin is not this page is refused: another site open in
// the same browser must not be able to play the caller.  Only a Host that
// names the listener (its address, or localhost for 127.0.0.1, with its
// port) is answered at all (421 otherwise), so a page whose own DNS points
// at the loopback address reads nothing.  At most 64 connections (half the
// descriptor limit) are held before the caller comes; a failed accept
// pauses and listening goes on.
//
// The door's bytes reach the page drawn for a UTF-8 terminal (charset.h:
// code page 437 glyphs, a home after every clear screen) as binary
// messages; the page sends typed keys as UTF-8 text, taken back to code
// page 437 here.  The page closing its WebSocket puts the phone down for
// good.  Finish sends what is left and closes the WebSocket.
//
// Everything runs on doordrv's one thread: the network is served while the
// line asks for keys (Keys) and while waiting for the browser.
#pragma once

#include <memory>
#include <string>

#include "doordrv/callers/charset.h"
#include "doordrv/line/caller.h"
#include "doordrv/line/clock.h"

namespace torniq::doordrv {

// What WaitForBrowser says when its time ran out with no browser.
inline constexpr char kNoBrowser[] = "no browser came";

class WebCaller : public Caller {
 public:
  // root: the page's folder (web_page.h).  keep_free: descriptors the
  // program needs once the caller is there (for the door's link and the
  // like), left out of what the connections before the caller may take.
  WebCaller(Clock& clock, std::string root, int keep_free = 0);
  ~WebCaller() override;
  WebCaller(const WebCaller&) = delete;
  WebCaller& operator=(const WebCaller&) = delete;

  // Listens on host:port (0: any free port; the port bound in *bound).
  // False with a message when the address cannot be had.
  bool Listen(const std::string& host, int port, int* bound, std::string* error);

  // Serves the page until a browser's WebSocket is there, up to timeout_ms
  // (negative: for ever).  False with a message when none came.
  bool WaitForBrowser(int timeout_ms, std::string* error);

  void Show(std::string_view bytes) override;
  void Keys(std::string* out, int timeout_ms) override;
  bool HungUp() override;
  void Finish() override;

 private:
  class Server;

  Clock& clock_;
  std::unique_ptr<Server> server_;
  Utf8Screen screen_;
  Utf8Keys keys_;
  std::string pending_;  // for the page, not yet sent
  int64_t last_poll_ms_ = -1000;
  bool finished_ = false;
};

}  // namespace torniq::doordrv
