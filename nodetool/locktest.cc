#include "nodetool/locktest.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "nodetool/locktest_side.h"

namespace torniq::nodetool {

using namespace locktest;

std::vector<LockFinding> CoherenceFindings(const std::vector<CoherenceRound>& rounds,
                                           const std::string& dir, const std::string& dir2) {
  int stale = 0, short_length = 0, failed = 0, in_window = 0;
  for (const CoherenceRound& r : rounds) {
    if (!r.ran) {
      ++failed;
      continue;
    }
    if (r.stale_data) ++stale;
    if (r.stale_length) ++short_length;
    if (r.in_window) ++in_window;
  }
  std::vector<LockFinding> out;
  const std::string rounds_text = " of " + std::to_string(rounds.size()) + " rounds";
  if (stale > 0) {
    out.push_back(Bad("a write made under a lock through " + dir +
                      " was read stale under the next lock through " + dir2 + " in " +
                      std::to_string(stale) + rounds_text + ": the client caches data past " +
                      "the lock; " + kWhatToChange));
  }
  if (short_length > 0) {
    out.push_back(Bad("a file grown under a lock through " + dir + " showed its old length " +
                      "under the next lock through " + dir2 + " in " +
                      std::to_string(short_length) + rounds_text + ": the client caches file " +
                      "attributes past the lock (GlusterFS: performance.stat-prefetch off); " +
                      kWhatToChange));
  }
  if (failed > 0) {
    out.push_back(Bad("the write or the lock under test failed through " + dir + " or " + dir2 +
                      " in " + std::to_string(failed) + rounds_text));
  }
  if (!out.empty()) return out;
  if (in_window < kRoundsNeeded) {
    out.push_back(Inconclusive(
        "a write and a length made under a lock through " + dir +
        " were read under the next "
        "lock through " +
        dir2 + ", but only " + std::to_string(in_window) + rounds_text + " reread within " +
        std::to_string(static_cast<int>(kCacheWindowSeconds * 1000)) +
        " ms of the last read, and a client cache that keeps bytes for about a second "
        "(GlusterFS's defaults) shows only then: the round trips are too slow to tell; run it "
        "where the share answers faster, or check the mount options by hand "
        "(docs/several-machines.md)"));
    return out;
  }
  out.push_back(Ok("a write and a length made under a lock through " + dir +
                   " are read under the next lock through " + dir2));
  return out;
}

LockFinding UntestedNote() {
  return Note(
      "not tested: whether a lock the file system drops (a client cut off for longer than the "
      "server waits, a server restarted) lets the handle go on without it; GlusterFS: set "
      "client.strict-locks on; NFS: a hard mount; see docs/several-machines.md");
}

std::vector<LockFinding> LockTest(const std::string& dir, const std::string& dir2) {
  std::vector<LockFinding> out;
  const std::string name = ScratchName();
  Side a(dir);
  uint16_t ha = 0;
  if (a.dos.Create(name, &ha) != 0 || !a.Fill(ha, 0, std::string(kHeader + 2 * kRecord, '0'))) {
    out.push_back(Bad("cannot create a file in " + dir +
                      ": the door's nodes must be able to "
                      "write there"));
    Remove(dir, name);
    return out;
  }
  uint16_t code = a.dos.LockRegion(ha, 0, 0, kHeader);
  if (code != 0) {
    out.push_back(Bad("a lock in " + dir + " was refused (DOS code " + std::to_string(code) +
                      "): the file system does not carry byte-range locks; " + kWhatToChange));
    a.dos.Close(ha);
    Remove(dir, name);
    return out;
  }

  // Another process, through DIR2: refused on the held range, granted beside it.
  int refused = Reap(Spawn([&] {
    Side b(dir2);
    uint16_t hb = 0;
    return b.dos.Open(name, kShared, &hb) == 0 && b.dos.LockRegion(hb, 0, 0, kHeader) != 0;
  }));
  out.push_back(refused == 0
                    ? Ok("a lock held through " + dir + " is refused through " + dir2)
                    : Bad("a lock held through " + dir + " was granted again through " + dir2 +
                          ": the locks stay on each machine (NFS: never nolock or "
                          "local_lock; SMB: never nobrl)"));
  int beside = Reap(Spawn([&] {
    Side b(dir2);
    uint16_t hb = 0;
    return b.dos.Open(name, kShared, &hb) == 0 && b.dos.LockRegion(hb, 0, 100, kHeader) == 0;
  }));
  out.push_back(beside == 0 ? Ok("a range beside a held lock is granted")
                            : Bad("a range beside a held lock was refused: the file system "
                                  "locks whole files, the nodes would wait on each other"));
  a.dos.LockRegion(ha, 1, 0, kHeader);

  // A lock whose process is killed vanishes.
  int ready[2];
  if (::pipe(ready) == 0) {
    pid_t holder = Spawn([&] {
      Side b(dir2);
      uint16_t hb = 0;
      bool locked = b.dos.Open(name, kShared, &hb) == 0 && b.dos.LockRegion(hb, 0, 0, kHeader) == 0;
      char c = locked ? 'y' : 'n';
      if (::write(ready[1], &c, 1) != 1) return false;
      ::pause();
      return true;
    });
    char c = 'n';
    bool held = ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
    ::close(ready[1]);
    if (holder > 0) ::kill(holder, SIGKILL);
    Reap(holder);
    bool freed = held && a.LockWithin(ha, 0, kHeader, 30);
    if (freed) a.dos.LockRegion(ha, 1, 0, kHeader);
    out.push_back(!held   ? Bad("a lock could not be taken through " + dir2)
                  : freed ? Ok("a lock vanishes when its process is killed")
                          : Bad("a lock outlived its killed process by 30 s: a node that "
                                "dies would block the others; check the server's lock "
                                "recovery (NFSv4 lease, SMB oplocks)"));
  }

  // Coherence: B has read the record and the file's last bytes (its
  // client holds them) before A writes the record and appends under the
  // lock; then B reads both under the lock, on its old handle and on a new
  // one, as a node reads the user record and an appending node the tail.
  // A client cache that keeps bytes for about a second shows only when the
  // reread comes within that second: rounds whose reread came later tell
  // nothing, and the rounds repeat until enough came soon enough.
  std::vector<CoherenceRound> rounds;
  int in_window = 0;
  for (int round = 1; round <= kRoundsMax && in_window < kRoundsNeeded; ++round) {
    bool stale_length = false, stale_data = false, late = false;
    int r = Reap(SpawnCoded(
        [&] {
          Side b(dir2);
          uint16_t hb = 0;
          std::string seen;
          const uint32_t old_end =
              kHeader + kRecord * static_cast<uint32_t>(round + 1);  // round counts from 1
          const std::string record(kRecord, static_cast<char>('A' + round % 26));
          const std::string appended(kRecord, static_cast<char>('a' + round % 26));
          if (b.dos.Open(name, kShared, &hb) != 0) return false;
          // These reads only fill B's client: a stale client may well read short.
          b.Take(hb, kHeader, &seen);
          b.Take(hb, old_end - kRecord, &seen);
          const auto filled = std::chrono::steady_clock::now();
          pid_t writer = Spawn([&] {
            Side w(dir);
            uint16_t hw = 0;
            return w.dos.Open(name, kShared, &hw) == 0 && w.LockWithin(hw, 0, kHeader, 10) &&
                   w.Fill(hw, kHeader, record) && w.Fill(hw, old_end, appended) &&
                   w.dos.LockRegion(hw, 1, 0, kHeader) == 0 && w.dos.Close(hw) == 0;
          });
          if (Reap(writer) != 0) return false;
          // The handle B kept, then a new one.
          for (int fresh = 0; fresh < 2; ++fresh) {
            if (fresh == 1 && (b.dos.Close(hb) != 0 || b.dos.Open(name, kShared, &hb) != 0)) {
              return false;
            }
            uint32_t length = 0;
            std::string tail;
            // The length first, before any read could bring fresh attributes
            // along: an appending node looks at the length at once.
            if (!b.LockWithin(hb, 0, kHeader, 10)) return false;
            bool length_ok = b.dos.Length(hb, &length) == 0 && length == old_end + kRecord;
            bool data_ok = b.Take(hb, kHeader, &seen) && seen == record &&
                           b.Take(hb, old_end, &tail) && tail == appended;
            b.dos.LockRegion(hb, 1, 0, kHeader);
            if (!length_ok) stale_length = true;
            if (!data_ok) stale_data = true;
            // The old handle's reread decides: the new one opened later still.
            if (fresh == 0) {
              late =
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - filled).count() >
                  kCacheWindowSeconds;
            }
          }
          return true;
        },
        [&] { return (late ? 4 : 0) | (stale_length ? 2 : 0) | (stale_data ? 1 : 0); }));
    CoherenceRound seen;
    seen.ran = r >= 0 && r <= 7;
    if (seen.ran) {
      seen.stale_data = (r & 1) != 0;
      seen.stale_length = (r & 2) != 0;
      seen.in_window = (r & 4) == 0;
    }
    if (seen.in_window) ++in_window;
    rounds.push_back(seen);
    // A share too slow for any of the first rounds will not become fast.
    if (round == kRoundsNeeded && in_window == 0) break;
  }
  for (LockFinding& f : CoherenceFindings(rounds, dir, dir2)) out.push_back(std::move(f));
  out.push_back(UntestedNote());
  a.dos.Close(ha);
  Remove(dir, name);
  return out;
}

}  // namespace torniq::nodetool
