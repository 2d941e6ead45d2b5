// The host's user file USER.SL2 and the caller's record in it.
//
// The record is read once at start without the lock.  It goes back with
// WriteBackDoorFields: under the header lock the record is read again and
// only the fields the door sets are laid over it, so a change the host or
// another node made to the record meanwhile survives.  The exit handler
// releases a lock still held and closes the file on every end.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "base/types.h"
#include "hostdata/host_files.h"
#include "hostdata/shared_access.h"
#include "hostdata/text_helpers.h"
#include "platform/program_end.h"

namespace torniq {

namespace user_layout {
inline constexpr std::size_t kBufferSize = 256;
inline constexpr std::size_t kName = 0;  // length byte + 30 characters, for the log only
inline constexpr std::size_t kNameMax = 30;
inline constexpr std::size_t kPasswordHash = 69;  // 3 bytes
inline constexpr std::size_t kPhoneNumber = 123;  // length byte + 12 characters
inline constexpr std::size_t kPhoneNumberMax = 12;
inline constexpr std::size_t kAccessWordA = 206;
inline constexpr std::size_t kAccessWordB = 208;
inline constexpr std::size_t kAccessByteC = 210;
inline constexpr std::size_t kAccessWordD = 211;
inline constexpr std::size_t kAccessWordE = 213;
inline constexpr std::size_t kExpiryDate = 215;  // PackedDate
inline constexpr std::size_t kAccessWordF = 218;
// The bytes the door owns: PhoneNumber, and AccessWordA through AccessWordF.
inline constexpr std::size_t kPhoneFirst = 123, kPhoneEnd = 136;
inline constexpr std::size_t kAccessFirst = 206, kAccessEnd = 220;
// The smallest record size that holds every field the door reads or writes
// (AccessWordF ends at byte 219).  A shorter record would leave the password
// hash or the access fields unread, and the write-back would run into the
// next record.
inline constexpr std::size_t kRecordNeeded = kAccessEnd;
}  // namespace user_layout

// The caller's record in a 256-byte buffer; little-endian fields.
struct UserRecord {
  std::array<uint8_t, user_layout::kBufferSize> bytes{};

  PasswordHashBytes PasswordHash() const;
  // The user's name, at most 30 characters (code page 437).
  Bytes Name() const;
  // At most 12 characters; a longer text is cut.
  Bytes PhoneNumber() const;
  void SetPhoneNumber(const Bytes& phone);
  uint16_t AccessWordA() const { return Word(user_layout::kAccessWordA); }
  uint16_t AccessWordB() const { return Word(user_layout::kAccessWordB); }
  uint8_t AccessByteC() const { return bytes[user_layout::kAccessByteC]; }
  uint16_t AccessWordD() const { return Word(user_layout::kAccessWordD); }
  uint16_t AccessWordE() const { return Word(user_layout::kAccessWordE); }
  PackedDate ExpiryDate() const;
  uint16_t AccessWordF() const { return Word(user_layout::kAccessWordF); }
  void SetAccessWordA(uint16_t v) { SetWord(user_layout::kAccessWordA, v); }
  void SetAccessWordB(uint16_t v) { SetWord(user_layout::kAccessWordB, v); }
  void SetAccessByteC(uint8_t v) { bytes[user_layout::kAccessByteC] = v; }
  void SetAccessWordD(uint16_t v) { SetWord(user_layout::kAccessWordD, v); }
  void SetAccessWordE(uint16_t v) { SetWord(user_layout::kAccessWordE, v); }
  void SetExpiryDate(PackedDate date);
  void SetAccessWordF(uint16_t v) { SetWord(user_layout::kAccessWordF, v); }

  uint16_t Word(std::size_t at) const {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
  }
  void SetWord(std::size_t at, uint16_t v) {
    bytes[at] = static_cast<uint8_t>(v & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
  }
};

// What USER.SL2 holds of the caller's record after a write-back that failed
// part-way: the record as it was before the raise, the raised record, or
// not known (the file system took the write but did not confirm it, and
// putting the old record back failed too).
enum class RecordFate : uint8_t { kOld, kRaised, kUnknown };

class UserData {
 public:
  UserData(SharedAccess& shared, HostFiles& host, ExitChain& exits)
      : shared_(shared), host_(host), exits_(exits) {}

  // Start-up: zero record, closed file, exit handler installed.
  void InitUserFile();
  // Opens DataPath + "USER.SL2" shared and reads its header; false when it
  // cannot be opened (nothing reported).
  bool OpenUserFile();
  // Record n into `buffer`.  Ends the program (exit 2) when the record
  // cannot be read, and also when it is refused: a record number below 1,
  // a record past 4 GiB, or a header record size above 256 (a line on the
  // local console names the file; the file is not touched).
  void ReadUserRecord(UserRecord& buffer, int32_t n);
  void CloseUserFile();
  void UserFileExitHandler();

  // The write-back of the caller's record (UserNumber): takes the header
  // lock, reads the record afresh under it, lays the door's fields of
  // `changed` over it (PhoneNumber with its length byte, bytes 123-135;
  // AccessWordA to AccessWordF with ExpiryDate, bytes 206-219), writes the
  // record and unlocks.  record() then holds what was written.  False when
  // the lock is refused (the LOCK line is printed) or the record is refused
  // (a line names the file): nothing is written then.  Read and write
  // errors end the program; the exit handler releases the lock.
  //
  // `then`, when given, runs after the record was written, still under the
  // lock: what the raised record depends on (the number's entry in
  // exclude.cfg).  When the write or `then` ends the program, the record
  // as read under the lock is written back once before the end goes on, so
  // the file never keeps a record half new, nor a raise whose companion
  // step failed; put_back_code() then tells how that write went, and
  // fate() what the file holds as far as the door can tell.
  //
  // Just before the write the record is read once more under the lock: when
  // it differs from the record read at the start, the file system has lost
  // the lock (nothing else changes a record while it is held) and the old
  // copy must not go back over the other writer's change.  "LOCK lost" is
  // reported, nothing is written, the lock is released and the write-back
  // starts again from a fresh lock, up to kWriteBackRounds times in all;
  // then the result is false.
  static constexpr int kWriteBackRounds = 3;
  bool WriteBackDoorFields(const UserRecord& changed, const std::function<void()>& then = {});
  // The DOS code of the last putting back (0 when it went through).
  uint16_t put_back_code() const { return put_back_code_; }
  // After a write-back that ended the program: what the file holds.
  RecordFate fate() const { return fate_; }

  // For a write-back of unknown fate: closes the file (its handle may be
  // dead), then looks at the caller's record through a handle of its own,
  // under a new lock, up to `tries` times with `wait_ticks` between them,
  // until one look gets through.  kRaised when the door's fields hold what
  // the write-back wrote (record() then holds the record as read), kOld when
  // they hold what it read under the lock; kUnknown when no look got through
  // or the fields hold neither (a write torn part-way).
  RecordFate LearnFate(int tries, int16_t wait_ticks);

  UserRecord& record() { return record_; }
  SharedFile& UserFile() { return user_file_; }

 private:
  // What the file holds once the put-back after a failure went as it went:
  // `written` when the record's write went through, `write_reached` when it
  // handed any byte to the file system.
  RecordFate FateAfterPutBack(bool written, bool write_reached) const;

  SharedAccess& shared_;
  HostFiles& host_;
  ExitChain& exits_;
  SharedFile user_file_;
  UserRecord record_;
  UserRecord before_;   // the record as the last write-back read it under the lock
  UserRecord written_;  // what the last write-back wrote, or tried to
  uint16_t put_back_code_ = 0;
  RecordFate fate_ = RecordFate::kOld;
};

}  // namespace torniq
