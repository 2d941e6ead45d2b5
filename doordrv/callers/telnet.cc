#include "doordrv/callers/telnet.h"

namespace torniq::doordrv {

namespace {

using namespace telnet;

// What we are willing to do ourselves, and what we let the client do.
bool LocalSupported(uint8_t option) {
  return option == kEcho || option == kSuppressGoAhead || option == kBinary;
}
bool RemoteSupported(uint8_t option) { return option == kSuppressGoAhead || option == kBinary; }

void Send(std::string& out, uint8_t verb, uint8_t option) {
  out.push_back(static_cast<char>(kIac));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(option));
}

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kNul = 0x00;

}  // namespace

std::string TelnetCodec::Start() {
  std::string out;
  for (uint8_t option : {kEcho, kSuppressGoAhead}) {
    local_[option].asked = true;
    Send(out, kWill, option);
  }
  remote_[kSuppressGoAhead].asked = true;
  Send(out, kDo, kSuppressGoAhead);
  local_[kBinary].asked = true;
  Send(out, kWill, kBinary);
  remote_[kBinary].asked = true;
  Send(out, kDo, kBinary);
  return out;
}

void TelnetCodec::Key(uint8_t c, std::string& keys) {
  if (after_cr_) {
    after_cr_ = false;
    if (c == kLf || c == kNul) return;  // the second half of this Enter
  }
  if (c == kCr || c == kLf) {
    keys.push_back(static_cast<char>(kCr));
    after_cr_ = (c == kCr);
    return;
  }
  keys.push_back(static_cast<char>(c));
}

void TelnetCodec::Negotiate(uint8_t verb, uint8_t option, std::string& reply) {
  const bool local = (verb == kDo || verb == kDont);
  Option& o = local ? local_[option] : remote_[option];
  const bool enable = (verb == kDo || verb == kWill);
  const bool supported = local ? LocalSupported(option) : RemoteSupported(option);
  const uint8_t yes = local ? kWill : kDo;
  const uint8_t no = local ? kWont : kDont;

  if (enable) {
    if (!supported) {
      Send(reply, no, option);
      return;
    }
    if (!o.on) {
      o.on = true;
      if (!o.asked) Send(reply, yes, option);
    }
    o.asked = false;
    return;
  }
  // A request to disable, or the refusal of our own offer.
  if (o.on) {
    o.on = false;
    if (!o.asked) Send(reply, no, option);
  }
  o.asked = false;
}

void TelnetCodec::Decode(std::string_view in, std::string& keys, std::string& reply) {
  for (char ch : in) {
    const uint8_t c = static_cast<uint8_t>(ch);
    switch (state_) {
      case State::kData:
        if (c == kIac) {
          state_ = State::kIac;
        } else {
          Key(c, keys);
        }
        break;
      case State::kIac:
        if (c == kIac) {
          Key(c, keys);
          state_ = State::kData;
        } else if (c == kDo || c == kDont || c == kWill || c == kWont) {
          verb_ = c;
          state_ = State::kOption;
        } else if (c == kSb) {
          state_ = State::kSb;
        } else {
          // NOP, data mark, break, interrupt, are-you-there, erase, go-ahead
          // and anything unknown: a two-byte command the door never sees.
          state_ = State::kData;
        }
        break;
      case State::kOption:
        Negotiate(verb_, c, reply);
        state_ = State::kData;
        break;
      case State::kSb:
        if (c == kIac) state_ = State::kSbIac;
        break;
      case State::kSbIac:
        // IAC SE ends the subnegotiation; IAC IAC is an FFh inside it.  Any
        // other IAC pair inside is malformed and is skipped as well.
        state_ = (c == kSe) ? State::kData : State::kSb;
        break;
    }
  }
}

std::string TelnetCodec::Encode(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (char ch : data) {
    out.push_back(ch);
    if (static_cast<uint8_t>(ch) == kIac) out.push_back(ch);
  }
  return out;
}

}  // namespace torniq::doordrv
