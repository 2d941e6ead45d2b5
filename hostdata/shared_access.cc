#include "hostdata/shared_access.h"

#include <string>
#include <vector>

#include "platform/program_end.h"

namespace torniq {

namespace {

constexpr const char* kOpWords[] = {"LOCK", "UNLOCK", "READ", "WRITE"};

bool Refused(uint16_t code) {
  return code == dos_error::kAccessDenied || code == dos_error::kLockViolation;
}

uint16_t Word(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
uint32_t Long(const uint8_t* at) {
  return static_cast<uint32_t>(Word(at)) | static_cast<uint32_t>(Word(at + 2)) << 16;
}

}  // namespace

void AssignName(RecordFile& file, std::string_view name) {
  file.name = std::string(name.substr(0, RecordFile::kNameMax));
}

void SharedAccess::InitSharedAccess() {
  version_ = dos_.Version();
  multi_node_ = 0;
  closed_ = SharedFile{};
}

uint16_t SharedAccess::LockRange(uint8_t mode, uint16_t handle, uint32_t offset, uint32_t length) {
  if (multi_node_ == 0) return 0;
  if (version_.major < 3 || (version_.major == 3 && version_.minor < 30)) {
    console_.Line("DOS 3.3 or higher is required for running multinode systems.");
    Halt(2);
  }
  uint16_t code;
  int attempts = 0;
  do {
    code = dos_.LockRegion(handle, mode, offset, length);
    if (code != 0) {
      CheckShareError(code);
      multitask_.IdleWait(kRetryTicks);
      ++attempts;
    }
  } while (code != 0 && attempts < kLockAttempts);
  return code;
}

void SharedAccess::CheckShareError(uint16_t code) {
  const char* line = nullptr;
  switch (code) {
    case dos_error::kInvalidFunction:
      line = "Share not detected.  Load SHARE.EXE or equivalent.";
      break;
    case dos_error::kInvalidHandle:
      line = "Invalid file handle";
      break;
    case dos_error::kSharingBufferExceeded:
      line = "SHARE buffer overflow";
      break;
    default:
      return;
  }
  console_.LineEnd();
  console_.Line(line);
  Halt(2);
}

void SharedAccess::ReportFileError(const RecordFile& file, FileOp op, uint16_t code) {
  console_.Line(std::string(kOpWords[static_cast<int>(op)]) + " Error " + std::to_string(code) +
                " on file " + FileNameOf(file));
  if (op == FileOp::kRead || op == FileOp::kWrite) Halt(2);
}

uint16_t SharedAccess::TransferOnce(RecordFile& file, void* buffer, uint32_t offset, uint16_t count,
                                    bool write) {
  if (write) last_write_reached_ = false;
  if (!file.open) return dos_error::kFileNotOpen;
  if (uint16_t code = dos_.Seek(file.handle, offset)) return code;
  if (count == 0) return 0;
  uint16_t done = 0;
  uint16_t code = write ? dos_.Write(file.handle, buffer, count, &done)
                        : dos_.Read(file.handle, buffer, count, &done);
  if (write) last_write_reached_ = done > 0;
  if (code != 0) return code;
  if (done < count) return write ? dos_error::kDiskWriteError : dos_error::kDiskReadError;
  return 0;
}

void SharedAccess::RetryTransfer(RecordFile& file, void* buffer, uint32_t offset, uint16_t count,
                                 bool write) {
  int tries = 0;
  bool first = true;
  bool resynced;
  uint16_t code;
  do {
    resynced = false;
    code = TransferOnce(file, buffer, offset, count, write);
    if (code == dos_error::kDiskReadError && first) {
      ResyncFileSize(file);
      resynced = true;
    }
    if (Refused(code)) {
      multitask_.IdleWait(kRetryTicks);
      ++tries;
    }
    first = false;
  } while (resynced || (Refused(code) && tries < kTransferAttempts));
  if (code != 0) ReportFileError(file, write ? FileOp::kWrite : FileOp::kRead, code);
}

void SharedAccess::ReadAt(RecordFile& file, void* buffer, uint32_t offset, uint16_t count) {
  RetryTransfer(file, buffer, offset, count, false);
}

void SharedAccess::WriteAt(RecordFile& file, const void* buffer, uint32_t offset, uint16_t count) {
  // The write path only reads from the buffer.
  RetryTransfer(file, const_cast<void*>(buffer), offset, count, true);
}

void SharedAccess::ResyncFileSize(RecordFile& file) {
  uint32_t old_length = 0;
  uint16_t code = file.open ? dos_.Length(file.handle, &old_length) : dos_error::kFileNotOpen;
  if (code != 0) RuntimeError(console_, code, "ResyncFileSize");
  RecordFile temp;
  temp.name = file.name;
  if (dos_.Open(FileNameOf(file), file_mode_, &temp.handle) != 0) return;
  temp.open = true;
  uint32_t new_length = 0;
  code = dos_.Length(temp.handle, &new_length);
  if (code != 0) RuntimeError(console_, code, "ResyncFileSize");
  if (static_cast<int32_t>(new_length) > static_cast<int32_t>(old_length)) {
    auto length = static_cast<uint16_t>(new_length - old_length);
    std::vector<uint8_t> tail(length);
    ReadAt(temp, tail.data(), old_length, length);
    WriteAt(file, tail.data(), old_length, length);
  }
  code = dos_.Close(temp.handle);
  if (code != 0) RuntimeError(console_, code, "ResyncFileSize");
}

bool SharedAccess::OpenShared(SharedFile& f) {
  f.IsOpen = 0;
  uint16_t handle = 0;
  open_code_ = dos_.Open(FileNameOf(f.file), file_mode_, &handle);
  if (open_code_ != 0) return false;
  f.file.handle = handle;
  f.file.open = true;
  f.IsOpen = 1;
  f.LockDepth = 0;
  ReadHeader(f);
  f.RecordSize = Word(&f.HeaderCopy[2]);
  f.FirstRecordOffset = Long(&f.HeaderCopy[4]);
  return true;
}

void SharedAccess::CloseShared(SharedFile& f) {
  if (f.IsOpen == 0) return;
  if (f.LockDepth > 0) {
    f.LockDepth = 1;
    UnlockShared(f);
  }
  dos_.Close(f.file.handle);  // a failure to close is ignored
  f.file.open = false;
  f.IsOpen = 0;
}

bool SharedAccess::LockShared(SharedFile& f) {
  if (f.LockDepth > 0) {
    ++f.LockDepth;
    return true;
  }
  uint16_t code = LockRange(0, f.file.handle, 0, kHeaderSize);
  if (code == 0) {
    f.LockDepth = 1;
    return true;
  }
  ReportFileError(f.file, FileOp::kLock, code);
  return false;
}

void SharedAccess::UnlockShared(SharedFile& f) {
  if (f.LockDepth <= 0) return;
  --f.LockDepth;
  if (f.LockDepth == 0) {
    uint16_t code = LockRange(1, f.file.handle, 0, kHeaderSize);
    if (code != 0) ReportFileError(f.file, FileOp::kUnlock, code);
  }
}

void SharedAccess::ReadHeader(SharedFile& f) {
  if (!LockShared(f)) return;
  ReadAt(f.file, f.HeaderCopy.data(), 0, kHeaderSize);
  UnlockShared(f);
}

uint32_t SharedAccess::RecordOffset(const SharedFile& f, int32_t n) const {
  return f.FirstRecordOffset + static_cast<uint32_t>(n - 1) * f.RecordSize;
}

bool SharedAccess::CheckRecord(const SharedFile& f, int32_t n, std::size_t buffer_size) {
  // A file that is not open cannot be touched: the transfer reports it (103).
  if (!f.file.open) return true;
  if (f.RecordSize > buffer_size) {
    console_.Line("Record size " + std::to_string(f.RecordSize) + " too large on file " +
                  FileNameOf(f.file));
    return false;
  }
  // Formed in 64 bits: a record whose end lies past 4 GiB would wrap into
  // the header in 32.
  bool in_range = n >= 1 && uint64_t{f.FirstRecordOffset} + uint64_t(n) * f.RecordSize <=
                                uint64_t{UINT32_MAX} + 1;
  if (!in_range) {
    console_.Line("Record " + std::to_string(n) + " out of range on file " + FileNameOf(f.file));
    return false;
  }
  return true;
}

bool SharedAccess::ReadRecord(SharedFile& f, int32_t n, std::span<uint8_t> buffer) {
  if (!CheckRecord(f, n, buffer.size())) return false;
  ReadAt(f.file, buffer.data(), RecordOffset(f, n), f.RecordSize);
  return true;
}

bool SharedAccess::WriteRecord(SharedFile& f, int32_t n, std::span<const uint8_t> buffer) {
  if (!CheckRecord(f, n, buffer.size())) return false;
  WriteAt(f.file, buffer.data(), RecordOffset(f, n), f.RecordSize);
  return true;
}

uint16_t SharedAccess::WriteRecordOnce(SharedFile& f, int32_t n, std::span<const uint8_t> buffer) {
  if (f.RecordSize > buffer.size()) return dos_error::kInvalidFunction;
  return TransferOnce(f.file, const_cast<uint8_t*>(buffer.data()), RecordOffset(f, n), f.RecordSize,
                      true);
}

uint16_t SharedAccess::LookAtRecord(const SharedFile& f, int32_t n, std::span<uint8_t> buffer) {
  if (f.RecordSize > buffer.size()) return dos_error::kInvalidFunction;
  RecordFile look;
  look.name = f.file.name;
  uint16_t code = dos_.Open(FileNameOf(look), file_mode_, &look.handle);
  if (code != 0) return code;
  look.open = true;
  const bool locking = multi_node_ != 0;
  if (locking) code = dos_.LockRegion(look.handle, 0, 0, kHeaderSize);
  if (code == 0) {
    code = TransferOnce(look, buffer.data(), RecordOffset(f, n), f.RecordSize, false);
    if (locking) dos_.LockRegion(look.handle, 1, 0, kHeaderSize);
  }
  dos_.Close(look.handle);
  return code;
}

void SharedAccess::ReportLockLost(const RecordFile& file) {
  console_.Line("LOCK lost on file " + FileNameOf(file));
}

}  // namespace torniq
