// The Linux implementation of the DOS seam.
//
// Files: DOS paths resolve against `root` (the node directory); backslashes
// separate; "X:" maps to the directory in the platform setting DOSDRIVE_X
// (3 when unset); a name missing exactly is matched without regard to case.
// Host record files are opened read-write; locks are open-file-description
// locks (F_OFD_SETLK), so they exclude other processes and other handles.
// A lock is a coherence point, also between machines sharing the files:
// what is read under it is read past the client's cache, what was written
// under it reaches the file system before it is released.
//
// Driver link: the Unix-domain stream socket `doordrv.sock` in `root`,
// spoken as the request/reply protocol of docs/driver-link.md.  Requests
// whose replies the door does not use (functions 6 and 15, byte writes) are
// held and go out with the next request that waits, at the next paced sleep
// (FlushDriverLink) or at the close.
//
// Clock: the run's local time (WallClockSource: read at the start, then
// monotonic) through the shared DosClock (also read by PosixBios); the time
// of day counts BIOS ticks as a DOS clock does; the system clock is never
// changed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_clock.h"

namespace torniq {

// Local time for one run, microseconds since 1970-01-01 00:00 local: the
// system's local time read once, when the source is made, and the
// monotonic clock's time since.  A change of the clocks (daylight saving) or
// a step of the system clock (NTP, the sysop's date command) during the run
// changes nothing the door sees, and its midnight passes when the run's
// local midnight comes.  The next run starts from the system's local time
// again.
class WallClockSource : public ClockSource {
 public:
  // The two system clocks it reads, in microseconds: the local wall time
  // (since 1970-01-01 00:00 local) and the monotonic clock.
  struct SystemClocks {
    std::function<int64_t()> local_wall;
    std::function<int64_t()> monotonic;
  };
  // The system's own clocks.
  WallClockSource();
  explicit WallClockSource(SystemClocks clocks);
  int64_t NowMicros() override;

  // The system's local wall time now, read through its time zone.
  static int64_t SystemLocalWallMicros();

 private:
  SystemClocks clocks_;
  int64_t start_local_ = 0;
  int64_t start_monotonic_ = 0;
};

class PosixDos : public Dos {
 public:
  using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;
  struct Options {
    std::string root = ".";                    // the door's current directory
    std::string socket_name = "doordrv.sock";  // in root
    EnvLookup env;                             // default: the process environment
    DosVersion version{7, 10};
    // The time of day steps with the BIOS tick, and a poll that gives the
    // same time again sleeps until the next tick.  Off: the time to the
    // hundredth, never a pause.
    bool pace_clock_polls = true;
    // Reads under a lock pass the client's cache and writes are flushed
    // before the unlock (see dos_posix_files.cc); off only to measure it.
    bool coherent_locks = true;
  };

  PosixDos(Options options, DosClock& clock);
  ~PosixDos() override;
  PosixDos(const PosixDos&) = delete;
  PosixDos& operator=(const PosixDos&) = delete;

  DosVersion Version() override { return options_.version; }
  DosDate GetDate() override;
  void SetDate(DosDate date) override;
  DosTime GetTime() override;
  std::optional<std::string> GetEnv(std::string_view name) override;

  FarPtr GetVector(uint8_t vector) override;
  bool CallInterrupt(uint8_t intno, Regs& regs, std::span<const uint8_t> block) override;
  bool WriteFarByte(FarPtr at, uint8_t value) override;

  uint16_t FindFile(std::string_view path, uint8_t attributes, uint32_t* size) override;
  uint16_t Open(std::string_view path, uint8_t mode, uint16_t* handle) override;
  uint16_t Create(std::string_view path, uint16_t* handle) override;
  uint16_t Seek(uint16_t handle, uint32_t offset) override;
  uint16_t Read(uint16_t handle, void* buffer, uint16_t count, uint16_t* done) override;
  uint16_t Write(uint16_t handle, const void* buffer, uint16_t count, uint16_t* done) override;
  uint16_t Length(uint16_t handle, uint32_t* length) override;
  uint16_t OpenAppend(std::string_view path, std::string_view like, uint16_t* handle,
                      int* last_byte) override;
  uint16_t Close(uint16_t handle) override;
  uint16_t LockRegion(uint16_t handle, uint8_t mode, uint32_t offset, uint32_t length) override;

  // Writes out the driver requests held and reads their replies; true when
  // the link stands (or there never was one).  A bad or missing reply breaks
  // the link: every later driver call fails.  Called before every sleep of
  // the program, so nothing waits on a request that was never sent.
  bool FlushDriverLink();

  // The most replies left unread: a driver that answers each request as it
  // reads it never blocks writing, so neither side waits on the other.
  static constexpr int kMaxUnread = 64;

  // The Unix path a DOS path resolves to (0), or the DOS error (2, 3).
  uint16_t ResolvePath(std::string_view dos_path, std::string* unix_path);
  // SLBBS when the sysop set it to an absolute Linux path of an existing
  // directory other than "/", without its trailing slashes; otherwise "".
  // A path that begins with it resolves under that directory.
  std::string LinuxSlbbsDir();

 private:
  struct OpenFile {
    int fd = -1;
    std::string unix_path;
    bool writable = false;
    bool write_only = false;
    bool append = false;  // OpenAppend: whole writes at the end, nothing else
    // Bytes written through this handle that have not been flushed to the
    // file system yet.
    bool unflushed = false;
    uint16_t flush_error = 0;  // a flush that failed, reported from then on
    // The byte ranges this handle holds locked, {offset, length}: DOS
    // unlocks only a range exactly as it was locked.
    std::vector<std::pair<uint32_t, uint32_t>> locks;
  };
  // File layer (dos_posix_files.cc).
  OpenFile* FindOpen(uint16_t handle);
  uint16_t AddOpen(OpenFile file, uint16_t* handle);
  // Hands what this handle wrote to the file system (fdatasync); the code.
  uint16_t Flush(OpenFile& file);
  // A write of an OpenAppend handle: whole at the end, or nothing.
  uint16_t Append(OpenFile& file, const void* buffer, uint16_t count, uint16_t* done);
  // Driver link (driver_socket_posix.cc).
  bool RecvAll(void* data, std::size_t n);
  // Sends the held requests in one write and reads every reply: the held
  // ones must be what expected_ says, the rest (reply.size() bytes, the
  // reply of the last request held) goes to `reply`.  False, with the link
  // dropped, on any failure.
  bool Exchange(std::span<uint8_t> reply);
  // Counts a request just held whose reply must be `expected_reply`; writes
  // out at the bound.
  bool Hold(std::span<const uint8_t> expected_reply);
  void DropLink();

  Options options_;
  DosClock& clock_;
  std::map<uint16_t, OpenFile> files_;
  uint16_t next_handle_ = 5;
  int socket_fd_ = -1;
  bool link_closed_ = false;           // the link was up once (or refused); never again
  std::vector<uint8_t> held_;          // requests not yet written
  std::vector<uint8_t> expected_;      // the replies the held requests must get
  std::vector<uint8_t> reply_buffer_;  // what one exchange reads
  int unread_ = 0;                     // held requests
  DosTime last_time_{99, 99, 99, 99};  // the time GetTime gave last
  int time_repeats_ = 0;               // reads in a row that gave it again
};

}  // namespace torniq
