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

// What one round of the coherence check saw: whether it ran to the end, the
// write or the length read stale under the next lock, and whether the
// reread came soon enough after the other client last read the file that a
// cache of about a second would still have held the old bytes.
struct CoherenceRound {
  bool ran = false;
  bool stale_data = false;
  bool stale_length = false;
  bool in_window = false;
};

// The check repeats its rounds until kRoundsNeeded of them reread within
// the window, kRoundsMax at most (kRoundsNeeded when none of those did).  A reread within
// kCacheWindowSeconds of the last read through the other mount is inside the window.
inline constexpr int kRoundsNeeded = 8;
inline constexpr int kRoundsMax = 24;
inline constexpr double kCacheWindowSeconds = 0.5;

// The findings of the coherence rounds: an error for stale data, one for a
// stale length, one for rounds that could not run; "ok" only when every
// round ran, none saw anything stale and kRoundsNeeded of them reread
// within the window; otherwise "inconclusive".
std::vector<LockFinding> CoherenceFindings(const std::vector<CoherenceRound>& rounds,
                                           const std::string& dir, const std::string& dir2);

// The line naming what the checks cannot see.
LockFinding UntestedNote();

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
