// What the two halves of nodetool locktest share: one process's view of a
// directory through the door's file layer, child processes, the findings.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "nodetool/locktest.h"
#include "platform/dos_clock.h"
#include "platform/dos_posix.h"

namespace torniq::nodetool::locktest {

inline constexpr uint32_t kHeader = 12;  // the range the door locks
inline constexpr uint16_t kRecord = 1024;
inline constexpr uint8_t kShared = 0x42;  // the door's open mode for host files
inline constexpr const char* kWhatToChange =
    "mount the share so that a lock is a coherence point (NFS: close-to-open left on, no "
    "nocto; SMB: cache=strict; GlusterFS: performance.write-behind, io-cache, read-ahead, "
    "quick-read, open-behind, stat-prefetch, readdir-ahead and nl-cache off; see "
    "docs/several-machines.md)";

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

inline std::string ScratchName() { return "TLOCK" + std::to_string(::getpid() % 1000) + ".TMP"; }

inline void Remove(const std::string& dir, const std::string& name) {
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
// tried, kCouldNotTry when it could not try.
inline constexpr int kCouldNotTry = 64;
template <typename Body, typename Code>
pid_t SpawnCoded(Body body, Code code) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    bool tried = body();
    int c = code();
    ::_exit(tried || c != 0 ? c : kCouldNotTry);
  }
  return pid;
}

inline int Reap(pid_t pid) {
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline LockFinding Ok(std::string line) { return {true, "ok: " + line}; }
inline LockFinding Bad(std::string line) { return {false, "error: " + line}; }
// Neither: the check could not tell (a finding that is not a pass).
inline LockFinding Inconclusive(std::string line) { return {false, "inconclusive: " + line}; }
// Said for the sysop's attention; not a check, not a failure.
inline LockFinding Note(std::string line) { return {true, "note: " + line}; }

}  // namespace torniq::nodetool::locktest
