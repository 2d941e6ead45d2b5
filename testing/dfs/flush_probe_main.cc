// flush_probe DIR: the flushes of the door's file layer (PosixDos) on DIR,
// run under the caching client (cache_client_preload.so), where a write
// stays with its handle until it is flushed:
//  1. bytes written without the lock are on the file system once the
//     writer's next lock is released: another handle reads them under the
//     lock after it;
//  2. a record across a page boundary, read by B before A rewrites it under
//     the lock, is read whole and current by B under the next lock;
//  3. with every flush failing: a write under the lock returns the flush's
//     error, and so does the close after a write made without the lock.
// One line a check, "ok ..." or "FAIL ..."; exit 0 when all passed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dos_clock.h"
#include "platform/dos_posix.h"

namespace {

using torniq::DosClock;
using torniq::PosixDos;
using torniq::WallClockSource;

constexpr const char* kName = "FLUSHPT.DAT";
constexpr uint32_t kHeader = 12;
constexpr uint16_t kRecord = 256;

uint16_t Put(PosixDos& dos, uint16_t h, uint32_t at, const std::string& bytes) {
  uint16_t done = 0;
  if (uint16_t code = dos.Seek(h, at)) return code;
  return dos.Write(h, bytes.data(), static_cast<uint16_t>(bytes.size()), &done);
}

int Report(bool ok, const std::string& what, int* failed) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++*failed;
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: flush_probe DIR\n");
    return 2;
  }
  WallClockSource wall;
  DosClock clock(wall);
  PosixDos::Options o;
  o.root = argv[1];
  PosixDos a(o, clock), b(o, clock);
  int failed = 0;
  uint16_t ha = 0, hb = 0;
  if (a.Create(kName, &ha) != 0 || Put(a, ha, 0, std::string(kHeader + kRecord, '0')) != 0 ||
      a.Close(ha) != 0) {
    std::printf("FAIL cannot make %s in %s\n", kName, argv[1]);
    return 2;
  }

  // 1. A writes the record without the lock, then takes the lock and
  // releases it; B reads under the next lock.
  const std::string record(kRecord, 'R');
  std::string seen(kRecord, '\0');
  uint16_t done = 0;
  bool read_ok = a.Open(kName, 0x42, &ha) == 0 && Put(a, ha, kHeader, record) == 0 &&
                 a.LockRegion(ha, 0, 0, kHeader) == 0 && a.LockRegion(ha, 1, 0, kHeader) == 0 &&
                 b.Open(kName, 0x42, &hb) == 0 && b.LockRegion(hb, 0, 0, kHeader) == 0 &&
                 b.Seek(hb, kHeader) == 0 && b.Read(hb, seen.data(), kRecord, &done) == 0;
  b.LockRegion(hb, 1, 0, kHeader);
  Report(read_ok && seen == record,
         "bytes written before the lock are read through another handle after its release",
         &failed);
  b.Close(hb);
  a.Close(ha);

  // 2. A record from 4000 to 4256: pages 0 and 1.
  constexpr uint32_t kAcross = 4000;
  std::string across(kRecord, 'P');
  read_ok = a.Open(kName, 0x42, &ha) == 0 && Put(a, ha, kAcross, std::string(kRecord, 'O')) == 0 &&
            a.Close(ha) == 0 && b.Open(kName, 0x42, &hb) == 0 && b.Seek(hb, kAcross) == 0 &&
            b.Read(hb, seen.data(), kRecord, &done) == 0 && a.Open(kName, 0x42, &ha) == 0 &&
            a.LockRegion(ha, 0, 0, kHeader) == 0 && Put(a, ha, kAcross, across) == 0 &&
            a.LockRegion(ha, 1, 0, kHeader) == 0 && b.LockRegion(hb, 0, 0, kHeader) == 0 &&
            b.Seek(hb, kAcross) == 0 && b.Read(hb, seen.data(), kRecord, &done) == 0;
  b.LockRegion(hb, 1, 0, kHeader);
  Report(read_ok && seen == across,
         "a record across a page boundary is read current under the next lock", &failed);
  b.Close(hb);
  a.Close(ha);

  // 3. Every flush fails from here on.
  ::setenv("CACHE_CLIENT_FAIL_FLUSH", "1", 1);
  uint16_t locked_write = 0xFFFF;
  if (a.Open(kName, 0x42, &ha) == 0 && a.LockRegion(ha, 0, 0, kHeader) == 0) {
    locked_write = Put(a, ha, kHeader, std::string(kRecord, 'S'));
    a.LockRegion(ha, 1, 0, kHeader);
  }
  a.Close(ha);
  Report(locked_write == 31,
         "a write under the lock whose flush failed returns the error (got " +
             std::to_string(locked_write) + ")",
         &failed);
  uint16_t closed = 0xFFFF;
  if (a.Open(kName, 0x42, &ha) == 0 && Put(a, ha, kHeader, std::string(kRecord, 'T')) == 0) {
    closed = a.Close(ha);
  }
  Report(closed == 31,
         "the close after a write whose flush failed returns the error (got " +
             std::to_string(closed) + ")",
         &failed);
  ::unsetenv("CACHE_CLIENT_FAIL_FLUSH");
  std::string path;
  if (a.ResolvePath(kName, &path) == 0) std::remove(path.c_str());
  return failed == 0 ? 0 : 1;
}
