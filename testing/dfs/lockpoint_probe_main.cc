// lockpoint_probe DIR_A DIR_B: the coherence of a lock point between two
// clients of one shared directory, through the door's own file layer
// (PosixDos).  DIR_A and DIR_B are two mounts of the same share.
//
// Each round: B opens the file and reads the record (its client now holds
// the bytes); A locks the header, writes a new record and unlocks; B, on
// the handle it kept open, locks the header, reads the record and unlocks.
// B must read what A wrote.  Prints one line a round that read stale bytes
// and a last line with the verdict; exit 0 when every round read current
// bytes, 1 otherwise, 2 when the files could not be used at all.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos_clock.h"
#include "platform/dos_posix.h"

namespace {

using torniq::DosClock;
using torniq::PosixDos;
using torniq::WallClockSource;

constexpr const char* kName = "LOCKPT.DAT";
constexpr uint32_t kHeader = 12;
constexpr uint16_t kRecord = 1024;
constexpr int kRounds = 8;

bool Fill(PosixDos& dos, uint16_t h, uint32_t at, const std::string& bytes) {
  uint16_t done = 0;
  return dos.Seek(h, at) == 0 &&
         dos.Write(h, bytes.data(), static_cast<uint16_t>(bytes.size()), &done) == 0 &&
         done == bytes.size();
}

bool Take(PosixDos& dos, uint16_t h, uint32_t at, std::string* out) {
  out->assign(kRecord, '\0');
  uint16_t done = 0;
  return dos.Seek(h, at) == 0 && dos.Read(h, out->data(), kRecord, &done) == 0 && done == kRecord;
}

int Fail(const char* what) {
  std::printf("lockpoint: %s\n", what);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lockpoint_probe DIR_A DIR_B\n");
    return 2;
  }
  WallClockSource wall;
  DosClock clock(wall);
  PosixDos::Options oa, ob;
  oa.root = argv[1];
  ob.root = argv[2];
  PosixDos a(oa, clock), b(ob, clock);

  uint16_t ha = 0, hb = 0;
  if (a.Create(kName, &ha) != 0) return Fail("cannot create the file through A");
  if (!Fill(a, ha, 0, std::string(kHeader + kRecord, '0')) || a.Close(ha) != 0) {
    return Fail("cannot write the file through A");
  }
  int stale = 0;
  for (int round = 1; round <= kRounds; ++round) {
    std::string seen;
    if (b.Open(kName, 0x42, &hb) != 0 || !Take(b, hb, kHeader, &seen)) {
      return Fail("cannot read the file through B");
    }
    const std::string fresh(kRecord, static_cast<char>('A' + round));
    if (a.Open(kName, 0x42, &ha) != 0 || a.LockRegion(ha, 0, 0, kHeader) != 0 ||
        !Fill(a, ha, kHeader, fresh) || a.LockRegion(ha, 1, 0, kHeader) != 0) {
      return Fail("the write under the lock through A failed");
    }
    uint16_t lock = 0;
    for (int tries = 0; tries < 200 && (lock = b.LockRegion(hb, 0, 0, kHeader)) != 0; ++tries) {
    }
    if (lock != 0) return Fail("the lock through B was never granted");
    if (!Take(b, hb, kHeader, &seen)) return Fail("the read under the lock through B failed");
    b.LockRegion(hb, 1, 0, kHeader);
    if (seen != fresh) {
      ++stale;
      std::printf("round %d: B read '%c' under the lock, A had written '%c'\n", round, seen[0],
                  fresh[0]);
    }
    a.Close(ha);
    b.Close(hb);
  }
  std::string unix_path;
  if (a.ResolvePath(kName, &unix_path) == 0) std::remove(unix_path.c_str());
  if (stale == 0) {
    std::printf("lockpoint: current in all %d rounds\n", kRounds);
    return 0;
  }
  std::printf("lockpoint: stale in %d of %d rounds\n", stale, kRounds);
  return 1;
}
