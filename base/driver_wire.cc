/*
 * Names driver functions and moves register sets to and from their twenty-byte frame. PutRegs and
 * GetRegs each spell out the register order, so a change to one list needs the same change in the
 * other, or values land in the wrong registers.
 */
#include "base/driver_wire.h"

namespace torniq::wire {

std::string FunctionName(uint16_t number) {
  // The enum's underlying type is uint16_t, so any number may be cast; one without a case, such as
  // 7, leaves the switch and becomes "function 7".
  switch (static_cast<DriverFunction>(number)) {
    case DriverFunction::kOpenPort:
      return "open port";
    case DriverFunction::kClosePort:
      return "close port";
    case DriverFunction::kCarrier:
      return "carrier test";
    case DriverFunction::kHangUp:
      return "hang up";
    case DriverFunction::kKeyWaiting:
      return "key waiting";
    case DriverFunction::kGetKey:
      return "get key";
    case DriverFunction::kSendChar:
      return "send character";
    case DriverFunction::kPurgeInput:
      return "purge input";
    case DriverFunction::kSwitchState:
      return "switch state";
    case DriverFunction::kSwitchToggle:
      return "switch toggle";
    case DriverFunction::kSendBlock:
      return "send block";
    case DriverFunction::kDriverInfo:
      return "driver info";
  }
  return "function " + std::to_string(number);
}

void PutRegs(uint8_t* at, const Regs& r) {
  const uint16_t words[10] = {r.ax, r.bx, r.cx, r.dx, r.bp, r.si, r.di, r.ds, r.es, r.flags};
  // Word i takes bytes 2i and 2i+1, which puts the flags at 18 and 19.
  for (int i = 0; i < 10; ++i) PutWord(at + 2 * i, words[i]);
}

Regs GetRegs(const uint8_t* at) {
  Regs r;
  uint16_t* words[10] = {&r.ax, &r.bx, &r.cx, &r.dx, &r.bp, &r.si, &r.di, &r.ds, &r.es, &r.flags};
  for (int i = 0; i < 10; ++i) *words[i] = GetWord(at + 2 * i);
  return r;
}

}  // namespace torniq::wire
