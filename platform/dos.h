// The DOS seam: everything the door asks of DOS, and the interrupt interface
// through which it reaches the host's door driver.
//
// Results are DOS error codes (0 = success), as the door's logic expects
// them; see dos_error in types.h.  Nothing here throws or ends the program.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/types.h"

namespace torniq {

// DOS open modes used by the door.  Low three bits: access (0 read, 1 write,
// 2 read and write); bits 4-6: sharing (4 = deny none).
namespace open_mode {
inline constexpr uint8_t kRead = 0x00;             // text files of the door's own
inline constexpr uint8_t kReadWrite = 0x02;        // text file opened for append
inline constexpr uint8_t kSharedReadWrite = 0x42;  // every host record file
}  // namespace open_mode

// Directory search attributes.
inline constexpr uint8_t kSearchReadOnlyArchive = 0x21;

class Dos {
 public:
  virtual ~Dos() = default;

  // --- version, clock, environment -------------------------------------
  virtual DosVersion Version() = 0;
  virtual DosDate GetDate() = 0;
  // Sets the DOS date.  On Linux this never changes the system clock; it only
  // keeps the platform's own DOS date consistent.
  virtual void SetDate(DosDate date) = 0;
  // Hour, minute, second and hundredths.  May pause until the clock's next
  // step (at most a BIOS tick, about 55 ms) when polled repeatedly without
  // a change, so clock-polling loops cost no CPU.
  virtual DosTime GetTime() = 0;
  // The environment as the door sees it (the door reads only SLBBS).
  virtual std::optional<std::string> GetEnv(std::string_view name) = 0;

  // --- the door driver ----------------------------------------------------
  // Reads an interrupt vector.  Vector 79h is the door driver's signature:
  // 0000h:736Ch when a driver is present, 0000h:0000h when none answers.
  // Asking for it connects to the driver; when the answer is not the
  // signature the connection is closed again and no call can follow.
  virtual FarPtr GetVector(uint8_t vector) = 0;
  // Raises software interrupt `intno` with `regs` (AX..ES; the flags word is
  // sent as it stands) and stores the ten words of the answer back into
  // `regs`.  For AX = 000Fh `block` holds the BX bytes at CX:DX, which the
  // driver receives with the call.  Blocks until the driver has answered.
  // Returns false when the link to the driver is broken (or was never
  // established); `regs` is then unchanged.
  virtual bool CallInterrupt(uint8_t intno, Regs& regs, std::span<const uint8_t> block) = 0;
  // Writes one byte into the driver's memory (its data area).  Returns false
  // when the link is broken.
  virtual bool WriteFarByte(FarPtr at, uint8_t value) = 0;

  // --- files ----------------------------------------------------------------
  // Paths are DOS paths: backslashes separate, "X:" names a drive.  A name that
  // does not exist exactly is matched without regard to letter case.
  //
  // Looks a file up by name (find-first with `attributes`); on success *size
  // holds its size.  2 when not found, 3 when the directory does not exist.
  virtual uint16_t FindFile(std::string_view path, uint8_t attributes, uint32_t* size) = 0;
  // Opens an existing file with a DOS open mode (see open_mode).  2, 3, 5
  // (read-only file opened for writing, or no permission), 4.
  virtual uint16_t Open(std::string_view path, uint8_t mode, uint16_t* handle) = 0;
  // Creates (or truncates) a file and opens it for reading and writing.
  virtual uint16_t Create(std::string_view path, uint16_t* handle) = 0;
  // Positions the handle at an absolute byte offset.
  virtual uint16_t Seek(uint16_t handle, uint32_t offset) = 0;
  // Reads up to `count` bytes at the position.  *done is the number read; a
  // read at or past the end gives 0 and *done < count.  Code 0 unless DOS
  // itself failed (5, 6, 33 for a region another handle has locked).
  virtual uint16_t Read(uint16_t handle, void* buffer, uint16_t count, uint16_t* done) = 0;
  // Writes `count` bytes at the position; a count of 0 truncates the file at
  // the position (DOS semantics).  *done is the number written.
  virtual uint16_t Write(uint16_t handle, const void* buffer, uint16_t count, uint16_t* done) = 0;
  // The file's current length in bytes as seen through the handle.  A file
  // longer than 32 bits can hold (no DOS file is) gives an error, never a
  // length cut short.
  virtual uint16_t Length(uint16_t handle, uint32_t* length) = 0;
  // Opens a file for appending, creating it when it is missing.  Every Write
  // of the handle lands whole at the file's end as it is at that moment,
  // whatever shortened or lengthened the file meanwhile, or, when the disk
  // cannot take all of it, not at all (code 0, *done 0); no position or
  // length is involved, so the file may be of any size.  Reads, seeks and
  // zero-count writes are refused (5).  *last_byte is the file's last byte
  // at the open, -1 when it is empty.  A file this call creates takes the
  // permissions of the existing file `like`, narrowed: the owner reads and
  // writes, the group reads when it may read `like` (and is `like`'s group
  // where the door may give it), others nothing; without `like`, the owner
  // alone.  An existing file keeps its own.
  virtual uint16_t OpenAppend(std::string_view path, std::string_view like, uint16_t* handle,
                              int* last_byte) = 0;
  virtual uint16_t Close(uint16_t handle) = 0;
  // Locks (mode 0) or unlocks (mode 1) a byte range.  The lock is held by the
  // handle: it excludes other processes and other handles of this process,
  // and vanishes when the handle is closed.  Fails at once: 33 when another
  // handle holds an overlapping range (or, on unlock, when this handle holds
  // no such lock), 6 for a bad handle, 1 when locking is not available.
  virtual uint16_t LockRegion(uint16_t handle, uint8_t mode, uint32_t offset, uint32_t length) = 0;
};

}  // namespace torniq
