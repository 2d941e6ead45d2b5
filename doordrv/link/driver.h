// The driver functions the door calls through interrupt 7Eh, answered from
// a Line.
//
// Every answer is the request's ten words with the result words set: the
// words a function does not name go back as they came.  Results:
//   0 open port: BX port, CX rate code, DX setting, SI locked flag; opens
//     the line (a failure is reported on the driver's own error stream once,
//     the door is not told: it checks no results)
//   1 close port        2 carrier: BX = 1 while a connection stands, else 0
//   3 hang up           4 key waiting: BX = 1 or 0; holds the answer until
//     a byte arrives, the carrier changes or key_wait_ms pass, so a door
//     polling for a key makes a few calls a second and a key is answered
//     the moment it arrives
//   5 get key: BL (BH = 0); a call without a waiting byte gives BX = 0
//   6 send BL           9 purge input
//   11 switch state: BX = 1 (on) or 0     12 toggle the switch
//   15 send block: the BX bytes that followed the request
//   199 driver info: AX:BX the data area, CX = 736Ch
// Any other function, and any interrupt other than 7Eh, is answered with
// the request unchanged.
//
// The data area is 32 bytes at a fixed far address; 'W' writes inside it are
// kept (the door writes byte 9 before each hang-up), writes outside it are
// ignored.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "base/driver_wire.h"
#include "base/types.h"
#include "doordrv/line/line.h"

namespace torniq::doordrv {

struct DriverOptions {
  int key_wait_ms = 300;
  FarPtr data_area{0x9FC0, 0x0010};
  // Told each time function 4 answers 1 for a byte it has just fetched (the
  // benchmark's key latency: doordrv --key-times).
  std::function<void()> key_answered;
};

class Driver {
 public:
  static constexpr uint8_t kVector = wire::kDriverVector;
  static constexpr uint8_t kInterrupt = wire::kDriverInterrupt;
  static constexpr FarPtr kSignature = wire::kSignature;
  static constexpr std::size_t kDataAreaSize = 32;

  // errors: where the driver reports a line that cannot be opened.
  Driver(Line& line, const DriverOptions& options, std::ostream& errors)
      : line_(line), options_(options), errors_(errors) {}

  // 'V': the driver's signature in its own vector, 0000h:0000h in any other.
  FarPtr ReadVector(uint8_t vector) const;
  // 'I': one interrupt call.  block: the bytes that followed a function-15
  // request (empty for every other function).
  Regs Interrupt(uint8_t number, const Regs& in, std::string_view block);
  // 'W': one byte of memory.
  void WriteByte(FarPtr at, uint8_t value);

  uint8_t DataAreaByte(std::size_t index) const { return data_area_[index]; }
  // How many calls of a function (0-255; 199 counts as itself) were made.
  uint64_t CallCount(uint16_t function) const {
    return function < counts_.size() ? counts_[function] : 0;
  }
  // The calls of the interface's functions, in the order of their numbers:
  // " 0:1 2:40 15:3", a space before each function called.
  std::string CallCounts() const;
  // Every call made, by function in the order of their numbers, in words:
  // "1 open port, 40 carrier test, 3 send block"; "none" before the first.
  std::string CallsInWords() const;

 private:
  bool TakeInput(int timeout_ms);

  Line& line_;
  DriverOptions options_;
  std::ostream& errors_;
  std::array<uint8_t, kDataAreaSize> data_area_{};
  std::array<uint64_t, 256> counts_{};
  // Bytes read from the line and not yet taken by function 5.
  std::string input_;
  std::size_t input_pos_ = 0;
  bool open_error_reported_ = false;
};

}  // namespace torniq::doordrv
