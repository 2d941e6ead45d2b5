#include "hostdata/node_fixture_fake.h"

#include <stdexcept>

#include "base/file_bytes_fake.h"

namespace torniq::fixture {

namespace {

// A store past the end is dropped instead of growing the string, and the wider writers inherit
// this. With the default size, a poke at offset 7000 changes nothing.
void Put8(std::string& s, std::size_t at, uint8_t v) {
  if (at < s.size()) s[at] = static_cast<char>(v);
}
void Put16(std::string& s, std::size_t at, uint16_t v) {
  Put8(s, at, static_cast<uint8_t>(v & 0xFF));
  Put8(s, at + 1, static_cast<uint8_t>(v >> 8));
}
void Put32(std::string& s, std::size_t at, uint32_t v) {
  Put16(s, at, static_cast<uint16_t>(v & 0xFFFF));
  Put16(s, at + 2, static_cast<uint16_t>(v >> 16));
}
// A length-prefixed string; the characters are cut at `max`.
void PutString(std::string& s, std::size_t at, const std::string& text, std::size_t max) {
  // The length byte holds the count after the cut, so it agrees with the characters stored: 15
  // characters with a `max` of 12 store 12.
  std::size_t n = text.size() < max ? text.size() : max;
  Put8(s, at, static_cast<uint8_t>(n));
  for (std::size_t i = 0; i < n; ++i) Put8(s, at + 1 + i, static_cast<uint8_t>(text[i]));
}

uint8_t Get8(const std::string& s, std::size_t at) {
  return at < s.size() ? static_cast<uint8_t>(s[at]) : 0;
}
uint16_t Get16(const std::string& s, std::size_t at) {
  return static_cast<uint16_t>(Get8(s, at) | Get8(s, at + 1) << 8);
}
uint32_t Get32(const std::string& s, std::size_t at) {
  // The upper word is widened to unsigned before the shift; as a promoted int, a value of 0x8000
  // or more would overflow.
  return Get16(s, at) | static_cast<uint32_t>(Get16(s, at + 2)) << 16;
}

}  // namespace

// Because 7 is odd, the pattern runs through all 256 byte values before it repeats. Offset 0 gives
// 3, offset 36 gives 255 and offset 37 wraps to 6.
uint8_t ConfigFiller(std::size_t offset) { return static_cast<uint8_t>((offset * 7 + 3) & 0xFF); }

std::string ConfigBytes(const ConfigFields& f) {
  constexpr std::size_t kRecord = 6858;
  // The working image is at least one full record long, so a short `size` yields the first bytes
  // of the same image. A size of 100 still has the fields at 57, 59 and 61.
  std::string s(f.size > kRecord ? f.size : kRecord, '\0');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(ConfigFiller(i));
  Put16(s, 57, f.node_number);
  Put16(s, 59, static_cast<uint16_t>(f.node_count));
  Put16(s, 61, static_cast<uint16_t>(f.config_version));
  // DataPath: length byte at 155, characters 156..200.
  for (std::size_t i = 155; i < 201; ++i) Put8(s, i, 0);
  // The slot has just been zeroed, so the bytes behind a short path are 0 and not filler.
  PutString(s, 155, f.data_path, 45);
  // ChatPath: length byte at 201, up to 85 characters.
  for (std::size_t i = 201; i < 201 + 86; ++i) Put8(s, i, 0);
  PutString(s, 201, f.chat_path, 85);
  Put32(s, 616, static_cast<uint32_t>(f.user_number));
  Put8(s, 691, f.connect_rate);
  Put8(s, 693, f.caller_ansi);
  Put8(s, 709, f.com_port);
  Put16(s, 803, f.port_setting);
  Put8(s, 807, f.rate_locked);
  Put8(s, 808, f.locked_rate);
  Put8(s, 816, f.timer_method);
  Put8(s, 6159, f.caller_rip);
  for (const auto& [at, v] : f.poke) Put8(s, at, v);
  s.resize(f.size);
  return s;
}

uint8_t UserFiller(int n, std::size_t offset) {
  // At equal offsets, neighbouring records differ by 37 (record 1 starts with 127, record 2 with
  // 164), so a record that lands in the wrong place shows.
  return static_cast<uint8_t>((n * 37 + offset * 11 + 0x5A) & 0xFF);
}

std::string UserRecordBytes(const UserFields& f, int n, uint16_t record_size) {
  // Laid out in a full 256-byte record, then cut to the record size.
  std::string r(record_size > 256 ? record_size : 256, '\0');
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<char>(UserFiller(n, i));
  for (int i = 0; i < 3; ++i) Put8(r, 69 + i, f.password_hash[i]);
  for (std::size_t i = 123; i < 136; ++i) Put8(r, i, 0);
  PutString(r, 123, f.phone_number, 12);
  Put16(r, 206, f.access_word_a);
  Put16(r, 208, f.access_word_b);
  Put8(r, 210, f.access_byte_c);
  Put16(r, 211, f.access_word_d);
  Put16(r, 213, f.access_word_e);
  for (int i = 0; i < 3; ++i) Put8(r, 215 + i, f.expiry_date[i]);
  Put16(r, 218, f.access_word_f);
  for (const auto& [at, v] : f.poke) Put8(r, at, v);
  // With a record size of 128 the hash and the phone number survive, while the fields from 206 on
  // are cut away.
  r.resize(record_size);
  return r;
}

std::string UserFileBytes(const UserFile& file) {
  std::size_t start = file.first_record_offset;
  std::string s(start > 12 ? start : 12, '\0');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(UserFiller(0, i));
  // The header numbers go in before the records, because a record that overlays the header must be
  // able to replace them.
  Put16(s, 2, file.record_size);
  Put32(s, 4, file.first_record_offset);
  // A first record offset inside the header: records overlay it, as the
  // host's numbers say.
  s.resize(start > 12 ? start : 12);
  for (std::size_t k = 0; k < file.records.size(); ++k) {
    std::string rec = UserRecordBytes(file.records[k], static_cast<int>(k + 1), file.record_size);
    // With the default geometry the second record starts at 12 + 256 = 268 and the image grows to
    // 524 bytes.
    std::size_t at = start + k * file.record_size;
    if (s.size() < at + rec.size()) s.resize(at + rec.size(), '\0');
    s.replace(at, rec.size(), rec);
  }
  s += file.tail;
  return s;
}

std::string UserRecordAt(const std::string& bytes, int n) {
  uint16_t size = Get16(bytes, 2);
  uint32_t first = Get32(bytes, 4);
  // Records count from 1, so `n` must be at least 1. A header with size 100 and first offset 12
  // puts record 3 at 212.
  std::size_t at = first + static_cast<std::size_t>(n - 1) * size;
  std::string r(size, '\0');
  for (std::size_t i = 0; i < size; ++i) r[i] = static_cast<char>(Get8(bytes, at + i));
  return r;
}

// Works on a copy of exactly one record, so a field beyond a short record reads as zero and never
// as part of the next record. `poke` stays empty.
UserFields ReadUserFields(const std::string& bytes, int n) {
  std::string r = UserRecordAt(bytes, n);
  UserFields f;
  for (int i = 0; i < 3; ++i) f.password_hash[i] = Get8(r, 69 + i);
  std::size_t len = Get8(r, 123);
  // A poked or damaged length byte can be up to 255; the slot has room for 12 characters.
  if (len > 12) len = 12;
  f.phone_number.clear();
  for (std::size_t i = 0; i < len; ++i) f.phone_number += static_cast<char>(Get8(r, 124 + i));
  f.access_word_a = Get16(r, 206);
  f.access_word_b = Get16(r, 208);
  f.access_byte_c = Get8(r, 210);
  f.access_word_d = Get16(r, 211);
  f.access_word_e = Get16(r, 213);
  for (int i = 0; i < 3; ++i) f.expiry_date[i] = Get8(r, 215 + i);
  f.access_word_f = Get16(r, 218);
  return f;
}

std::string RecordFileBytes(std::size_t length, std::size_t record_size) {
  std::string s(length, '\0');
  // `record_size` must not be 0 when there are bytes to fill. With 128, byte 127 is the last "A",
  // byte 128 the first "B", and "A" returns at byte 3328.
  for (std::size_t i = 0; i < length; ++i) s[i] = static_cast<char>(0x41 + (i / record_size) % 26);
  return s;
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  if (!test_kit::WriteBytes(path, bytes)) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadBytes(const std::filesystem::path& path) { return test_kit::Slurp(path); }

void WriteNode(const std::filesystem::path& dir, const Node& node) {
  WriteBytes(dir / "CONFIG.SL2", ConfigBytes(node.config));
  WriteBytes(dir / "USER.SL2", UserFileBytes(node.users));
  // A length of 0 still creates an empty file.
  if (node.nodes_length >= 0) {
    WriteBytes(dir / "NODES.SL2", NodesBytes(static_cast<std::size_t>(node.nodes_length)));
  }
}

}  // namespace torniq::fixture
