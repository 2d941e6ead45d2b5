#include "nodetool/node_files.h"

#include <gtest/gtest.h>

namespace torniq::nodetool {
namespace {

TEST(HashPasswordTest, HostHashByHand) {
  struct {
    const char* text;
    std::array<uint8_t, 3> hash;
  } cases[] = {
      {"", {0, 0, 0}},
      // S 53h stays odd; +E 45h = 98h even, next byte; C 43h, +R = 95h odd;
      // +E = DAh even, next; T 54h even, back to the first.
      {"SECRET", {0x98, 0xDA, 0x54}},
      {"A", {0x41, 0, 0}},  // an odd sum stays in the first byte
      // A: h1 = 41h (odd, stays); A: h1 = 82h (even, on to h2); A: h2 = 41h.
      {"AAA", {0x82, 0x41, 0}},
      // Even sums all the way: each byte takes one B (42h), then round again.
      {"BBBB", {0x84, 0x42, 0x42}},
  };
  for (const auto& c : cases) EXPECT_EQ(HashPassword(c.text), c.hash) << c.text;
}

std::string FileOf(const std::vector<NodeFile>& files, const std::string& name) {
  for (const NodeFile& f : files)
    if (f.name == name) return f.bytes;
  return "";
}

uint8_t At(const std::string& b, std::size_t i) { return static_cast<uint8_t>(b[i]); }

TEST(SampleNodeTest, ConfigHoldsTheHostFieldsAtTheirOffsets) {
  NodeSettings s;
  s.user_number = 3;
  s.rip = true;
  std::string c = FileOf(SampleNode(s), "CONFIG.SL2");
  ASSERT_EQ(c.size(), 6858u);
  EXPECT_EQ(At(c, 57), 1);                     // NodeNumber
  EXPECT_EQ(At(c, 59), 1);                     // NodeCount
  EXPECT_EQ(At(c, 61) | At(c, 62) << 8, 210);  // ConfigVersion
  EXPECT_EQ(At(c, 155), 0);                    // DataPath empty
  EXPECT_EQ(At(c, 616), 3);                    // UserNumber
  EXPECT_EQ(At(c, 691), 5);                    // ConnectRate
  EXPECT_EQ(At(c, 693), 1);                    // CallerAnsi
  EXPECT_EQ(At(c, 709), 1);                    // ComPort
  EXPECT_EQ(At(c, 6159), 1);                   // CallerRip
  EXPECT_EQ(ConfiguredUser(c), 3);
}

TEST(SampleNodeTest, UserFileHeaderAndTheCallersRecord) {
  std::string u = FileOf(SampleNode({}), "USER.SL2");
  ASSERT_EQ(u.size(), 256u + 4 * 256u);
  EXPECT_EQ(At(u, 2) | At(u, 3) << 8, 256);  // record size
  EXPECT_EQ(At(u, 4) | At(u, 5) << 8, 256);  // offset of record 1
  std::size_t r2 = 256 + 256;
  EXPECT_EQ(u.substr(r2 + 69, 3), "\x98\xDA\x54");
  EXPECT_EQ(u.substr(r2 + 123, 13),
            "\x0C"
            "612-555-0142");
  EXPECT_EQ(FileOf(SampleNode({}), "torniq.cfg"),
            "50\r\n10\r\n1\r\n255\r\n60\r\n30\r\nATDT\r\n+++\r\nATH0\r\nTRUE\r\n");
  EXPECT_EQ(FileOf(SampleNode({}), "NODES.SL2").size(), 128u);
}

TEST(DoorFieldsTest, ReadAndPrintARecord) {
  std::string u = FileOf(SampleNode({}), "USER.SL2");
  std::size_t r2 = 256 + 256;
  u[r2 + 206] = 50;      // AccessWordA
  u[r2 + 210] = 1;       // AccessByteC
  u[r2 + 211] = '\xFF';  // AccessWordD
  u[r2 + 215] = 26;      // ExpiryDate
  u[r2 + 216] = 5;
  u[r2 + 217] = 11;
  u[r2 + 218] = '\xFF';  // AccessWordF
  DoorFields f;
  std::string error;
  ASSERT_TRUE(ReadDoorFields(u, 2, &f, &error)) << error;
  EXPECT_EQ(FormatDoorFields(2, f),
            "user 2: ALICE CALLER\n"
            "  PhoneNumber   612-555-0142\n"
            "  PasswordHash  98 DA 54\n"
            "  AccessWordA   50\n"
            "  AccessWordB   1\n"
            "  AccessByteC   1\n"
            "  AccessWordD   255\n"
            "  AccessWordE   0\n"
            "  ExpiryDate    year 26, month 5, day 11\n"
            "  AccessWordF   255\n");
}

TEST(DoorFieldsTest, BrokenFilesAreRefusedWithAReason) {
  std::string good = FileOf(SampleNode({}), "USER.SL2");
  std::string tiny_records = good;
  tiny_records[2] = 100;
  tiny_records[3] = 0;
  struct {
    const char* name;
    std::string bytes;
    int n;
    const char* error;
  } cases[] = {
      {"short header", good.substr(0, 11), 1, "the user file is shorter than its 12-byte header"},
      {"past the end", good, 5, "record 5 is past the end of the user file"},
      {"cut record", good.substr(0, good.size() - 1), 4,
       "record 4 is past the end of the user file"},
      {"record 0", good, 0, "records are numbered from 1"},
      {"small records", tiny_records, 1, "record size 100 is too small for the door's fields"},
  };
  for (const auto& c : cases) {
    DoorFields f;
    std::string error;
    EXPECT_FALSE(ReadDoorFields(c.bytes, c.n, &f, &error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

}  // namespace
}  // namespace torniq::nodetool
