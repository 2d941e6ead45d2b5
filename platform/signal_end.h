// Ends from outside: a signal (SIGHUP, SIGTERM, SIGINT) asks the door to
// stop, and the door ends through its exit-handler chain at the next safe
// point.
//
// SignalEndDos wraps the Dos the door runs on.  Once a signal has been
// caught (EndRequest), the next call of the driver link (GetVector,
// CallInterrupt, WriteFarByte), of the clock (GetTime) or of a lock request
// (LockRegion with mode 0) does not happen: the program ends there with
// Halt(128 + the signal's number), the shell's convention for "ended by a
// signal" (129 SIGHUP, 130 SIGINT, 143 SIGTERM).  The exit chain then runs as
// on every end: the port is closed (DoorLinkExit, whose driver call goes
// through, as every later call does: the wrapper ends the program only once),
// the lock on USER.SL2 is released and the file closed.
//
// Why these points: every wait of the door passes one of them often (a key
// wait calls the driver on every pass, the dial windows purge and test the
// carrier, the ten-second pause reads the clock, the lock retries of the
// record update ask for the lock), so a signal takes effect within one pass.
// File reads, writes and unlocks are never stopped, so a record write that
// has begun completes, and a record is the old one or the new one.
//
// This is an end the door did not choose, so it does not go through EndDoor
// (no version line, no closing modem dialogue).  Once the callback has been
// placed the door's own dialling may have left the modem off hook, so the
// exit handler of the driver link hangs up (DoorHangUp) before it closes the
// port; before that the driver that sent the signal owns the line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "platform/dos_wrapper.h"

namespace torniq {

// Where a request to end shows: the number of the first signal caught, 0
// while there is none.
class EndRequest {
 public:
  virtual ~EndRequest() = default;
  virtual int Signal() const = 0;
};

inline constexpr int kSignalExitBase = 128;

class SignalEndDos : public DosWrapper {
 public:
  SignalEndDos(Dos& inner, const EndRequest& request) : DosWrapper(inner), request_(request) {}

  DosTime GetTime() override {
    Check();
    return DosWrapper::GetTime();
  }
  FarPtr GetVector(uint8_t vector) override {
    Check();
    return DosWrapper::GetVector(vector);
  }
  bool CallInterrupt(uint8_t intno, Regs& regs, std::span<const uint8_t> block) override {
    Check();
    return DosWrapper::CallInterrupt(intno, regs, block);
  }
  bool WriteFarByte(FarPtr at, uint8_t value) override {
    Check();
    return DosWrapper::WriteFarByte(at, value);
  }
  uint16_t LockRegion(uint16_t handle, uint8_t mode, uint32_t offset, uint32_t length) override {
    if (mode == 0) Check();
    return DosWrapper::LockRegion(handle, mode, offset, length);
  }

  // The signal that ended the run, 0 when none did.
  int EndedBy() const { return ended_by_; }

 private:
  // Ends the program on the first check after a signal; never again after.
  void Check();

  const EndRequest& request_;
  int ended_by_ = 0;
};

}  // namespace torniq
