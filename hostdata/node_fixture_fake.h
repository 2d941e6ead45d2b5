// Builds the host's files for tests and sample nodes: CONFIG.SL2, USER.SL2,
// NODES.SL2 and CHAT.SL2, byte by byte.
//
// The offsets are written out here from the host's documented layouts, on
// purpose not taken from the door's own record accessors, so that a test
// built on these files catches an offset the door gets wrong.  Plain C++:
// usable from tests and from tools alike.
//
// Every byte that no named field covers holds a filler pattern (see
// ConfigFiller, UserFiller), so a test can check that the door carries the
// host's bytes through unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace torniq::fixture {

// ---- CONFIG.SL2 -----------------------------------------------------------

struct ConfigFields {
  uint16_t node_number = 1;      // offset 57
  int16_t node_count = 1;        // 59
  int16_t config_version = 200;  // 61
  std::string data_path;         // 155, length byte then characters (ends before 201)
  std::string chat_path;         // 201, length byte then up to 85 characters
  int32_t user_number = 1;       // 616
  uint8_t connect_rate = 0;      // 691
  uint8_t caller_ansi = 0;       // 693
  uint8_t com_port = 1;          // 709
  uint16_t port_setting = 0;     // 803
  uint8_t rate_locked = 0;       // 807
  uint8_t locked_rate = 0;       // 808
  uint8_t timer_method = 0;      // 816
  uint8_t caller_rip = 0;        // 6159
  // The file's length; 6858 is the right one.  Shorter cuts the record,
  // longer appends filler.
  std::size_t size = 6858;
  // Single bytes set last, over everything else: offset -> value.
  std::map<std::size_t, uint8_t> poke;
};

// The filler byte at `offset` of CONFIG.SL2 outside the named fields.
uint8_t ConfigFiller(std::size_t offset);
std::string ConfigBytes(const ConfigFields& fields);

// ---- USER.SL2 -------------------------------------------------------------

struct UserFields {
  std::array<uint8_t, 3> password_hash{0, 0, 0};  // offset 69
  std::string phone_number = "555-123-4567";      // 123: length byte, then 12 characters
  uint16_t access_word_a = 10;                    // 206
  uint16_t access_word_b = 20;                    // 208
  uint8_t access_byte_c = 30;                     // 210
  uint16_t access_word_d = 40;                    // 211
  uint16_t access_word_e = 50;                    // 213
  std::array<uint8_t, 3> expiry_date{0, 0, 0};    // 215: year % 100, month, day
  uint16_t access_word_f = 40;                    // 218
  // Single bytes of the record set last: offset in the record -> value.
  std::map<std::size_t, uint8_t> poke;
};

struct UserFile {
  uint16_t record_size = 256;                     // header offset 2
  uint32_t first_record_offset = 12;              // header offset 4
  std::vector<UserFields> records{UserFields{}};  // record 1, 2, ...
  // Bytes after the last record (a partial record, for example).
  std::string tail;
};

// The filler byte at `offset` of record n (from 1) of USER.SL2; header bytes
// 0-1 and 8-11 and the gap before record 1 use n = 0 and the file offset.
uint8_t UserFiller(int n, std::size_t offset);
std::string UserFileBytes(const UserFile& file);
// One record's bytes exactly as UserFileBytes lays it out (record_size long).
std::string UserRecordBytes(const UserFields& fields, int n, uint16_t record_size);

// Reads the named fields back out of a USER.SL2 image (the header's own
// geometry), for tests that check what the door wrote.  Missing bytes read
// as zero.
UserFields ReadUserFields(const std::string& file_bytes, int n);
// The raw bytes of record n of a USER.SL2 image (by its header).
std::string UserRecordAt(const std::string& file_bytes, int n);

// ---- NODES.SL2 and CHAT.SL2 -----------------------------------------------

inline constexpr std::size_t kNodeRecordSize = 128;
inline constexpr std::size_t kChatRecordSize = 512;

// A file of `length` bytes; each byte of record i (from 0) is 0x41 + i % 26
// ("A", "B", ...), so a test sees which records were kept or overwritten.
std::string RecordFileBytes(std::size_t length, std::size_t record_size);
inline std::string NodesBytes(std::size_t length) {
  return RecordFileBytes(length, kNodeRecordSize);
}
inline std::string ChatBytes(std::size_t length) {
  return RecordFileBytes(length, kChatRecordSize);
}

// ---- writing ---------------------------------------------------------------

void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
std::string ReadBytes(const std::filesystem::path& path);

// A node directory as the door expects it: CONFIG.SL2 in `dir`, USER.SL2
// and NODES.SL2 in `dir` too (so `data_path` should be empty or name a
// directory that maps there).  `nodes_length` bytes of NODES.SL2; a negative
// length writes no NODES.SL2.
struct Node {
  ConfigFields config;
  UserFile users;
  long nodes_length = 128;
};
void WriteNode(const std::filesystem::path& dir, const Node& node);

}  // namespace torniq::fixture
