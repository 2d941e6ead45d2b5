#include "callback/dialer.h"

#include <array>

#include "callback/phone_number.h"
#include "doorlink/door_link.h"
#include "hostdata/host_files.h"
#include "hostdata/text_helpers.h"
#include "multitask/multitasker.h"
#include "platform/local_console.h"

namespace torniq {

namespace {

struct RateRow {
  std::string_view reply;
  uint8_t code;
};

// The connect speeds the door understands, compared in this order.
constexpr std::array<RateRow, 10> kRateTable{{
    {"1200", 4},
    {"2400", 5},
    {"4800", 6},
    {"9600", 7},
    {"19200", 8},
    {"38400", 9},
    {"7200", 10},
    {"12000", 11},
    {"14400", 12},
    {"16800", 13},
}};

constexpr std::size_t kReplyMax = 255;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kConnectLine = "CONNECT: ";

}  // namespace

std::optional<uint8_t> RateCodeFor(std::string_view connect_reply) {
  for (const RateRow& row : kRateTable) {
    if (row.reply == connect_reply) return row.code;
  }
  return std::nullopt;
}

void Dialer::OpenPort() {
  const HostConfig& host = parts_.host.config();
  uint8_t rate = host.RateLocked() != 0 ? host.LockedRate() : host.ConnectRate();
  parts_.link.DoorOpenPort(host.ComPort(), rate, host.PortSetting(), host.RateLocked());
}

void Dialer::ReadConnectReply() {
  DoorLink& link = parts_.link;
  // The reply starts as one blank; the first 254 characters received stay.
  Bytes reply = " ";
  while (link.DoorKeyReady()) {
    uint8_t c = link.DoorGetKey();
    if (reply.size() < kReplyMax) reply.push_back(static_cast<char>(c));
  }
  connect_reply_ = DigitsOnly(reply);
}

void Dialer::PlaceCallback() {
  DoorLink& link = parts_.link;
  Dos& dos = parts_.dos;
  const DoorConfig& config = parts_.state.config;

  int16_t attempt = 0;
  link.DoorSwitchChange();
  link.DoorPurgeInput();
  parts_.state.CallbackPlaced = true;
  link.HangUpAtExit();
  link.DoorHangUp();

  // The quiet wait polls the clock without releasing idle time; since the
  // clock counts whole seconds it lasts between 9 and 10 seconds.
  int32_t mark = ClockSeconds(dos);
  while (SecondsSince(dos, mark) < kQuietSeconds) {
  }
  OpenPort();

  const Bytes command = config.DialCommand + " " + parts_.state.DialString + Bytes(kLineEnd);
  while (attempt <= kDialAttempts - 1) {
    mark = ClockSeconds(dos);
    link.DoorOutput().Write(command);
    ++parts_.state.DialTries;
    link.DoorPurgeInput();
    // The window runs its full length even after a carrier came, purging
    // the input at every turn.
    while (SecondsSince(dos, mark) <= kWindowSeconds) {
      link.DoorPurgeInput();
      parts_.multitask.IdleWait(1);
      if (link.DoorCarrier()) {
        attempt = 99;
        parts_.state.Answered = true;
      }
    }
    ++attempt;
  }

  ReadConnectReply();
  if (std::optional<uint8_t> code = RateCodeFor(connect_reply_)) {
    parts_.host.config().SetConnectRate(*code);
  }
  link.DoorClosePort();
  OpenPort();
  parts_.console.Line(Bytes(kConnectLine) + connect_reply_);
}

void Dialer::ClosingModemDialogue() {
  DoorLink& link = parts_.link;
  const DoorConfig& config = parts_.state.config;
  link.DoorOutput().Write(config.HangupString1);
  parts_.multitask.IdleWait(10);
  link.DoorOutput().Write(config.HangupString2 + Bytes(kLineEnd));
  parts_.multitask.IdleWait(65);
  link.DoorHangUp();
}

}  // namespace torniq
