// nodetool locktest: what the door relies on in a shared directory, tried
// through the door's own file layer on a scratch file of its own:
//  - a lock is exclusive between two processes (the second through DIR2);
//  - a range beside a held lock is granted;
//  - a lock vanishes when its process is killed;
//  - a write made under a lock through DIR, and a length it grew to, are
//    read under the next lock through DIR2 on a handle opened before.
// DIR2 is another mount of the same share on this machine (or DIR itself).
// With --peer, the second process is on another machine (LockTestPeer).
#pragma once

#include <string>
#include <vector>

namespace torniq::nodetool {

struct LockFinding {
  bool ok = false;
  std::string line;  // what was found and, for a failure, what to change
};

// The findings, one a check, in order; nothing is left in either directory.
std::vector<LockFinding> LockTest(const std::string& dir, const std::string& dir2);

// The same on one machine of two that run it at once on the same shared
// directory (`nodetool locktest --peer DIR`): this machine's own checks,
// then the two meet through files in DIR (TLOCKP.*): the first to come
// holds a lock and writes under it, the other is refused that lock, granted
// a range beside it and reads the write under the next lock.  The first
// removes the files at the end.
std::vector<LockFinding> LockTestPeer(const std::string& dir);

}  // namespace torniq::nodetool
