#include "doorlink/door_link.h"

namespace torniq {

namespace {

using enum wire::DriverFunction;
using wire::kDriverInterrupt;

// Widens a byte with its sign, as the driver expects the rate code and the
// rate-locked flag.
uint16_t SignExtend(uint8_t b) {
  return static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(b)));
}
}  // namespace

// --- text devices -----------------------------------------------------------

void TextDevice::Open(State mode) {
  state_ = mode;  // the mode chooses the transfer routine
  buffer_full_ = false;
}

void TextDevice::Transfer() {
  if (state_ == State::kInput) {
    buffer_ = link_.DoorGetKey();
    buffer_full_ = true;
  } else if (buffer_full_) {
    link_.DoorSendChar(buffer_);
    buffer_full_ = false;
  }
}

void TextDevice::Write(std::string_view text) {
  for (char c : text) {
    buffer_ = static_cast<uint8_t>(c);
    buffer_full_ = true;
    Transfer();  // the buffer holds one character: each leaves at once
  }
}

uint8_t TextDevice::ReadChar() {
  Transfer();
  buffer_full_ = false;
  return buffer_;
}

// --- the driver link ---------------------------------------------------------

void DoorLink::DoorLinkInit() {
  driver_present_ = dos_.GetVector(wire::kDriverVector) == wire::kSignature;
  data_area_ = DoorDriverInfo();
  open_port_ = 0;
  output_.Close();
  input_.Close();
  input_.Open(TextDevice::State::kInput);
  output_.Open(TextDevice::State::kOutput);
  exits_.Install([this] { DoorLinkExit(); });
}

void DoorLink::LinkLost() {
  broken_ = true;
  // On a line of its own: the link may break in the middle of a shown line.
  console_.LineEnd();
  console_.Line("Lost the link to the door driver: ending the door.");
  Halt(kLinkLostExit);
}

void DoorLink::CallImage() {
  if (broken_) return;  // only the exit handler gets here, after the end
  Regs regs = image_;
  if (!dos_.CallInterrupt(kDriverInterrupt, regs, {})) LinkLost();
  image_ = regs;
}

void DoorLink::DoorOpenPort(uint8_t port, uint8_t rate, uint16_t setting, uint8_t locked) {
  if (!driver_present_) {
    open_port_ = 0;
    return;
  }
  open_port_ = port;
  if (port == 0) return;
  image_.ax = wire::Number(kOpenPort);
  image_.bx = port;
  image_.cx = SignExtend(rate);
  image_.dx = setting;
  image_.si = SignExtend(locked);
  CallImage();
}

void DoorLink::DoorClosePort() {
  if (open_port_ != 0) {
    image_.ax = wire::Number(kClosePort);
    CallImage();
  }
  open_port_ = 0;
}

bool DoorLink::DoorCarrier() {
  if (!driver_present_) return true;
  image_.ax = wire::Number(kCarrier);
  CallImage();
  return image_.bx == 1;
}

void DoorLink::DoorHangUp() {
  if (!driver_present_) return;
  if (!data_area_.IsNull() && !broken_) {
    FarPtr byte9{data_area_.seg, static_cast<uint16_t>(data_area_.off + 9)};
    if (!dos_.WriteFarByte(byte9, 0)) LinkLost();
  }
  image_.ax = wire::Number(kHangUp);
  CallImage();
}

bool DoorLink::DoorKeyReady() {
  if (!driver_present_) return false;
  image_.ax = wire::Number(kKeyWaiting);
  CallImage();
  return image_.bx == 1;
}

uint8_t DoorLink::DoorGetKey() {
  if (!driver_present_) return 0;  // never asked: no key is ever ready
  image_.ax = wire::Number(kGetKey);
  CallImage();
  return static_cast<uint8_t>(image_.bx & 0xFF);
}

void DoorLink::DoorSendChar(uint8_t c) {
  if (!driver_present_) return;
  image_.ax = wire::Number(kSendChar);
  image_.bx = c;
  CallImage();
}

void DoorLink::DoorPurgeInput() {
  if (!driver_present_) return;
  image_.ax = wire::Number(kPurgeInput);
  CallImage();
}

bool DoorLink::DoorSwitchState() {
  if (!driver_present_) return true;
  image_.ax = wire::Number(kSwitchState);
  CallImage();
  return image_.bx == 1;
}

void DoorLink::DoorSwitchChange() {
  if (!driver_present_) return;
  image_.ax = wire::Number(kSwitchToggle);
  CallImage();
}

void DoorLink::DoorSendBlock(std::span<const uint8_t> bytes) {
  if (!driver_present_ || broken_) return;
  if (bytes.size() > wire::kMaxBlock) bytes = bytes.first(wire::kMaxBlock);
  // The door's live registers, not the image; the answer is not kept.
  Regs live;
  live.ax = wire::Number(kSendBlock);
  live.bx = static_cast<uint16_t>(bytes.size());
  live.cx = kBlockAddress.seg;
  live.dx = kBlockAddress.off;
  if (!dos_.CallInterrupt(kDriverInterrupt, live, bytes)) LinkLost();
}

FarPtr DoorLink::DoorDriverInfo() {
  if (!driver_present_) return FarPtr{};
  image_.ax = wire::Number(kDriverInfo);
  image_.cx = 0;
  CallImage();
  if (broken_ || image_.cx != wire::kSignatureWord) return FarPtr{};
  return FarPtr{image_.ax, image_.bx};
}

void DoorLink::DoorLinkExit() {
  // EndDoor has hung up and closed the port already; any other end after
  // the callback was placed must not leave the modem off hook.
  if (open_port_ != 0 && hang_up_at_exit_) DoorHangUp();
  DoorClosePort();
}

}  // namespace torniq
