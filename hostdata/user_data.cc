#include "hostdata/user_data.h"

#include <algorithm>

namespace torniq {

PasswordHashBytes UserRecord::PasswordHash() const {
  const std::size_t at = user_layout::kPasswordHash;
  return PasswordHashBytes{bytes[at], bytes[at + 1], bytes[at + 2]};
}

Bytes UserRecord::Name() const {
  const std::size_t at = user_layout::kName;
  std::size_t n = std::min<std::size_t>(bytes[at], user_layout::kNameMax);
  return Bytes(reinterpret_cast<const char*>(&bytes[at + 1]), n);
}

Bytes UserRecord::PhoneNumber() const {
  const std::size_t at = user_layout::kPhoneNumber;
  std::size_t n = std::min<std::size_t>(bytes[at], user_layout::kPhoneNumberMax);
  return Bytes(reinterpret_cast<const char*>(&bytes[at + 1]), n);
}

void UserRecord::SetPhoneNumber(const Bytes& phone) {
  const std::size_t at = user_layout::kPhoneNumber;
  Bytes cut = Cut(phone, user_layout::kPhoneNumberMax);
  bytes[at] = static_cast<uint8_t>(cut.size());
  std::copy(cut.begin(), cut.end(), bytes.begin() + at + 1);
}

PackedDate UserRecord::ExpiryDate() const {
  const std::size_t at = user_layout::kExpiryDate;
  return PackedDate{bytes[at], bytes[at + 1], bytes[at + 2]};
}

void UserRecord::SetExpiryDate(PackedDate date) {
  const std::size_t at = user_layout::kExpiryDate;
  bytes[at] = date.year;
  bytes[at + 1] = date.month;
  bytes[at + 2] = date.day;
}

void UserData::InitUserFile() {
  record_.bytes.fill(0);
  user_file_ = shared_.ClosedSharedFile();
  exits_.Install([this] { UserFileExitHandler(); });
}

bool UserData::OpenUserFile() {
  AssignName(user_file_.file, host_.config().DataPath() + "USER.SL2");
  return shared_.OpenShared(user_file_);
}

void UserData::ReadUserRecord(UserRecord& buffer, int32_t n) {
  // A refused record ends the run as an unreadable one does: going on with
  // a zero record would offer an empty password hash, which accepts any
  // entry.
  if (!shared_.ReadRecord(user_file_, n, buffer.bytes)) Halt(2);
}

void UserData::CloseUserFile() { shared_.CloseShared(user_file_); }

void UserData::UserFileExitHandler() {
  // The chain hands on to the handler installed before this one by itself.
  if (user_file_.IsOpen) CloseUserFile();
}

namespace {

// The door's fields of the two records are the same.
bool SameDoorFields(const UserRecord& a, const UserRecord& b) {
  using namespace user_layout;
  auto same = [&](std::size_t first, std::size_t end) {
    return std::equal(a.bytes.begin() + first, a.bytes.begin() + end, b.bytes.begin() + first);
  };
  return same(kPhoneFirst, kPhoneEnd) && same(kAccessFirst, kAccessEnd);
}

}  // namespace

bool UserData::WriteBackDoorFields(const UserRecord& changed, const std::function<void()>& then) {
  fate_ = RecordFate::kOld;
  put_back_code_ = 0;
  const int32_t n = host_.config().UserNumber();
  for (int round = 1;; ++round) {
    if (!shared_.LockShared(user_file_)) return false;
    UserRecord fresh;
    if (!shared_.ReadRecord(user_file_, n, fresh.bytes)) {
      shared_.UnlockShared(user_file_);
      return false;
    }
    const UserRecord before = fresh;
    using namespace user_layout;
    std::copy(changed.bytes.begin() + kPhoneFirst, changed.bytes.begin() + kPhoneEnd,
              fresh.bytes.begin() + kPhoneFirst);
    std::copy(changed.bytes.begin() + kAccessFirst, changed.bytes.begin() + kAccessEnd,
              fresh.bytes.begin() + kAccessFirst);
    UserRecord check;
    shared_.ReadRecord(user_file_, n, check.bytes);
    if (check.bytes != before.bytes) {
      shared_.ReportLockLost(user_file_.file);
      shared_.UnlockShared(user_file_);
      if (round == kWriteBackRounds) return false;
      continue;
    }
    before_ = before;
    written_ = fresh;
    bool written = false;
    try {
      written = shared_.WriteRecord(user_file_, n, fresh.bytes);
      if (written && then) then();
    } catch (const ProgramEnd&) {
      // The write failed, or the step after it did, and the program ends.  A
      // write that stopped part-way (a full disk takes only some of the
      // bytes) would leave a record half new, and a raise whose step after
      // it failed would stand without it: the record as read under the lock
      // goes back, one attempt, before the end goes on.  The exit handler
      // then releases the lock.
      const bool write_reached = shared_.LastWriteReached();
      put_back_code_ = shared_.WriteRecordOnce(user_file_, n, before.bytes);
      fate_ = FateAfterPutBack(written, write_reached);
      throw;
    }
    shared_.UnlockShared(user_file_);
    if (written) record_ = fresh;
    return written;
  }
}

RecordFate UserData::FateAfterPutBack(bool written, bool write_reached) const {
  if (put_back_code_ == 0) return RecordFate::kOld;
  // A put-back that reached nothing left the record as the write did.
  if (!shared_.LastWriteReached()) {
    if (written) return RecordFate::kRaised;
    if (!write_reached) return RecordFate::kOld;
  }
  return RecordFate::kUnknown;
}

RecordFate UserData::LearnFate(int tries, int16_t wait_ticks) {
  CloseUserFile();
  const int32_t n = host_.config().UserNumber();
  for (int attempt = 1; attempt <= tries; ++attempt) {
    if (attempt > 1) shared_.Wait(wait_ticks);
    UserRecord seen;
    if (shared_.LookAtRecord(user_file_, n, seen.bytes) != 0) continue;
    if (SameDoorFields(seen, written_)) {
      record_ = seen;
      return RecordFate::kRaised;
    }
    // Neither the raised fields nor the old ones: a write torn part-way.
    return SameDoorFields(seen, before_) ? RecordFate::kOld : RecordFate::kUnknown;
  }
  return RecordFate::kUnknown;
}

}  // namespace torniq
