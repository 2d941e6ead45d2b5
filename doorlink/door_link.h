// The link to the host's resident door driver: detection, one operation per
// driver function, the two text devices, and the exit handler that releases
// the port.
//
// Every call except function 15 goes through one register image
// (DoorRegisters): the call loads AX..ES from it, raises interrupt 7Eh and
// stores all ten words of the answer back, the flags last; a word a function
// does not set keeps what the previous call left in it.  Without a driver no
// interrupt is raised and each operation gives its fixed fallback.  When the
// link breaks during a run (the driver exited, a request or its reply
// failed), one line goes to the local console and the program ends at once
// (Halt with kLinkLostExit) through the exit chain: without its driver the
// run cannot go on, and a dial window must not be waited out against a dead
// link.  Every later call of the link is skipped, so the exit handler makes
// no driver call.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/driver_wire.h"
#include "base/types.h"
#include "platform/dos.h"
#include "platform/local_console.h"
#include "platform/program_end.h"

namespace torniq {

class DoorLink;

// A text device with no file behind it: each character written is handed to
// the driver at once (DoorSendChar); a character read is one DoorGetKey.
class TextDevice {
 public:
  enum class State { kClosed, kInput, kOutput };
  explicit TextDevice(DoorLink& link) : link_(link) {}
  void Open(State mode);
  void Close() { state_ = State::kClosed; }
  // Writes text; every character goes out through DoorSendChar as written.
  void Write(std::string_view text);
  uint8_t ReadChar();
  State state() const { return state_; }

 private:
  void Transfer();
  DoorLink& link_;
  State state_ = State::kClosed;
  uint8_t buffer_ = 0;
  bool buffer_full_ = false;
};

class DoorLink {
 public:
  // The far address the door gives for function 15's bytes.
  static constexpr FarPtr kBlockAddress{0x5000, 0x0000};
  // The exit code of a run ended by a broken link: like a host file that
  // cannot be read or written, a service the run needs has failed.
  static constexpr int kLinkLostExit = 2;

  DoorLink(Dos& dos, LocalConsole& console, ExitChain& exits)
      : dos_(dos), console_(console), exits_(exits), output_(*this), input_(*this) {}

  void DoorLinkInit();
  void DoorOpenPort(uint8_t port, uint8_t rate, uint16_t setting, uint8_t locked);
  void DoorClosePort();
  bool DoorCarrier();
  void DoorHangUp();
  bool DoorKeyReady();
  uint8_t DoorGetKey();
  void DoorSendChar(uint8_t c);
  void DoorPurgeInput();
  bool DoorSwitchState();
  void DoorSwitchChange();
  // Function 15: up to 255 bytes in one call, with the door's live registers.
  void DoorSendBlock(std::span<const uint8_t> bytes);
  FarPtr DoorDriverInfo();
  // The exit handler: on an end that did not close the port (a signal, a
  // fatal error, a broken link), hangs up first when the line may be off
  // hook (see HangUpAtExit), then closes the port.
  void DoorLinkExit();
  // From now on the exit handler hangs up before it closes a port still
  // open: the callback has been placed, so the modem may be off hook.
  void HangUpAtExit() { hang_up_at_exit_ = true; }

  TextDevice& DoorOutput() { return output_; }
  TextDevice& DoorInput() { return input_; }

  bool DriverPresent() const { return driver_present_; }
  FarPtr DriverDataArea() const { return data_area_; }
  uint16_t OpenPortNumber() const { return open_port_; }
  const Regs& DoorRegisters() const { return image_; }
  bool LinkBroken() const { return broken_; }

 private:
  // Raises interrupt 7Eh through the register image.
  void CallImage();
  // Reports the broken link once and ends the program.
  [[noreturn]] void LinkLost();

  Dos& dos_;
  LocalConsole& console_;
  ExitChain& exits_;
  bool driver_present_ = false;
  FarPtr data_area_{};
  Regs image_{};
  uint16_t open_port_ = 0;
  bool broken_ = false;
  bool hang_up_at_exit_ = false;
  TextDevice output_;
  TextDevice input_;
};

}  // namespace torniq
