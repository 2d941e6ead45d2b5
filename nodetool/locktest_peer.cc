// nodetool locktest --peer: two machines meeting through files in the
// shared directory.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "nodetool/locktest.h"
#include "nodetool/locktest_side.h"

namespace torniq::nodetool {

using namespace locktest;

namespace {

// Must stay the name PeerPath gives for step "DAT", since RemovePeerFiles deletes the data file by
// that step.
constexpr const char* kPeerData = "TLOCKP.DAT";
// The limit for each Await on its own, not for the whole meeting.
constexpr double kPeerWaitSeconds = 120;

std::string PeerPath(const std::string& dir, const std::string& step) {
  return dir + "/TLOCKP." + step;
}

// Leaves a sign for the other machine; false when it cannot be made.
bool Signal(const std::string& dir, const std::string& step) {
  // The file's existence is the whole message, so nothing is written in it. Without O_EXCL, a sign
  // that already exists also counts as made.
  int fd = ::open(PeerPath(dir, step).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::fsync(fd);
  ::close(fd);
  return true;
}

// Waits for the other machine's sign, polling the directory.
bool Await(const std::string& dir, const std::string& step) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kPeerWaitSeconds);
  // Any failure of access counts as "not there yet", so an unreachable directory also ends in the
  // timeout.
  while (::access(PeerPath(dir, step).c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

void RemovePeerFiles(const std::string& dir) {
  // Every step that Lead or Follow signals has to be listed: a sign left behind would let the next
  // run's Await return at once.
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
  // The two sides take turns: READY, LOCKED and UNLOCKED are made here, OPENED, TRIED and DONE by
  // Follow. A step renamed on one side leaves the other waiting until its timeout.
  Side a(dir);
  uint16_t h = 0;
  const std::string record(kRecord, 'L'), appended(kRecord, 'l');
  // The file ends at kHeader + kRecord, one old record of zeros, so the later write at that offset
  // grows it. READY comes after the close, when the content is complete.
  if (a.dos.Create(kPeerData, &h) != 0 || !a.Fill(h, 0, std::string(kHeader + kRecord, '0')) ||
      a.dos.Close(h) != 0 || !Signal(dir, "READY")) {
    out.push_back(Bad("cannot write in " + dir));
    return;
  }
  // The write has to wait until the other machine has read the old record, or its client would
  // have nothing old to show.
  if (!Await(dir, "OPENED")) return out.push_back(Lost("opened"));
  // The lock is still held when LOCKED appears, and both writes are already done under it.
  if (a.dos.Open(kPeerData, kShared, &h) != 0 || a.dos.LockRegion(h, 0, 0, kHeader) != 0 ||
      !a.Fill(h, kHeader, record) || !a.Fill(h, kHeader + kRecord, appended) ||
      !Signal(dir, "LOCKED")) {
    out.push_back(Bad("the write under a lock in " + dir + " failed"));
    return;
  }
  if (!Await(dir, "TRIED")) return out.push_back(Lost("tried"));
  // A first argument of 1 releases the range that 0 took. UNLOCKED follows the close, so the other
  // side's next lock comes after both.
  a.dos.LockRegion(h, 1, 0, kHeader);
  a.dos.Close(h);
  Signal(dir, "UNLOCKED");
  if (!Await(dir, "DONE")) return out.push_back(Lost("done"));
  // A single look is enough because Follow makes STALE, if at all, before DONE.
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
  // The result is ignored: this read only gives the client the old record to hold. The handle
  // stays open for the reread below.
  b.Take(h, kHeader, &seen);
  Signal(dir, "OPENED");
  if (!Await(dir, "LOCKED")) return out.push_back(Lost("locked"));
  bool refused = b.dos.LockRegion(h, 0, 0, kHeader) != 0;
  // A lock granted by mistake is given back, so that it does not affect the tries that follow.
  if (!refused) b.dos.LockRegion(h, 1, 0, kHeader);
  // The two ranges are apart only while kHeader is at most 100.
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
  // The length is asked before any read, which might bring fresh attributes along. An old length
  // would be kHeader + kRecord, one record short. A lock not obtained within the wait gives the
  // same finding as stale data.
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
  // This order matters: Lead looks for STALE as soon as it sees DONE, then the files are removed.
  if (!current) Signal(dir, "STALE");
  Signal(dir, "DONE");
}

}  // namespace

std::vector<LockFinding> LockTestPeer(const std::string& dir) {
  // This machine's own checks first, then the two machines together.
  std::vector<LockFinding> out = LockTest(dir, dir);
  // O_EXCL lets just one machine create LEAD; the other gets EEXIST and follows.
  int fd = ::open(PeerPath(dir, "LEAD").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::close(fd);
    Lead(dir, out);
    // Runs after Lead's early returns too. The follower removes nothing, since the leader may
    // still be waiting for its signs.
    RemovePeerFiles(dir);
  } else if (errno == EEXIST) {
    Follow(dir, out);
  } else {
    out.push_back(Bad("cannot write in " + dir));
  }
  return out;
}

}  // namespace torniq::nodetool
