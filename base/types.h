// Plain types shared by the platform seams and the door's logic.
#pragma once

#include <cstdint>
#include <string>

namespace torniq {

// A byte string in code page 437.  The door's short strings (at most 255
// bytes, or a smaller maximum per field) are held in std::string; Cut()
// applies a field's maximum the way assignment to a short string does.
using Bytes = std::string;

inline Bytes Cut(Bytes s, std::size_t max) {
  if (s.size() > max) s.resize(max);
  return s;
}

// The register image of a software-interrupt call, in the order the driver
// link sends it: AX BX CX DX BP SI DI DS ES Flags.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, ds = 0, es = 0, flags = 0;
  // The byte halves of a word: the casts keep exactly the byte asked for.
  uint8_t al() const { return static_cast<uint8_t>(ax & 0xFF); }
  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t bl() const { return static_cast<uint8_t>(bx & 0xFF); }
  uint8_t dl() const { return static_cast<uint8_t>(dx & 0xFF); }
  bool operator==(const Regs&) const = default;
};

// A real-mode far address.
struct FarPtr {
  uint16_t seg = 0, off = 0;
  bool IsNull() const { return seg == 0 && off == 0; }
  bool operator==(const FarPtr&) const = default;
};

struct DosVersion {
  uint8_t major = 0, minor = 0;  // minor in hundredths: DOS 3.30 is {3, 30}
};

struct DosDate {
  uint16_t year = 0;  // full year, 1980-2099
  uint8_t month = 0;  // 1-12
  uint8_t day = 0;    // 1-31
  bool operator==(const DosDate&) const = default;
};

struct DosTime {
  uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
  bool operator==(const DosTime&) const = default;
};

// DOS error codes and the run-time's I/O error numbers the door uses.
namespace dos_error {
inline constexpr uint16_t kInvalidFunction = 1;
inline constexpr uint16_t kFileNotFound = 2;
inline constexpr uint16_t kPathNotFound = 3;
inline constexpr uint16_t kTooManyOpenFiles = 4;
inline constexpr uint16_t kAccessDenied = 5;
inline constexpr uint16_t kInvalidHandle = 6;
inline constexpr uint16_t kLockViolation = 33;
inline constexpr uint16_t kSharingBufferExceeded = 36;
inline constexpr uint16_t kDiskReadError = 100;   // a read returned fewer bytes than asked
inline constexpr uint16_t kDiskWriteError = 101;  // a write wrote fewer bytes than asked
inline constexpr uint16_t kFileNotOpen = 103;
inline constexpr uint16_t kInvalidNumericFormat = 106;
}  // namespace dos_error

}  // namespace torniq
