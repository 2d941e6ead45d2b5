/*
 * Builds the sample node's files in memory, writes them out, and reads a user's fields back from a
 * user file. Binary files start as zero-filled strings, and the Put helpers store values at fixed
 * offsets; the Get helpers undo this when a record is parsed. SampleNode and SampleData choose
 * which files exist from the settings, and WriteNodeFiles puts such a list on disk. On the reading
 * side, ConfiguredUser gives a record number, ReadDoorFields locates and bounds-checks that
 * record, and FormatDoorFields prints the result.
 */
#include "nodetool/node_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace torniq::nodetool {

namespace {

// CONFIG.SL2
constexpr std::size_t kConfigSize = 6858;
// Byte offsets into CONFIG.SL2. A string field begins with a length byte, so a 45-character data
// path fills offsets 155 to 200.
constexpr std::size_t kNodeNumber = 57, kNodeCount = 59, kConfigVersion = 61, kDataPath = 155,
                      kUserNumber = 616, kConnectRate = 691, kCallerAnsi = 693, kComPort = 709,
                      kPortSetting = 803, kRateLocked = 807, kLockedRate = 808, kTimerMethod = 816,
                      kCallerRip = 6159;
// USER.SL2: the 12-byte header, then records.
constexpr uint16_t kRecordSize = 256;
// Records start at 256, not right after the 12-byte header; the bytes between stay zero. The
// header carries this offset, and ReadDoorFields takes it from there.
constexpr uint32_t kFirstRecord = 256;
// Offsets within one record. The phone takes a length byte and up to 12 characters, 123 to 135.
// The access fields are two bytes each except the single byte at 210, and the expiry is three
// bytes, 215 to 217.
constexpr std::size_t kName = 0, kPasswordHash = 69, kPhone = 123, kAccessA = 206, kAccessB = 208,
                      kAccessC = 210, kAccessD = 211, kAccessE = 213, kExpiry = 215, kAccessF = 218;
constexpr std::size_t kNodeRecord = 128;

// Low byte first, whatever the host's byte order: 256 is stored as 00 01. The string must already
// reach at + 1, since nothing here grows it.
void Put16(std::string* b, std::size_t at, uint16_t v) {
  (*b)[at] = static_cast<char>(v & 0xFF);
  (*b)[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string* b, std::size_t at, uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) (*b)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Writes a length byte, then the text, cut to `max` without an error. Replacing n bytes with n
// bytes keeps the buffer's size, so later offsets stay valid; bytes past the text are left as they
// were.
void PutString(std::string* b, std::size_t at, const std::string& s, std::size_t max) {
  std::size_t n = s.size() < max ? s.size() : max;
  (*b)[at] = static_cast<char>(n);
  b->replace(at + 1, n, s, 0, n);
}
// The casts to uint8_t matter where char is signed: a byte of FF would otherwise extend to -1 and
// overwrite the other half.
uint16_t Get16(const std::string& b, std::size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t Get32(const std::string& b, std::size_t at) {
  uint32_t v = 0;
  // Runs from the highest byte down to offset 0; the decrement inside the test lets an unsigned
  // index stop there.
  for (std::size_t i = 4; i-- > 0;) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

const char kTorniqCfg[] =
    "50\r\n"     // AccessValueA
    "10\r\n"     // AccessValueB
    "1\r\n"      // AccessValueC
    "255\r\n"    // AccessValueD
    "60\r\n"     // AccessValueE
    "30\r\n"     // ExpiryDays
    "ATDT\r\n"   // DialCommand
    "+++\r\n"    // HangupString1
    "ATH0\r\n"   // HangupString2
    "TRUE\r\n";  // AddToExclude

// 1-900 and 1-976 numbers (premium rate) and the sysop's own line are never
// dialled.
const char kExcludeCfg[] = "1900\r\n1976\r\n5550100\r\n";

const char kIntroTxt[] =
    "\\lcWelcome to the \\yeSample Node\\lc callback verifier.\r\n"
    "\\cyWe will call you back at the number in your user record, ask for\r\n"
    "your password, and raise your access when it matches.\r\n";
// calldat.txt shows in a RIP caller's 47-column text window: no line is wider.
const char kCallDatTxt[] =
    "\\cyLocal calls are free.  Choose the form your\r\n"
    "\\cyphone company needs:\r\n"
    "\\ye1\\cy  long distance: the 1 and the area code\r\n"
    "\\ye2\\cy  the 1 and the seven digits\r\n"
    "\\ye3\\cy  the seven digits alone\r\n";
const char kValidateTxt[] =
    "\\lgYour access has been raised.\\cy  It lasts thirty days; call again to renew.\r\n"
    "\\cyThank you for calling the \\yeSample Node\\cy.\r\n";

}  // namespace

// Adds each character to one of three bytes, modulo 256, and moves to the next byte when the sum
// is even. "SECRET" starts with S (83, odd, stay), then E makes 152 (even, move on); C, R and E
// bring the second byte to 218, and T leaves 84 in the third: 152, 218, 84. Empty text gives three
// zeros.
std::array<uint8_t, 3> HashPassword(const std::string& text) {
  std::array<uint8_t, 3> h{};
  std::size_t p = 0;
  for (char c : text) {
    h[p] = static_cast<uint8_t>(h[p] + static_cast<uint8_t>(c));
    if (h[p] % 2 == 0) p = (p + 1) % 3;
  }
  return h;
}

// Order matters: a user's position plus one is the record number, and UsersOf takes its shared
// password from index 1.
const std::vector<SampleUser>& SampleUsers() {
  static const std::vector<SampleUser> users = {
      {"SYSOP", "TORNIQ", "612-555-0100"},
      {"ALICE CALLER", "SECRET", "612-555-0142"},
      {"BOB NOPASS", "", "612.555.0199"},
      {"CAROL SHORT", "LETMEIN", "555-0177"},
  };
  return users;
}

std::vector<SampleUser> UsersOf(const NodeSettings& s) {
  if (s.callers == 0) return SampleUsers();
  // Each a copy of the sample's caller on line, ALICE CALLER's password.
  std::vector<SampleUser> users;
  for (int k = 1; k <= s.callers; ++k) {
    char phone[24];
    // Twelve characters for k up to 8999, exactly what the phone field holds. A fifth digit would
    // be cut off by PutString.
    std::snprintf(phone, sizeof phone, "612-555-%04d", 1000 + k);
    users.push_back({"CALLER " + std::to_string(k), SampleUsers()[1].password, phone});
  }
  return users;
}

namespace {

// Offsets not set here remain zero. Numbers are narrowed without a check, so the settings should
// have been through ParseMakeOptions or be known to fit.
std::string ConfigBytes(const NodeSettings& s) {
  std::string config(kConfigSize, '\0');
  Put16(&config, kNodeNumber, static_cast<uint16_t>(s.node_number));
  Put16(&config, kNodeCount, static_cast<uint16_t>(s.node_count));
  Put16(&config, kConfigVersion, 210);
  PutString(&config, kDataPath, s.data_path, 45);
  Put32(&config, kUserNumber, static_cast<uint32_t>(s.user_number));
  config[kConnectRate] = static_cast<char>(s.connect_rate);
  config[kCallerAnsi] = s.ansi ? 1 : 0;
  config[kComPort] = 1;
  Put16(&config, kPortSetting, 0x0003);
  config[kRateLocked] = static_cast<char>(s.rate_locked);
  config[kLockedRate] = static_cast<char>(s.locked_rate);
  config[kTimerMethod] = 0;
  config[kCallerRip] = s.rip ? 1 : 0;
  return config;
}

// User n sits at 256 + (n - 1) * 256, so user 2 begins at 512 and the four-user sample is 1280
// bytes long.
std::string UserFileBytes(const NodeSettings& s) {
  const std::vector<SampleUser> users = UsersOf(s);
  std::string user(kFirstRecord + users.size() * kRecordSize, '\0');
  // Record size and first-record offset go into the header, where ReadDoorFields looks for them.
  Put16(&user, 2, kRecordSize);
  Put32(&user, 4, kFirstRecord);
  for (std::size_t i = 0; i < users.size(); ++i) {
    std::size_t at = kFirstRecord + i * kRecordSize;
    PutString(&user, at + kName, users[i].name, 30);
    auto hash =
        users[i].password.empty() ? std::array<uint8_t, 3>{} : HashPassword(users[i].password);
    for (std::size_t k = 0; k < 3; ++k) user[at + kPasswordHash + k] = static_cast<char>(hash[k]);
    PutString(&user, at + kPhone, users[i].phone, 12);
    // The remaining access fields and the expiry stay zero, which FormatDoorFields shows as no
    // expiry.
    Put16(&user, at + kAccessA, 5);
    Put16(&user, at + kAccessB, 1);
    Put16(&user, at + kAccessD, 0);
  }
  return user;
}

}  // namespace

std::vector<NodeFile> SampleData(const NodeSettings& s) {
  // A node's own sample keeps node 0's record only (the door extends it);
  // a shared one holds a record for each node, so that nodes started at
  // once find theirs.
  const std::size_t nodes = s.data_path.empty() ? 1 : static_cast<std::size_t>(s.node_count);
  return {{"USER.SL2", UserFileBytes(s)}, {"NODES.SL2", std::string(kNodeRecord * nodes, '\0')}};
}

std::vector<NodeFile> SampleNode(const NodeSettings& s) {
  std::vector<NodeFile> files = {{"CONFIG.SL2", ConfigBytes(s)}};
  // With a data path set, the user and node files are left out of this list; they have to be
  // written separately from SampleData.
  if (s.data_path.empty()) {
    for (NodeFile& f : SampleData(s)) files.push_back(std::move(f));
  }
  std::vector<NodeFile> texts = {
      {"torniq.cfg", kTorniqCfg},   {"exclude.cfg", kExcludeCfg},   {"intro.txt", kIntroTxt},
      {"calldat.txt", kCallDatTxt}, {"validate.txt", kValidateTxt},
  };
  for (NodeFile& f : texts) files.push_back(std::move(f));
  return files;
}

bool WriteSampleNode(const std::string& dir, const NodeSettings& settings, std::string* error) {
  return WriteNodeFiles(dir, SampleNode(settings), error);
}

// Creates just the last directory of the path and accepts one that exists. Files are truncated and
// written in order, so a failure part way leaves the earlier ones replaced; a guard against
// overwriting has to run before this call.
bool WriteNodeFiles(const std::string& dir, const std::vector<NodeFile>& files,
                    std::string* error) {
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    *error = "cannot create " + dir + ": " + std::strerror(errno);
    return false;
  }
  for (const NodeFile& f : files) {
    std::string path = dir + "/" + f.name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(f.bytes.data(), static_cast<std::streamsize>(f.bytes.size()));
    // One test covers a failed open too: the stream is then already in a failed state and the
    // write does nothing.
    if (!out) {
      *error = "cannot write " + path;
      return false;
    }
  }
  return true;
}

bool ReadDoorFields(const std::string& b, int n, DoorFields* f, std::string* error) {
  if (b.size() < 12) {
    *error = "the user file is shorter than its 12-byte header";
    return false;
  }
  uint16_t size = Get16(b, 2);
  uint32_t first = Get32(b, 4);
  // The last field parsed is two bytes at 218, so a record needs at least 220 bytes.
  // ParseDoorFields indexes without checking and relies on this.
  if (size < kAccessF + 2) {
    *error = "record size " + std::to_string(size) + " is too small for the door's fields";
    return false;
  }
  if (n < 1) {
    *error = "records are numbered from 1";
    return false;
  }
  // Worked out in 64 bits, because the offset from the header plus a large n times the record size
  // can pass 32 bits and wrap back inside the file. n is at least 1 by now, so n - 1 can't go
  // negative.
  uint64_t at = first + static_cast<uint64_t>(n - 1) * size;
  if (at + size > b.size()) {
    *error = "record " + std::to_string(n) + " is past the end of the user file";
    return false;
  }
  ParseDoorFields(b.substr(at, size), f);
  return true;
}

// `r` must hold a whole record of at least 220 bytes.
void ParseDoorFields(const std::string& r, DoorFields* f) {
  auto str = [&](std::size_t off, std::size_t max) {
    std::size_t len = static_cast<uint8_t>(r[off]);
    // A length byte larger than the field is cut to `max`, so a damaged record can't pull
    // neighbouring fields into the name or phone.
    return r.substr(off + 1, len < max ? len : max);
  };
  f->name = str(kName, 30);
  for (std::size_t k = 0; k < 3; ++k) {
    f->password_hash[k] = static_cast<uint8_t>(r[kPasswordHash + k]);
    f->expiry[k] = static_cast<uint8_t>(r[kExpiry + k]);
  }
  f->phone = str(kPhone, 12);
  f->access_a = Get16(r, kAccessA);
  f->access_b = Get16(r, kAccessB);
  f->access_c = static_cast<uint8_t>(r[kAccessC]);
  f->access_d = Get16(r, kAccessD);
  f->access_e = Get16(r, kAccessE);
  f->access_f = Get16(r, kAccessF);
}

std::string FormatDoorFields(int n, const DoorFields& f) {
  char buf[512];
  std::string expiry = "none (0 0 0)";
  if (f.expiry[0] || f.expiry[1] || f.expiry[2]) {
    std::snprintf(buf, sizeof buf, "year %u, month %u, day %u", f.expiry[0], f.expiry[1],
                  f.expiry[2]);
    // Copied out because the next snprintf reuses buf.
    expiry = buf;
  }
  std::snprintf(buf, sizeof buf,
                "user %d%s%s\n"
                "  PhoneNumber   %s\n"
                "  PasswordHash  %02X %02X %02X\n"
                "  AccessWordA   %u\n"
                "  AccessWordB   %u\n"
                "  AccessByteC   %u\n"
                "  AccessWordD   %u\n"
                "  AccessWordE   %u\n"
                "  ExpiryDate    %s\n"
                "  AccessWordF   %u\n",
                n, f.name.empty() ? "" : ": ", f.name.c_str(), f.phone.c_str(), f.password_hash[0],
                f.password_hash[1], f.password_hash[2], f.access_a, f.access_b, f.access_c,
                f.access_d, f.access_e, expiry.c_str(), f.access_f);
  return buf;
}

// Returns 0 when the config ends before offset 620; ReadDoorFields refuses 0, as records count
// from 1.
int ConfiguredUser(const std::string& config) {
  if (config.size() < kUserNumber + 4) return 0;
  return static_cast<int>(Get32(config, kUserNumber));
}

}  // namespace torniq::nodetool
