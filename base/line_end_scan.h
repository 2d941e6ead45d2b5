// Finding where the lines of a text file stop.  A line ends at 0Dh, at a
// 0Ah that does not follow a 0Dh (one straight after a 0Dh belongs to that
// line end), or at the end-of-file mark 1Ah.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace torniq {

// Bytes that the scans below may read past the end of their range: a
// buffer they scan has this many more bytes after its data.  What stands
// there counts for nothing.
inline constexpr std::size_t kLineEndScanSlack = 65;

inline bool IsLineEndByte(uint8_t c) { return c == 0x0D || c == 0x0A || c == 0x1A; }

// The first byte in [p, end) that is 0Dh, 0Ah or 1Ah, or end.
inline const uint8_t* FindLineEnd(const uint8_t* p, const uint8_t* end) {
  while (p < end && !IsLineEndByte(*p)) ++p;
  return p;
}

// Bit i set when p[i] == c, for the 64 bytes from p: byte by byte, for any
// processor (and to check the faster form against).
inline uint64_t ByteMask64Bytes(const uint8_t* p, uint8_t c) {
  uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) mask |= static_cast<uint64_t>(p[i] == c) << i;
  return mask;
}

// The same, sixteen bytes at a compare where the processor has them.
inline uint64_t ByteMask64(const uint8_t* p, uint8_t c) {
#if defined(__SSE2__)
  uint64_t mask = 0;
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(c));
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const auto bits = static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)));
    mask |= static_cast<uint64_t>(bits) << (16 * k);
  }
  return mask;
#else
  return ByteMask64Bytes(p, c);
#endif
}

// Walks the bytes of [begin, end) that end a line, in order, 64 bytes at a
// time: a line costs one bit search, and no loop over its characters.
// `begin` must be a line's first byte (not the 0Ah of a 0Dh 0Ah), and the
// kLineEndScanSlack bytes after `end` must be readable.
class LineEndScanner {
 public:
  LineEndScanner(const uint8_t* begin, const uint8_t* end) : end_(end) { Load(begin); }

  // The next byte that ends a line, or end when there is none.
  const uint8_t* Next() {
    while (ends_ == 0) {
      if (end_ - block_ <= 64) return end_;
      Load(block_ + 64);
    }
    const uint8_t* at = block_ + std::countr_zero(ends_);
    ends_ &= ends_ - 1;
    return at;
  }

 private:
  void Load(const uint8_t* block) {
    block_ = block;
    const uint64_t cr = ByteMask64(block, 0x0D);
    const uint64_t lf = ByteMask64(block, 0x0A);
    const uint64_t sub = ByteMask64(block, 0x1A);
    ends_ = cr | sub | (lf & ~((cr << 1) | cr_before_));
    cr_before_ = cr >> 63;
    const std::ptrdiff_t left = end_ - block;
    if (left < 64) ends_ &= (uint64_t{1} << left) - 1;
  }

  const uint8_t* end_;
  const uint8_t* block_ = nullptr;
  uint64_t ends_ = 0;
  uint64_t cr_before_ = 0;  // 1 when the byte before the block is a 0Dh
};

}  // namespace torniq

namespace torniq {

// The bytes of a block of 64 that matter to a sifting scan, as bit masks.
struct BlockMasks {
  uint64_t ends;    // 0Dh, 0Ah and 1Ah
  uint64_t ctrl_z;  // 1Ah
  uint64_t first;   // bytes equal to `first`
  uint64_t second;  // bytes equal to `second`
};

// Byte by byte, for any processor (and to check the faster form against).
inline BlockMasks BlockMasks64Bytes(const uint8_t* p, uint8_t first, uint8_t second) {
  BlockMasks m{0, 0, 0, 0};
  for (int i = 0; i < 64; ++i) {
    m.ends |= static_cast<uint64_t>(IsLineEndByte(p[i])) << i;
    m.ctrl_z |= static_cast<uint64_t>(p[i] == 0x1A) << i;
    m.first |= static_cast<uint64_t>(p[i] == first) << i;
    m.second |= static_cast<uint64_t>(p[i] == second) << i;
  }
  return m;
}

inline BlockMasks BlockMasks64(const uint8_t* p, uint8_t first, uint8_t second) {
#if defined(__SSE2__)
  BlockMasks m{0, 0, 0, 0};
  const __m128i cr = _mm_set1_epi8(0x0D);
  const __m128i lf = _mm_set1_epi8(0x0A);
  const __m128i sub = _mm_set1_epi8(0x1A);
  const __m128i f = _mm_set1_epi8(static_cast<char>(first));
  const __m128i s = _mm_set1_epi8(static_cast<char>(second));
  __m128i any_sub = _mm_setzero_si128();
  auto bits = [](__m128i hit, int k) {
    return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(hit))) << (16 * k);
  };
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i z = _mm_cmpeq_epi8(v, sub);
    any_sub = _mm_or_si128(any_sub, z);
    m.ends |= bits(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), z), k);
    m.first |= bits(_mm_cmpeq_epi8(v, f), k);
    m.second |= bits(_mm_cmpeq_epi8(v, s), k);
  }
  if (_mm_movemask_epi8(any_sub) != 0) m.ctrl_z = ByteMask64(p, 0x1A);
  return m;
#else
  return BlockMasks64Bytes(p, first, second);
#endif
}

// The lines that may begin within 64 bytes of a buffer, as bit masks.
struct LineBlock {
  uint64_t candidates;  // lines that begin with `first`, then `second` or a line end
  uint64_t ctrl_z;      // 1Ah bytes
};

// Sifts the 64 bytes from `block`, of which `left` are data (the rest count
// for nothing).  `first` must not be a line-end byte: then a byte equal to
// it begins a line exactly when the byte before it ends one (the last byte
// of a line end, or the first of 0Dh 0Ah, which cannot be followed by
// `first`).  *end_before is 1 when the byte before the block is a line-end
// byte (or the block begins a line), and is set for the next block.  Reads
// 65 bytes.
inline LineBlock ScanLineBlock(const uint8_t* block, std::ptrdiff_t left, uint64_t* end_before,
                               uint8_t first, uint8_t second) {
  const BlockMasks m = BlockMasks64(block, first, second);
  const uint8_t after = block[64];
  const uint64_t ends_next = (m.ends >> 1) | (static_cast<uint64_t>(IsLineEndByte(after)) << 63);
  const uint64_t second_next = (m.second >> 1) | (static_cast<uint64_t>(after == second) << 63);
  const uint64_t starts = (m.ends << 1) | *end_before;
  *end_before = m.ends >> 63;
  uint64_t candidates = starts & m.first & (second_next | ends_next);
  uint64_t ctrl_z = m.ctrl_z;
  if (left < 64) {
    const uint64_t data = (uint64_t{1} << left) - 1;
    candidates &= data;
    ctrl_z &= data;
  }
  return LineBlock{candidates, ctrl_z};
}

}  // namespace torniq
