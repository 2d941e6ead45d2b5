#include "tools/nodetool/locktest.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_clock.h"
#include "platform/dos_posix.h"

namespace torniq::nodetool {

namespace {

constexpr uint32_t kHeader = 12;  // the range the door locks
constexpr uint16_t kRecord = 1024;
constexpr uint8_t kShared = 0x42;  // the door's open mode for host files
constexpr const char* kWhatToChange =
    "mount the share so that a lock is a coherence point (NFS: close-to-open left on, no "
    "nocto; SMB: cache=strict; GlusterFS: performance.write-behind, io-cache, read-ahead, "
    "quick-read, open-behind and stat-prefetch off; see docs/several-machines.md)";

// One process's view of a directory through the door's file layer.
struct Side {
  explicit Side(const std::string& dir) : clock(wall), dos(Options(dir), clock) {}
  static PosixDos::Options Options(const std::string& dir) {
    PosixDos::Options o;
    o.root = dir;
    return o;
  }
  bool Fill(uint16_t h, uint32_t at, const std::string& bytes) {
    uint16_t done = 0;
    return dos.Seek(h, at) == 0 &&
           dos.Write(h, bytes.data(), static_cast<uint16_t>(bytes.size()), &done) == 0 &&
           done == bytes.size();
  }
  bool Take(uint16_t h, uint32_t at, std::string* out) {
    out->assign(kRecord, '\0');
    uint16_t done = 0;
    return dos.Seek(h, at) == 0 && dos.Read(h, out->data(), kRecord, &done) == 0 && done == kRecord;
  }
  // Tries the lock for up to `seconds`; true when granted.
  bool LockWithin(uint16_t h, uint32_t at, uint32_t n, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      if (dos.LockRegion(h, 0, at, n) == 0) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  WallClockSource wall;
  DosClock clock;
  PosixDos dos;
};

std::string ScratchName() { return "TLOCK" + std::to_string(::getpid() % 1000) + ".TMP"; }

void Remove(const std::string& dir, const std::string& name) {
  std::remove((dir + "/" + name).c_str());
}

// Runs `body` in a child process; its exit code (0 true, 1 false), or -1.
template <typename Body>
pid_t Spawn(Body body) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body() ? 0 : 1);
  return pid;
}

// The same, the child's exit code `code()` when `body` found what it
// tried, 4 when it could not try.
template <typename Body, typename Code>
pid_t SpawnCoded(Body body, Code code) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    bool tried = body();
    int c = code();
    ::_exit(tried || c != 0 ? c : 4);
  }
  return pid;
}

int Reap(pid_t pid) {
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

LockFinding Ok(std::string line) { return {true, "ok: " + line}; }
LockFinding Bad(std::string line) { return {false, "error: " + line}; }

}  // namespace

std::vector<LockFinding> LockTest(const std::string& dir, const std::string& dir2) {
  std::vector<LockFinding> out;
  // Made once in the parent and captured by the children, because the name comes from the process
  // id and a child would work out another. Process 41234 gives TLOCK234.TMP, which fits the DOS
  // 8.3 form.
  const std::string name = ScratchName();
  Side a(dir);
  uint16_t ha = 0;
  // The file starts as the header and two records, 12 + 2 * 1024 = 2060 bytes, which is the old
  // end that round 1 below counts on.
  if (a.dos.Create(name, &ha) != 0 || !a.Fill(ha, 0, std::string(kHeader + 2 * kRecord, '0'))) {
    out.push_back(Bad("cannot create a file in " + dir +
                      ": the door's nodes must be able to "
                      "write there"));
    // Create may have worked and only the fill failed, so the file is removed in either case.
    Remove(dir, name);
    return out;
  }
  // The second argument is 0 to lock and 1 to unlock; offset and length follow. This lock stays
  // held through the next two checks.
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
    // Bytes 100 to 111 do not overlap the held bytes 0 to 11, so only a file system that locks
    // more than was asked for refuses them.
    return b.dos.Open(name, kShared, &hb) == 0 && b.dos.LockRegion(hb, 0, 100, kHeader) == 0;
  }));
  out.push_back(beside == 0 ? Ok("a range beside a held lock is granted")
                            : Bad("a range beside a held lock was refused: the file system "
                                  "locks whole files, the nodes would wait on each other"));
  // The next child must be able to take this same range.
  a.dos.LockRegion(ha, 1, 0, kHeader);

  // A lock whose process is killed vanishes.
  int ready[2];
  // The pipe tells the parent when the lock is really held, so that it does not kill the child too
  // early. The child sends y or n and then sleeps with the lock until the signal comes.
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
    // The test matters: after a failed fork holder is -1, and kill with -1 signals every process
    // the user may signal.
    if (holder > 0) ::kill(holder, SIGKILL);
    // Waiting here means the holder is gone before the 30 seconds for its lock begin to run. The
    // result is not used, since a killed child gives -1 anyway.
    Reap(holder);
    bool freed = held && a.LockWithin(ha, 0, kHeader, 30);
    // Released again, or the writers and readers of the rounds below would wait for it in vain.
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
  int stale = 0, short_length = 0, failed = 0, rounds = 8;
  for (int round = 1; round <= rounds; ++round) {
    // The child changes its own copies of these flags. The second lambda runs in that same child
    // and packs them into the exit code, which is all the parent gets.
    bool stale_length = false, stale_data = false;
    int r = Reap(SpawnCoded(
        [&] {
          Side b(dir2);
          uint16_t hb = 0;
          std::string seen;
          // Each round appends one record, so the end moves on by 1024: 2060 in round 1, 3084 in
          // round 2, 9228 in round 8.
          const uint32_t old_end = kHeader + kRecord * (round + 1u);
          const std::string record(kRecord, static_cast<char>('A' + round));
          const std::string appended(kRecord, static_cast<char>('a' + round));
          if (b.dos.Open(name, kShared, &hb) != 0) return false;
          // These reads only fill B's client: a stale client may well read short.
          b.Take(hb, kHeader, &seen);
          b.Take(hb, old_end - kRecord, &seen);
          // The writer is a child of the reader, so B's handle stays open while another process
          // changes the file. It holds the lock over both writes and unlocks only after them.
          pid_t writer = Spawn([&] {
            Side w(dir);
            uint16_t hw = 0;
            return w.dos.Open(name, kShared, &hw) == 0 && w.LockWithin(hw, 0, kHeader, 10) &&
                   w.Fill(hw, kHeader, record) && w.Fill(hw, old_end, appended) &&
                   w.dos.LockRegion(hw, 1, 0, kHeader) == 0 && w.dos.Close(hw) == 0;
          });
          // False with no flag set becomes exit code 4, so a failed writer counts as a failed
          // round and not as a stale one.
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
            // In round 1 the new length must be 2060 + 1024 = 3084.
            bool length_ok = b.dos.Length(hb, &length) == 0 && length == old_end + kRecord;
            bool data_ok = b.Take(hb, kHeader, &seen) && seen == record &&
                           b.Take(hb, old_end, &tail) && tail == appended;
            b.dos.LockRegion(hb, 1, 0, kHeader);
            // The flags add up over both handles, so one stale view is enough to mark the round.
            if (!length_ok) stale_length = true;
            if (!data_ok) stale_data = true;
          }
          return !stale_length && !stale_data;
        },
        [&] { return (stale_length ? 2 : 0) | (stale_data ? 1 : 0); }));
    // Here r is 0 when all was current, 1 for stale data, 2 for a stale length and 3 for both. A
    // round that could not be tried gives 4, and a child that did not exit normally gives -1.
    if (r < 0 || r > 3) ++failed;
    if (r > 0 && r <= 3) {
      if (r & 1) ++stale;
      if (r & 2) ++short_length;
    }
  }
  const std::string rounds_text = " of " + std::to_string(rounds) + " rounds";
  if (stale == 0 && short_length == 0 && failed == 0) {
    out.push_back(Ok("a write and a length made under a lock through " + dir +
                     " are read under the next lock through " + dir2));
  }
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
  a.dos.Close(ha);
  Remove(dir, name);
  return out;
}

}  // namespace torniq::nodetool

namespace torniq::nodetool {

namespace {

constexpr const char* kPeerData = "TLOCKP.DAT";
constexpr double kPeerWaitSeconds = 120;

std::string PeerPath(const std::string& dir, const std::string& step) {
  return dir + "/TLOCKP." + step;
}

// Leaves a sign for the other machine; false when it cannot be made.
bool Signal(const std::string& dir, const std::string& step) {
  int fd = ::open(PeerPath(dir, step).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::fsync(fd);
  ::close(fd);
  return true;
}

// Waits for the other machine's sign, polling the directory.
bool Await(const std::string& dir, const std::string& step) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kPeerWaitSeconds);
  while (::access(PeerPath(dir, step).c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

void RemovePeerFiles(const std::string& dir) {
  for (const char* step :
       {"LEAD", "DAT", "READY", "OPENED", "LOCKED", "TRIED", "UNLOCKED", "DONE", "STALE"}) {
    std::remove(PeerPath(dir, step).c_str());
  }
}

LockFinding Lost(const std::string& step) {
  return Bad("the other machine did not answer (" + step + ") within " +
             std::to_string(static_cast<int>(kPeerWaitSeconds)) +
             " s: run `nodetool locktest --peer DIR` on both machines at once, on the same "
             "shared directory (TLOCKP.* files left by a run that was stopped: remove them)");
}

// The first machine: makes the file, holds the lock, writes under it.
void Lead(const std::string& dir, std::vector<LockFinding>& out) {
  Side a(dir);
  uint16_t h = 0;
  const std::string record(kRecord, 'L'), appended(kRecord, 'l');
  if (a.dos.Create(kPeerData, &h) != 0 || !a.Fill(h, 0, std::string(kHeader + kRecord, '0')) ||
      a.dos.Close(h) != 0 || !Signal(dir, "READY")) {
    out.push_back(Bad("cannot write in " + dir));
    return;
  }
  if (!Await(dir, "OPENED")) return out.push_back(Lost("opened"));
  if (a.dos.Open(kPeerData, kShared, &h) != 0 || a.dos.LockRegion(h, 0, 0, kHeader) != 0 ||
      !a.Fill(h, kHeader, record) || !a.Fill(h, kHeader + kRecord, appended) ||
      !Signal(dir, "LOCKED")) {
    out.push_back(Bad("the write under a lock in " + dir + " failed"));
    return;
  }
  if (!Await(dir, "TRIED")) return out.push_back(Lost("tried"));
  a.dos.LockRegion(h, 1, 0, kHeader);
  a.dos.Close(h);
  Signal(dir, "UNLOCKED");
  if (!Await(dir, "DONE")) return out.push_back(Lost("done"));
  bool stale = ::access(PeerPath(dir, "STALE").c_str(), F_OK) == 0;
  out.push_back(stale ? Bad("the other machine read this machine's write under the next lock "
                            "stale: " +
                            std::string(kWhatToChange))
                      : Ok("the other machine was refused this machine's lock and read its "
                           "write under the next lock"));
}

// The second machine: reads first, is refused the held lock, then reads the
// write under the next lock.
void Follow(const std::string& dir, std::vector<LockFinding>& out) {
  if (!Await(dir, "READY")) return out.push_back(Lost("ready"));
  Side b(dir);
  uint16_t h = 0;
  std::string seen, tail;
  if (b.dos.Open(kPeerData, kShared, &h) != 0) {
    out.push_back(Bad("cannot open the other machine's file in " + dir));
    return;
  }
  b.Take(h, kHeader, &seen);
  Signal(dir, "OPENED");
  if (!Await(dir, "LOCKED")) return out.push_back(Lost("locked"));
  bool refused = b.dos.LockRegion(h, 0, 0, kHeader) != 0;
  if (!refused) b.dos.LockRegion(h, 1, 0, kHeader);
  bool beside = b.dos.LockRegion(h, 0, 100, kHeader) == 0;
  if (beside) b.dos.LockRegion(h, 1, 100, kHeader);
  out.push_back(refused ? Ok("a lock the other machine holds is refused here")
                        : Bad("a lock the other machine holds was granted here: the locks stay "
                              "on each machine (NFS: never nolock or local_lock; SMB: never "
                              "nobrl)"));
  out.push_back(beside ? Ok("a range beside the other machine's lock is granted")
                       : Bad("a range beside the other machine's lock was refused: the file "
                             "system locks whole files"));
  Signal(dir, "TRIED");
  if (!Await(dir, "UNLOCKED")) return out.push_back(Lost("unlocked"));
  uint32_t length = 0;
  bool current = b.LockWithin(h, 0, kHeader, 30) && b.dos.Length(h, &length) == 0 &&
                 length == kHeader + 2u * kRecord && b.Take(h, kHeader, &seen) &&
                 seen == std::string(kRecord, 'L') && b.Take(h, kHeader + kRecord, &tail) &&
                 tail == std::string(kRecord, 'l');
  b.dos.LockRegion(h, 1, 0, kHeader);
  b.dos.Close(h);
  out.push_back(current ? Ok("the other machine's write and length under its lock are read "
                             "here under the next lock")
                        : Bad("the other machine's write under its lock was read stale here "
                              "under the next lock: " +
                              std::string(kWhatToChange)));
  if (!current) Signal(dir, "STALE");
  Signal(dir, "DONE");
}

}  // namespace

std::vector<LockFinding> LockTestPeer(const std::string& dir) {
  // This machine's own checks first, then the two machines together.
  std::vector<LockFinding> out = LockTest(dir, dir);
  int fd = ::open(PeerPath(dir, "LEAD").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::close(fd);
    Lead(dir, out);
    RemovePeerFiles(dir);
  } else if (errno == EEXIST) {
    Follow(dir, out);
  } else {
    out.push_back(Bad("cannot write in " + dir));
  }
  return out;
}

}  // namespace torniq::nodetool
