// The host's files, damaged: a good two-node node (CONFIG.SL2, USER.SL2
// with three users, a short NODES.SL2) with bytes changed and files cut or
// grown, and at most one file operation failing once.  The door loads the
// host configuration, reads the caller's record and writes its fields back.
// Whatever happens: CONFIG.SL2 is never changed; NODES.SL2 keeps its whole
// records and grows by zero records only; USER.SL2 is the old file or the old file
// with the caller's record holding the door's new fields (the bytes of the
// record the header's geometry gives, and only the door's own fields of
// it); no lock is left once the run's exit handlers ran.
//
// Input: byte 0 bit 0 = also CHAT.SL2; bytes 1-3 = the failing operation,
// its call number and its code (when byte 1 is below 0xC0); then patches
// of 4 bytes: file (0 CONFIG.SL2, 1 USER.SL2, 2 NODES.SL2; top bit: resize
// to the offset instead), offset (16 bits, little-endian), value.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_rig.h"
#include "hostdata/host_files.h"
#include "hostdata/node_fixture_fake.h"
#include "hostdata/shared_access.h"
#include "hostdata/user_data.h"

using namespace torniq;
using namespace torniq::fuzz;
using Op = FaultSwitch::Op;

namespace {

uint32_t Le(const std::string& s, std::size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    v = v << 8 | (at + i < s.size() ? static_cast<uint8_t>(s[at + i]) : 0u);
  }
  return v;
}

bool DoorOwned(std::size_t in_record) {
  return (in_record >= 123 && in_record < 136) || (in_record >= 206 && in_record < 220);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  fixture::Node node;
  node.config.node_count = 2;
  node.config.user_number = 2;
  node.users.records.resize(3);
  std::string files[3] = {fixture::ConfigBytes(node.config), fixture::UserFileBytes(node.users),
                          fixture::NodesBytes(128)};
  for (std::size_t at = 4; at + 4 <= size; at += 4) {
    std::string& f = files[(data[at] & 0x7F) % 3];
    const std::size_t offset = data[at + 1] | data[at + 2] << 8;
    if (data[at] & 0x80) {
      f.resize(offset % (f.size() + 300), '\0');
    } else if (!f.empty()) {
      f[offset % f.size()] = static_cast<char>(data[at + 3]);
    }
  }
  const uint8_t selector = HostFiles::LoadConfigFile | HostFiles::LoadNodesFile |
                           ((data[0] & 1) ? HostFiles::LoadChatFile : 0);

  HostRun run;
  FakePlatform& p = run.p;
  fixture::WriteBytes(p.Path("CONFIG.SL2"), files[0]);
  fixture::WriteBytes(p.Path("USER.SL2"), files[1]);
  fixture::WriteBytes(p.Path("NODES.SL2"), files[2]);
  const bool faulty = data[1] < 0xC0;
  const Op op = static_cast<Op>(data[1] % 10);
  if (faulty) {
    static const int kCodes[] = {5, 33, 1, 6, 36, 101, -1, -2};
    const int code = kCodes[data[3] % 8];
    if (code < 0 && (op == Op::kRead || op == Op::kWrite)) {
      run.dos.faults.Short(op, data[2] % 16 + 1, code == -1 ? 0 : 7);
    } else {
      run.dos.faults.Fail(op, data[2] % 16 + 1, static_cast<uint16_t>(code < 0 ? 5 : code));
    }
  }

  UserRecord changed;
  ExitCodeOf([&] {
    if (!run.host.LoadHostConfig(selector) || !run.user.OpenUserFile()) return;
    run.user.ReadUserRecord(run.user.record(), run.host.config().UserNumber());
    changed = run.user.record();
    changed.SetPhoneNumber("555-987-6543");
    changed.SetAccessWordA(0xA1A1);
    changed.SetAccessByteC(0xC3);
    changed.SetExpiryDate(PackedDate{27, 1, 23});
    changed.SetAccessWordF(0xF6F6);
    run.user.WriteBackDoorFields(changed);
    run.user.CloseUserFile();
    run.host.CloseHostFiles();
  });
  run.exits.Run();
  run.host.CloseHostFiles();

  FUZZ_CHECK(fixture::ReadBytes(p.Path("CONFIG.SL2")) == files[0], "CONFIG.SL2 was changed");
  // NODES.SL2 keeps every whole record; the extension writes zero records
  // from the first one missing, over a partial last record too.
  const std::string nodes = fixture::ReadBytes(p.Path("NODES.SL2"));
  const std::size_t whole = files[2].size() / 128 * 128;
  FUZZ_CHECK(nodes.size() >= files[2].size(), "NODES.SL2 got shorter");
  FUZZ_CHECK(nodes.compare(0, whole, files[2], 0, whole) == 0, "NODES.SL2 lost a record");
  for (std::size_t i = whole; i < nodes.size(); ++i) {
    FUZZ_CHECK(nodes[i] == '\0' || (i < files[2].size() && nodes[i] == files[2][i]),
               "NODES.SL2 grew by more than zero records");
  }
  if (std::filesystem::exists(p.Path("CHAT.SL2"))) {
    const std::string chat = fixture::ReadBytes(p.Path("CHAT.SL2"));
    FUZZ_CHECK(chat.find_first_not_of('\0') == std::string::npos, "CHAT.SL2 made with data in it");
  }

  const std::string& before = files[1];
  const std::string after = fixture::ReadBytes(p.Path("USER.SL2"));
  if (after != before) {
    FUZZ_CHECK(after.size() == before.size(), "USER.SL2 changed its length");
    const uint32_t record_size = Le(before, 2, 2);
    const uint32_t first = Le(before, 4, 4);
    const uint32_t n = Le(files[0], 616, 4);
    const uint32_t offset = first + (n - 1) * record_size;
    std::string want = before;
    for (uint32_t i = 0; i < record_size && i < 256; ++i) {
      if (DoorOwned(i) && offset + i < want.size()) want[offset + i] = changed.bytes[i];
    }
    FUZZ_CHECK(after == want,
               "USER.SL2 is neither the old file nor the record with the new fields");
  }

  // A lock that failed to go, or a handle that failed to close, holds on
  // until the program ends; otherwise another node can lock the header now.
  if (!(faulty && (op == Op::kUnlock || op == Op::kClose))) {
    FUZZ_CHECK(run.HeaderFree("USER.SL2") || !std::filesystem::exists(p.Path("USER.SL2")),
               "a lock on USER.SL2 was left behind");
  }
  return 0;
}
