// The door driver interface as both ends of the link see it: the driver
// functions (the number in AX), the vector that holds the driver's
// signature, the interrupt that calls it, and the bytes of the socket that
// stands in for the interrupt (docs/driver-link.md):
//
//   'V' vector                          -> 'v' segment offset
//   'I' intno AX BX CX DX BP SI DI DS ES Flags [BX block bytes when AX = 000Fh]
//                                       -> 'i' AX BX CX DX BP SI DI DS ES Flags
//   'W' segment offset value            -> 'w'
//
// Words are little-endian.  The door (doorlink, platform's driver socket),
// the driver (doordrv) and the test drivers take every number of the
// interface from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/types.h"

namespace torniq::wire {

// The driver functions the door calls, by their number in AX.
enum class DriverFunction : uint16_t {
  kOpenPort = 0,
  kClosePort = 1,
  kCarrier = 2,
  kHangUp = 3,
  kKeyWaiting = 4,
  kGetKey = 5,
  kSendChar = 6,
  kPurgeInput = 9,
  kSwitchState = 11,
  kSwitchToggle = 12,
  kSendBlock = 15,
  kDriverInfo = 199,
};

// Every function above, in the order of their numbers.
inline constexpr std::array<DriverFunction, 12> kDriverFunctions = {
    DriverFunction::kOpenPort,     DriverFunction::kClosePort,  DriverFunction::kCarrier,
    DriverFunction::kHangUp,       DriverFunction::kKeyWaiting, DriverFunction::kGetKey,
    DriverFunction::kSendChar,     DriverFunction::kPurgeInput, DriverFunction::kSwitchState,
    DriverFunction::kSwitchToggle, DriverFunction::kSendBlock,  DriverFunction::kDriverInfo,
};

// The number a function is called by (the AX of its request).
constexpr uint16_t Number(DriverFunction f) { return static_cast<uint16_t>(f); }

// The function's name in words ("carrier test", "send block"); "function N"
// for a number the interface does not define.
std::string FunctionName(uint16_t number);

// The interrupt vector that holds the signature while a driver is resident,
// and the interrupt the functions are called through.
inline constexpr uint8_t kDriverVector = 0x79;
inline constexpr uint8_t kDriverInterrupt = 0x7E;
// A driver is present exactly when its vector reads this far address.
// Function 199 answers the offset word in CX as well.
inline constexpr uint16_t kSignatureWord = 0x736C;
inline constexpr FarPtr kSignature{0x0000, kSignatureWord};
// The most bytes one function-15 call sends.
inline constexpr std::size_t kMaxBlock = 255;

// --- the socket's frames ----------------------------------------------------

// The letters that open each request and each reply.
inline constexpr uint8_t kVectorRequest = 'V';
inline constexpr uint8_t kVectorReply = 'v';
inline constexpr uint8_t kInterruptRequest = 'I';
inline constexpr uint8_t kInterruptReply = 'i';
inline constexpr uint8_t kWriteRequest = 'W';
inline constexpr uint8_t kWriteReply = 'w';

// The register frame: AX BX CX DX BP SI DI DS ES Flags, ten words.
inline constexpr std::size_t kRegsBytes = 20;
// Frame lengths without the block of a function-15 request.
inline constexpr std::size_t kVectorRequestBytes = 2;      // 'V' vector
inline constexpr std::size_t kVectorReplyBytes = 5;        // 'v' segment offset
inline constexpr std::size_t kInterruptRequestBytes = 22;  // 'I' intno regs
inline constexpr std::size_t kInterruptReplyBytes = 21;    // 'i' regs
inline constexpr std::size_t kWriteRequestBytes = 6;       // 'W' segment offset value
inline constexpr std::size_t kWriteReplyBytes = 1;         // 'w'

// True when a request with these registers carries a block of BX bytes:
// AX = 000Fh exactly (010Fh does not).
constexpr bool CarriesBlock(const Regs& r) { return r.ax == Number(DriverFunction::kSendBlock); }

inline void PutWord(uint8_t* at, uint16_t w) {
  at[0] = static_cast<uint8_t>(w & 0xFF);
  at[1] = static_cast<uint8_t>(w >> 8);
}

inline uint16_t GetWord(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

// Writes the ten words of r at `at` (kRegsBytes bytes).
void PutRegs(uint8_t* at, const Regs& r);
// Reads the ten words at `at` (kRegsBytes bytes).
Regs GetRegs(const uint8_t* at);

}  // namespace torniq::wire
