#include "base/line_end_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace torniq {
namespace {

// The sixteen-byte compares against the byte-by-byte masks, on blocks full
// of line ends, 1Ah bytes and the two sifted bytes, at every alignment.
TEST(LineEndScanTest, FastMasksAgreeWithTheByteByByteOnes) {
  std::mt19937 random(7);
  const uint8_t alphabet[] = {0x0D, 0x0A, 0x1A, '1', '9', 0x00, 0x8D, 0xFF, ' '};
  std::vector<uint8_t> bytes(64 * 40 + 80);
  for (uint8_t& b : bytes) b = alphabet[random() % sizeof alphabet];
  for (std::size_t at = 0; at + 65 <= bytes.size(); ++at) {
    SCOPED_TRACE(at);
    const uint8_t* p = bytes.data() + at;
    EXPECT_EQ(ByteMask64(p, 0x0D), ByteMask64Bytes(p, 0x0D));
    const BlockMasks fast = BlockMasks64(p, '1', '9');
    const BlockMasks slow = BlockMasks64Bytes(p, '1', '9');
    EXPECT_EQ(fast.ends, slow.ends);
    EXPECT_EQ(fast.ctrl_z, slow.ctrl_z);
    EXPECT_EQ(fast.first, slow.first);
    EXPECT_EQ(fast.second, slow.second);
  }
}

}  // namespace
}  // namespace torniq
