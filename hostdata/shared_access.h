// Shared access to the host's record files while other nodes use them too:
// the open file with its record geometry, the lock on its 12-byte header
// (the lock on the whole file, taken only on a multi-node host), positioned
// reads and writes with bounded retries, record addressing and the error
// reports.
//
// What blocks: nothing blocks on another node for long.  A refused lock is
// tried 46 times with a 9-tick idle wait after every refusal (about 23 s);
// a read or write refused with 5 or 33 is tried 121 times the same way
// (about a minute).  What ends the program (Halt): READ and WRITE errors
// (exit 2), a missing sharing service (lock code 1), a bad handle (6), a
// sharing buffer overflow (36), and a multi-node host on DOS before 3.30
// (all exit 2).  Every message goes to the local console only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "multitask/multitasker.h"
#include "platform/dos.h"
#include "platform/local_console.h"

namespace torniq {

// An open record file: the DOS handle, whether it is open, and the name
// assigned to it (at most 79 characters).  Record size 1: every position
// and count is in bytes.
struct RecordFile {
  static constexpr std::size_t kNameMax = 79;
  uint16_t handle = 0;
  bool open = false;
  std::string name;
};

// Assigns a name to a record file, cut at 79 characters.
void AssignName(RecordFile& file, std::string_view name);

// One shared record file of the host, with its header geometry.
struct SharedFile {
  RecordFile file;
  uint8_t IsOpen = 0;
  int16_t LockDepth = 0;  // outstanding LockShared calls; DOS is called on 0->1 and 1->0
  uint16_t RecordSize = 0;
  uint32_t FirstRecordOffset = 0;
  std::array<uint8_t, 12> HeaderCopy{};
};

// The operation an error line names.
enum class FileOp : uint8_t { kLock = 0, kUnlock = 1, kRead = 2, kWrite = 3 };

class SharedAccess {
 public:
  static constexpr uint32_t kHeaderSize = 12;  // also the lock region
  static constexpr int kLockAttempts = 46;
  static constexpr int kTransferAttempts = 121;
  static constexpr int16_t kRetryTicks = 9;

  SharedAccess(Dos& dos, LocalConsole& console, Multitask& multitask)
      : dos_(dos), console_(console), multitask_(multitask) {}

  // Start-up: reads the DOS version, clears MultiNode, prepares
  // ClosedSharedFile.
  void InitSharedAccess();

  uint8_t MultiNode() const { return multi_node_; }
  void SetMultiNode(uint8_t on) { multi_node_ = on; }
  DosVersion Version() const { return version_; }
  const SharedFile& ClosedSharedFile() const { return closed_; }
  // The DOS open mode of every open of an existing record file; the host
  // configuration sets it to shared read-write (42h) at start-up.
  uint8_t FileMode() const { return file_mode_; }
  void SetFileMode(uint8_t mode) { file_mode_ = mode; }

  // Locks (mode 0) or unlocks (mode 1) a byte range; 0 at once without any
  // DOS call on a single-node host.  Otherwise tries up to 46 times and
  // returns the last code.
  uint16_t LockRange(uint8_t mode, uint16_t handle, uint32_t offset, uint32_t length);
  // Ends the program for codes 1, 6 and 36; returns for every other code.
  void CheckShareError(uint16_t code);
  // "<OP> Error <code> on file <name>"; does not return for READ and WRITE.
  void ReportFileError(const RecordFile& file, FileOp op, uint16_t code);
  // The assigned name up to its first zero byte, as DOS takes a name.
  static std::string FileNameOf(const RecordFile& file) {
    return file.name.substr(0, file.name.find('\0'));
  }

  // Returns only when all `count` bytes at `offset` were read (written);
  // otherwise reports READ (WRITE) Error and ends the program.  A count of
  // 0 moves nothing and never reaches DOS (a DOS write of 0 bytes would cut
  // the file).  A file that is not open gives error 103.
  void ReadAt(RecordFile& file, void* buffer, uint32_t offset, uint16_t count);
  void WriteAt(RecordFile& file, const void* buffer, uint32_t offset, uint16_t count);
  // The repair for a short read: copies the part of the file that a second
  // handle sees beyond this handle's length through this handle.
  void ResyncFileSize(RecordFile& file);

  // Opens the file by its assigned name and reads its header under the
  // lock; false when the open fails (nothing is reported; OpenCode() then
  // gives the DOS code).
  bool OpenShared(SharedFile& f);
  uint16_t OpenCode() const { return open_code_; }
  // Releases a lock still held, however deep, and closes; harmless twice.
  void CloseShared(SharedFile& f);
  // True when the lock is held; a refusal has been reported (LOCK Error).
  bool LockShared(SharedFile& f);
  void UnlockShared(SharedFile& f);
  void ReadHeader(SharedFile& f);

  // FirstRecordOffset + (n - 1) * RecordSize, formed in 32 bits.
  uint32_t RecordOffset(const SharedFile& f, int32_t n) const;
  // True when record n can be moved into or out of a buffer of
  // `buffer_size` bytes: n >= 1, RecordSize <= buffer_size, and the whole
  // record lies below 4 GiB.  Otherwise writes one line naming the file
  // and returns false.
  bool CheckRecord(const SharedFile& f, int32_t n, std::size_t buffer_size);
  // Record n into (out of) `buffer`.  False, with a line and nothing
  // moved, when CheckRecord refuses; the I/O errors end the program.
  bool ReadRecord(SharedFile& f, int32_t n, std::span<uint8_t> buffer);
  bool WriteRecord(SharedFile& f, int32_t n, std::span<const uint8_t> buffer);
  // One attempt at writing record n, no retry and no report; the code.
  // For putting a record back after a write failed part-way.
  uint16_t WriteRecordOnce(SharedFile& f, int32_t n, std::span<const uint8_t> buffer);
  // Whether the last write (of WriteAt, WriteRecord or WriteRecordOnce)
  // handed any byte to the file system, failed or not: a write that did
  // not may have failed without changing the file.
  bool LastWriteReached() const { return last_write_reached_; }

  // One look at record n of `f`'s file through a handle of its own: opens
  // the file by its name, locks the header (on a multi-node host, one try),
  // reads the record with `f`'s geometry, unlocks and closes.  No retry, no
  // report, nothing ends the program: 0, or the code of the step that
  // failed.  For learning what the file holds after a handle of `f` failed.
  uint16_t LookAtRecord(const SharedFile& f, int32_t n, std::span<uint8_t> buffer);
  // "LOCK lost on file <name>": a record read under the lock changed while
  // the lock was held, so the file system no longer holds the lock.
  void ReportLockLost(const RecordFile& file);
  // The idle wait between the tries of a retry, `ticks` long.
  void Wait(int16_t ticks) { multitask_.IdleWait(ticks); }

 private:
  // One try of a positioned read or write; the result code.
  uint16_t TransferOnce(RecordFile& file, void* buffer, uint32_t offset, uint16_t count,
                        bool write);
  void RetryTransfer(RecordFile& file, void* buffer, uint32_t offset, uint16_t count, bool write);

  Dos& dos_;
  LocalConsole& console_;
  Multitask& multitask_;
  uint8_t multi_node_ = 0;
  DosVersion version_{};
  SharedFile closed_{};
  bool last_write_reached_ = false;
  uint16_t open_code_ = 0;
  uint8_t file_mode_ = open_mode::kReadWrite;
};

}  // namespace torniq
