// The caller played by a telnet client on a loopback port.
//
// doordrv listens on 127.0.0.1 only (ListenTelnet); nothing from another
// machine can reach the port.  The first client that connects is the
// caller; the door starts once it is there (WaitForClient), and the port
// is closed then, so no second client can join.  Everything the
// caller's modem puts on the caller's screen goes to the client as it
// comes: with Charset::kCp437 (the default) code page 437 bytes and ANSI
// sequences unchanged (a BBS caller's terminal draws them); with kUtf8
// drawn for a UTF-8 terminal (charset.h), its typed characters taken back
// to code page 437.  FFh is doubled as telnet asks (telnet.h).  The
// client's keys go through the telnet codec: negotiation is answered,
// commands are stripped, and every Enter reaches the line as one 0Dh.  The
// LF (or NUL) of a CR LF counts as part of the Enter only when it comes
// without a pause (kEnterPairMs): a person's separate keystrokes are further
// apart than the two halves of one line end, however the network splits it.
//
// The connection stays up when the line drops (the door's hang-up before the
// callback): the caller then sees RING and the modem's CONNECT as with any
// other caller.  The client closing the connection puts the phone down for
// good.  Finish closes the connection.
#pragma once

#include <string>

#include "doordrv/callers/charset.h"
#include "doordrv/callers/telnet.h"
#include "doordrv/line/caller.h"
#include "doordrv/line/clock.h"

namespace torniq::doordrv {

// Listens on 127.0.0.1:port (0: any free port).  Returns the descriptor,
// the port actually bound in *bound; -1 with a message on failure.
int ListenTelnet(int port, int* bound, std::string* error);

// What WaitForClient says when its time ran out with no client.
inline constexpr char kNoTelnetCaller[] = "no telnet caller came";

class TelnetCaller : public Caller {
 public:
  static constexpr int64_t kEnterPairMs = 50;

  // listen_fd: from ListenTelnet; the TelnetCaller closes it, as soon as
  // its client is there (a second client is then refused) or at the end.
  TelnetCaller(Clock& clock, int listen_fd, Charset charset = Charset::kCp437)
      : clock_(clock), listen_(listen_fd), charset_(charset) {}
  ~TelnetCaller() override;
  TelnetCaller(const TelnetCaller&) = delete;
  TelnetCaller& operator=(const TelnetCaller&) = delete;

  // Waits up to timeout_ms (negative: for ever) for the client; sends our
  // option offers.  False with a message when none came.
  bool WaitForClient(int timeout_ms, std::string* error);

  void Show(std::string_view bytes) override;
  void Keys(std::string* out, int timeout_ms) override;
  bool HungUp() override { return gone_; }
  void Finish() override;

  const TelnetCodec& codec() const { return codec_; }

 private:
  void Send(std::string_view bytes);
  void Flush();

  Clock& clock_;
  int listen_;
  Charset charset_;
  Utf8Screen screen_;
  Utf8Keys keys_;
  int fd_ = -1;
  bool gone_ = false;
  bool finished_ = false;
  TelnetCodec codec_;
  std::string pending_;  // for the client, not yet sent
  int64_t last_poll_ms_ = -1000;
  int64_t last_input_ms_ = -1000;
};

}  // namespace torniq::doordrv
