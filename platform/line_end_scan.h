// Finding where a line of a text file stops: the first byte that is a line
// end (0Dh, 0Ah) or the end-of-file mark 1Ah.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace torniq {

// The first byte in [p, end) that is 0Dh, 0Ah or 1Ah, or `end` when there
// is none.  Eight bytes are tested at a time for any byte below 20h (every
// one of the three is such a byte); a control byte that is none of them is
// stepped over and the scan goes on.
inline const uint8_t* FindLineEnd(const uint8_t* p, const uint8_t* end) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  while (p < end) {
    if constexpr (std::endian::native == std::endian::little) {
      if (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        // A high bit set for each byte below 20h; the lowest one is exact.
        uint64_t below = (word - kOnes * 0x20) & ~word & kHighBits;
        if (below == 0) {
          p += 8;
          continue;
        }
        p += std::countr_zero(below) / 8;
      }
    }
    const uint8_t c = *p;
    if (c == 0x0D || c == 0x0A || c == 0x1A) return p;
    ++p;
  }
  return end;
}

}  // namespace torniq
