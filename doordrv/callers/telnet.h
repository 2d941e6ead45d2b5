// The telnet layer between a caller's telnet client and the door's line.
//
// Pure byte work, no I/O: the owner of the socket feeds what the client sent
// into Decode() and gets the caller's keys and the answers to send back; what
// the door sends goes through Encode() before it reaches the socket.
//
// Options.  We (the server) offer ECHO (the door echoes what the caller
// types), SUPPRESS-GO-AHEAD and BINARY in both directions; the client may
// enable SUPPRESS-GO-AHEAD and BINARY on its side.  Every other option is
// refused (WONT to a DO, DONT to a WILL).  Negotiation follows the rules of
// the telnet option protocol that prevent loops: a request that would not
// change an option's state is not answered, and the answer to one of our own
// requests is not answered again.
//
// Commands (IAC and a verb, option negotiation, subnegotiation SB ... IAC SE)
// never reach the door, however they are split across reads.  IAC IAC is one
// data byte FFh, on the way in and (Encode) on the way out.
//
// Enter.  Clients end a line with CR LF, CR NUL or a bare CR (depending on
// their mode and settings), and a few send a bare LF.  Every one of these is
// handed to the door as exactly one 0Dh: the LF or NUL after a CR is dropped,
// and a LF that does not follow a CR becomes 0Dh.  The door's line editor
// takes every byte other than 0Dh and 08h as a character, so a LF passed on
// would be stored in the phone-number field after the Enter; turning a lone
// LF into the Enter it stands for (rather than dropping it) keeps clients
// that send LF alone usable.  The same holds in binary mode, where a caller
// still types text.  A command between the CR and its LF does not change
// this.  A client in binary mode sends a bare CR for Enter, so a LF that
// comes after a pause is a key of its own: the owner of the socket says so
// with InputPaused(), and that LF is then one more Enter.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace torniq::doordrv {

namespace telnet {
inline constexpr uint8_t kIac = 0xFF;
inline constexpr uint8_t kDont = 0xFE;
inline constexpr uint8_t kDo = 0xFD;
inline constexpr uint8_t kWont = 0xFC;
inline constexpr uint8_t kWill = 0xFB;
inline constexpr uint8_t kSb = 0xFA;
inline constexpr uint8_t kSe = 0xF0;
inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kEcho = 1;
inline constexpr uint8_t kSuppressGoAhead = 3;
}  // namespace telnet

class TelnetCodec {
 public:
  // The offers a server sends as soon as a client connects:
  // WILL ECHO, WILL SUPPRESS-GO-AHEAD, DO SUPPRESS-GO-AHEAD, WILL BINARY,
  // DO BINARY.  Call once, before the first Decode().
  std::string Start();

  // Decodes bytes the client sent.  The caller's keys are appended to
  // `keys`, the negotiation answers (to be sent to the client before
  // anything else) to `reply`.  State carries over to the next call, so a
  // command or a CR LF split across reads is handled as a whole.
  void Decode(std::string_view in, std::string& keys, std::string& reply);

  // The client has sent nothing for a while: a LF or NUL that comes next is
  // not the second half of an earlier CR.
  void InputPaused() { after_cr_ = false; }

  // The bytes to write to the client for `data` from the door: FFh doubled.
  static std::string Encode(std::string_view data);

  // Whether an option is on for our side (we WILL) or the client's (it WILL).
  bool LocalOn(uint8_t option) const { return local_[option].on; }
  bool RemoteOn(uint8_t option) const { return remote_[option].on; }

 private:
  enum class State { kData, kIac, kOption, kSb, kSbIac };
  struct Option {
    bool on = false;
    bool asked = false;  // we sent a request and wait for its answer
  };
  void Key(uint8_t c, std::string& keys);
  void Negotiate(uint8_t verb, uint8_t option, std::string& reply);

  State state_ = State::kData;
  uint8_t verb_ = 0;
  bool after_cr_ = false;
  std::array<Option, 256> local_{};
  std::array<Option, 256> remote_{};
};

}  // namespace torniq::doordrv
