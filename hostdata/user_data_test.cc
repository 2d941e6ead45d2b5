#include "hostdata/user_data.h"

#include <algorithm>
#include <string>

#include "gtest/gtest.h"
#include "hostdata/host_run_test.h"
#include "hostdata/other_node_fake.h"

namespace torniq {
namespace {

using Op = FaultSwitch::Op;
using fixture::UserFields;

UserFields Caller() {
  UserFields f;
  f.password_hash = {0x35, 0x94, 0xAA};
  f.phone_number = "555-867-5309";
  f.access_word_a = 0x1234;
  f.access_word_b = 0x5678;
  f.access_byte_c = 0x9A;
  f.access_word_d = 0xBCDE;
  f.access_word_e = 0x0F10;
  f.expiry_date = {26, 12, 31};
  f.access_word_f = 0x2233;
  return f;
}

// The door's upgrade of the caller: new number, access values and expiry.
UserFields Upgraded(UserFields f) {
  f.phone_number = "555-000-1111";
  f.access_word_a = 100;
  f.access_word_b = 200;
  f.access_byte_c = 3;
  f.access_word_d = 400;
  f.access_word_e = 500;
  f.expiry_date = {27, 1, 30};
  f.access_word_f = 400;
  return f;
}

void Upgrade(UserRecord& r) {
  r.SetPhoneNumber("555-000-1111");
  r.SetAccessWordA(100);
  r.SetAccessWordB(200);
  r.SetAccessByteC(3);
  r.SetAccessWordD(400);
  r.SetAccessWordE(500);
  r.SetExpiryDate(PackedDate{27, 1, 30});
  r.SetAccessWordF(400);
}

fixture::Node TwoNodesCallerTwo() {
  fixture::Node node;
  node.config.node_count = 2;
  node.config.node_number = 1;
  node.config.user_number = 2;
  node.nodes_length = 3 * 128;
  node.users.records = {UserFields{}, Caller(), UserFields{}};
  return node;
}

class UserFileTest : public ::testing::Test {
 protected:
  UserFileTest() : node(TwoNodesCallerTwo()) {}
  // Loads the host data and reads the caller's record, as a run starts.
  void Start() {
    run.Write(node);
    image = fixture::UserFileBytes(node.users);
    ASSERT_TRUE(run.host.LoadHostConfig(3));
    ASSERT_TRUE(run.user.OpenUserFile());
    run.user.ReadUserRecord(run.user.record(), run.host.config().UserNumber());
  }
  std::string OnDisk() const { return run.p.ReadFile("USER.SL2"); }
  std::string RecordOnDisk(int n) const { return fixture::UserRecordAt(OnDisk(), n); }

  HostRun run;
  fixture::Node node;
  std::string image;
};

TEST_F(UserFileTest, ReadsTheCallersRecordAtItsOffset) {
  for (int n : {1, 2, 3}) {
    HostRun r;
    fixture::Node nd = TwoNodesCallerTwo();
    nd.config.user_number = n;
    r.Write(nd);
    std::string bytes = fixture::UserFileBytes(nd.users);
    ASSERT_TRUE(r.host.LoadHostConfig(3));
    ASSERT_TRUE(r.user.OpenUserFile());
    r.user.ReadUserRecord(r.user.record(), n);
    const auto& rec = r.user.record().bytes;
    EXPECT_EQ(std::string(rec.begin(), rec.end()), bytes.substr(12 + (n - 1) * 256, 256)) << n;
  }
}

TEST_F(UserFileTest, TheDoorsFieldsAreReadAtTheirOffsets) {
  Start();
  const UserRecord& r = run.user.record();
  EXPECT_EQ(r.PasswordHash(), (PasswordHashBytes{0x35, 0x94, 0xAA}));
  EXPECT_EQ(r.PhoneNumber(), "555-867-5309");
  EXPECT_EQ(r.AccessWordA(), 0x1234);
  EXPECT_EQ(r.AccessWordB(), 0x5678);
  EXPECT_EQ(r.AccessByteC(), 0x9A);
  EXPECT_EQ(r.AccessWordD(), 0xBCDE);
  EXPECT_EQ(r.AccessWordE(), 0x0F10);
  EXPECT_EQ(r.ExpiryDate(), (PackedDate{26, 12, 31}));
  EXPECT_EQ(r.AccessWordF(), 0x2233);
  EXPECT_EQ(run.user.UserFile().RecordSize, 256);
  EXPECT_EQ(run.user.UserFile().file.name, "USER.SL2");
}

TEST(UserRecord, SettersWriteLittleEndianAtTheDocumentedOffsets) {
  UserRecord r;
  r.SetPhoneNumber("1234567890123456");  // cut at 12
  r.SetAccessWordA(0x0102);
  r.SetAccessWordB(0x0304);
  r.SetAccessByteC(0x05);
  r.SetAccessWordD(0x0607);
  r.SetAccessWordE(0x0809);
  r.SetExpiryDate(PackedDate{0, 2, 29});
  r.SetAccessWordF(0x0A0B);
  std::string expected(256, '\0');
  expected[123] = 12;
  expected.replace(124, 12, "123456789012");
  const char access[] = {0x02, 0x01, 0x04, 0x03, 0x05, 0x07, 0x06,
                         0x09, 0x08, 0x00, 0x02, 29,   0x0B, 0x0A};
  expected.replace(206, 14, std::string(access, 14));
  EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), expected);
  EXPECT_EQ(r.PhoneNumber(), "123456789012");
  r.SetPhoneNumber("555");
  EXPECT_EQ(r.PhoneNumber(), "555");
}

// A damaged length byte: the number is still the field's 12 characters,
// never the access bytes after it nor (from 133 on) bytes past the record.
TEST(UserRecord, ALengthByteAboveTwelveReadsOnlyTheField) {
  for (int length : {13, 132, 200, 255}) {
    UserRecord r;
    r.bytes.fill('9');  // what follows the field
    r.bytes[123] = static_cast<uint8_t>(length);
    const std::string field = "555-867-5309";
    std::copy(field.begin(), field.end(), r.bytes.begin() + 124);
    EXPECT_EQ(r.PhoneNumber(), "555-867-5309") << length;
  }
}

TEST_F(UserFileTest, DataPathPrefixesTheName) {
  node.config.data_path = "DATA\\";
  run.Write(node);
  std::filesystem::create_directories(run.p.dir / "data");
  std::filesystem::rename(run.p.Path("USER.SL2"), run.p.dir / "data" / "user.sl2");
  ASSERT_TRUE(run.host.LoadHostConfig(1));
  ASSERT_TRUE(run.user.OpenUserFile());
  EXPECT_EQ(run.user.UserFile().file.name, "DATA\\USER.SL2");
}

TEST_F(UserFileTest, AMissingUserFileIsFalseAndSilentAndCannotBeRead) {
  run.Write(node);
  std::filesystem::remove(run.p.Path("USER.SL2"));
  ASSERT_TRUE(run.host.LoadHostConfig(3));
  EXPECT_FALSE(run.user.OpenUserFile());
  EXPECT_EQ(run.Log(), "");
  EXPECT_EQ(ExitCodeOf([&] { run.user.ReadUserRecord(run.user.record(), 2); }), 2);
  EXPECT_EQ(run.Log(), "READ Error 103 on file USER.SL2\r\n");
}

TEST_F(UserFileTest, ARecordPastTheEndIsAReadError) {
  node.config.user_number = 4;
  run.Write(node);
  ASSERT_TRUE(run.host.LoadHostConfig(3));
  ASSERT_TRUE(run.user.OpenUserFile());
  EXPECT_EQ(ExitCodeOf([&] { run.user.ReadUserRecord(run.user.record(), 4); }), 2);
  EXPECT_EQ(run.Log(), "READ Error 100 on file USER.SL2\r\n");
}

TEST_F(UserFileTest, RefusedRecordsEndTheRunWithoutTouchingTheFile) {
  struct Case {
    const char* name;
    uint16_t record_size;
    int32_t user_number;
    const char* log;
  } cases[] = {
      {"record size above 256", 300, 2, "Record size 300 too large on file USER.SL2\r\n"},
      {"user number 0", 256, 0, "Record 0 out of range on file USER.SL2\r\n"},
      {"negative user number", 256, -1, "Record -1 out of range on file USER.SL2\r\n"},
      {"offset past 32 bits", 256, 16777217, "Record 16777217 out of range on file USER.SL2\r\n"},
  };
  for (const Case& t : cases) {
    HostRun r;
    fixture::Node nd = TwoNodesCallerTwo();
    nd.users.record_size = t.record_size;
    nd.config.user_number = t.user_number;
    r.Write(nd);
    std::string bytes = fixture::UserFileBytes(nd.users);
    ASSERT_TRUE(r.host.LoadHostConfig(3));
    ASSERT_TRUE(r.user.OpenUserFile());
    EXPECT_EQ(
        ExitCodeOf([&] { r.user.ReadUserRecord(r.user.record(), r.host.config().UserNumber()); }),
        2)
        << t.name;
    EXPECT_EQ(r.Log(), t.log) << t.name;
    EXPECT_EQ(r.user.record().bytes, UserRecord{}.bytes) << t.name;
    r.exits.Run();
    EXPECT_EQ(r.p.ReadFile("USER.SL2"), bytes) << t.name;
  }
}

TEST_F(UserFileTest, WriteBackChangesOnlyTheDoorsBytes) {
  Start();
  UserRecord changed = run.user.record();
  Upgrade(changed);
  changed.bytes[10] ^= 0xFF;  // not the door's: must not reach the file
  ASSERT_TRUE(run.user.WriteBackDoorFields(changed));
  std::string expected = image;
  expected.replace(12 + 256, 256, fixture::UserRecordBytes(Upgraded(Caller()), 2, 256));
  EXPECT_EQ(OnDisk(), expected);
  EXPECT_EQ(run.user.UserFile().LockDepth, 0);
  EXPECT_TRUE(run.HeaderFree("USER.SL2"));
  EXPECT_EQ(std::string(run.user.record().bytes.begin(), run.user.record().bytes.end()),
            RecordOnDisk(2));
  EXPECT_EQ(run.Log(), "");
}

TEST_F(UserFileTest, AChangeAnotherNodeMakesMeanwhileSurvivesTheWriteBack) {
  Start();
  // Between the door's read and its write-back the host changes two bytes
  // of the caller's record that the door does not own, one of them the
  // password hash.
  OtherNode host;
  ASSERT_TRUE(host.Open(run.Unix("USER.SL2")));
  ASSERT_TRUE(host.Write(12 + 256 + 10, "\x42"));
  ASSERT_TRUE(host.Write(12 + 256 + 69, "\x01\x02\x03"));
  UserRecord changed = run.user.record();
  Upgrade(changed);
  ASSERT_TRUE(run.user.WriteBackDoorFields(changed));

  UserFields expect_fields = Upgraded(Caller());
  expect_fields.password_hash = {0x01, 0x02, 0x03};
  expect_fields.poke[10] = 0x42;
  EXPECT_EQ(RecordOnDisk(2), fixture::UserRecordBytes(expect_fields, 2, 256));
  EXPECT_EQ(run.user.record().PasswordHash(), (PasswordHashBytes{1, 2, 3}));
}

TEST_F(UserFileTest, ARefusedLockWritesNothing) {
  Start();
  OtherNode other;
  ASSERT_TRUE(other.Open(run.Unix("USER.SL2")));
  ASSERT_TRUE(other.Lock(0, 12));
  UserRecord changed = run.user.record();
  Upgrade(changed);
  EXPECT_FALSE(run.user.WriteBackDoorFields(changed));
  EXPECT_EQ(run.Log(), "LOCK Error 33 on file USER.SL2\r\n");
  EXPECT_EQ(OnDisk(), image);
  EXPECT_EQ(run.user.UserFile().LockDepth, 0);
}

TEST_F(UserFileTest, AWriteBackForARefusedRecordWritesNothingAndUnlocks) {
  Start();
  for (int i = 0; i < 4; ++i) run.host.config().bytes[616 + i] = 0;  // UserNumber 0
  UserRecord changed = run.user.record();
  Upgrade(changed);
  EXPECT_FALSE(run.user.WriteBackDoorFields(changed));
  EXPECT_EQ(run.Log(), "Record 0 out of range on file USER.SL2\r\n");
  EXPECT_EQ(OnDisk(), image);
  EXPECT_EQ(run.user.UserFile().LockDepth, 0);
  EXPECT_TRUE(run.HeaderFree("USER.SL2"));
}

// A two-node host with caller 2's record read, as a write-back finds it,
// and that record upgraded as the door hands it over.
void ReadTheCallerUpgraded(HostRun& r, UserRecord* changed) {
  r.Write(TwoNodesCallerTwo());
  ASSERT_TRUE(r.host.LoadHostConfig(3));
  ASSERT_TRUE(r.user.OpenUserFile());
  r.user.ReadUserRecord(r.user.record(), 2);
  *changed = r.user.record();
  Upgrade(*changed);
}

// After the exit chain (and with the faults gone): the caller's record on
// disk is `record`, no lock is left, the file is closed.
void ExpectEndedWith(HostRun& r, const std::string& record) {
  r.exits.Run();
  r.dos.faults.Clear();
  EXPECT_EQ(fixture::UserRecordAt(r.p.ReadFile("USER.SL2"), 2), record);
  EXPECT_TRUE(r.HeaderFree("USER.SL2"));
  EXPECT_EQ(r.user.UserFile().IsOpen, 0);
}

// Every file operation of the write-back fails in turn (from that call on,
// with a hard error); afterwards the record is the old one or the new one,
// no lock is left once the exit chain has run, and the line and exit code
// are the ones a failure of that step gives.
TEST_F(UserFileTest, EachFailingStepOfTheWriteBackLeavesOldOrNewAndNoLock) {
  struct Case {
    const char* name;
    Op op;
    int nth;  // counted from the start of the write-back
    int exit;
    const char* log;
    bool new_record;
    bool short_write = false;  // the write takes only part of the record
  } cases[] = {
      {"lock", Op::kLock, 1, -1, "LOCK Error 31 on file USER.SL2\r\n", false},
      {"seek for the re-read", Op::kSeek, 1, 2, "READ Error 31 on file USER.SL2\r\n", false},
      {"re-read", Op::kRead, 1, 2, "READ Error 31 on file USER.SL2\r\n", false},
      {"seek for the look just before the write", Op::kSeek, 2, 2,
       "READ Error 31 on file USER.SL2\r\n", false},
      {"look just before the write", Op::kRead, 2, 2, "READ Error 31 on file USER.SL2\r\n", false},
      {"seek for the write", Op::kSeek, 3, 2, "WRITE Error 31 on file USER.SL2\r\n", false},
      {"write", Op::kWrite, 1, 2, "WRITE Error 31 on file USER.SL2\r\n", false},
      {"unlock", Op::kUnlock, 1, -1, "UNLOCK Error 31 on file USER.SL2\r\n", true},
      {"close in the exit chain", Op::kClose, 1, -1, "", true},
      {"write stops part-way", Op::kWrite, 1, 2, "WRITE Error 101 on file USER.SL2\r\n", false,
       true},
  };
  const std::string old_record = fixture::UserRecordBytes(Caller(), 2, 256);
  const std::string new_record = fixture::UserRecordBytes(Upgraded(Caller()), 2, 256);
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    HostRun r;
    UserRecord changed;
    ASSERT_NO_FATAL_FAILURE(ReadTheCallerUpgraded(r, &changed));
    if (t.short_write) {
      r.dos.faults.Short(t.op, r.dos.faults.calls(t.op) + t.nth, 130);  // into PhoneNumber
    } else {
      r.dos.faults.Fail(t.op, r.dos.faults.calls(t.op) + t.nth, 31, true);
    }

    int exit = ExitCodeOf([&] { r.user.WriteBackDoorFields(changed); });
    EXPECT_EQ(exit, t.exit);
    EXPECT_EQ(r.Log(), t.log);
    ExpectEndedWith(r, t.new_record ? new_record : old_record);
  }
}

// The faults of a network file system at each step of the write-back, as
// the Linux file layer hands them on: EIO and ESTALE are DOS code 31, ENOLCK
// (no lock service) 36, and a flush that failed after the bytes were handed
// to the client is the write's (or the close's) code after the call was
// made.  The run ends with the line and exit code of that step, the record
// is old or new, and the write-back says it was done only when it was.
TEST_F(UserFileTest, NetworkFileSystemFaultsAtEachStepLeaveOldOrNew) {
  struct Case {
    const char* name;
    Op op;
    int nth;
    bool after;  // the call is made, then fails (a failed flush)
    uint16_t code;
    int exit;
    const char* log;
    bool new_record;
  } cases[] = {
      {"lock, EIO", Op::kLock, 1, false, 31, -1, "LOCK Error 31 on file USER.SL2\r\n", false},
      {"lock, ENOLCK", Op::kLock, 1, false, 36, 2, "\r\nSHARE buffer overflow\r\n", false},
      {"re-read, ESTALE", Op::kRead, 1, false, 31, 2, "READ Error 31 on file USER.SL2\r\n", false},
      {"re-read, ENOLCK", Op::kRead, 1, false, 36, 2, "READ Error 36 on file USER.SL2\r\n", false},
      {"write, EIO", Op::kWrite, 1, false, 31, 2, "WRITE Error 31 on file USER.SL2\r\n", false},
      {"write, ENOLCK", Op::kWrite, 1, false, 36, 2, "WRITE Error 36 on file USER.SL2\r\n", false},
      // The record reached the client, its flush failed: the record as read
      // under the lock is written back over it.
      {"flush of the write, EIO", Op::kWrite, 1, true, 31, 2, "WRITE Error 31 on file USER.SL2\r\n",
       false},
      {"flush of the write, ESTALE", Op::kWrite, 1, true, 31, 2,
       "WRITE Error 31 on file USER.SL2\r\n", false},
      {"unlock, EIO", Op::kUnlock, 1, false, 31, -1, "UNLOCK Error 31 on file USER.SL2\r\n", true},
      {"unlock that unlocked, ESTALE", Op::kUnlock, 1, true, 31, -1,
       "UNLOCK Error 31 on file USER.SL2\r\n", true},
      {"unlock, ENOLCK", Op::kUnlock, 1, false, 36, 2, "\r\nSHARE buffer overflow\r\n", true},
      {"close in the exit chain, EIO", Op::kClose, 1, true, 31, -1, "", true},
  };
  const std::string old_record = fixture::UserRecordBytes(Caller(), 2, 256);
  const std::string new_record = fixture::UserRecordBytes(Upgraded(Caller()), 2, 256);
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    HostRun r;
    UserRecord changed;
    ASSERT_NO_FATAL_FAILURE(ReadTheCallerUpgraded(r, &changed));
    const int nth = r.dos.faults.calls(t.op) + t.nth;
    if (t.after) {
      r.dos.faults.FailAfter(t.op, nth, t.code, true);
    } else {
      r.dos.faults.Fail(t.op, nth, t.code, true);
    }
    bool done = false;
    int exit = ExitCodeOf([&] { done = r.user.WriteBackDoorFields(changed); });
    EXPECT_EQ(exit, t.exit);
    EXPECT_EQ(r.Log(), t.log);
    // Told as done only when it ended normally with the new record.
    EXPECT_EQ(done, exit == -1 && t.new_record);
    ExpectEndedWith(r, t.new_record ? new_record : old_record);
  }
}

// A writer that ignores the lock (as a file system that dropped the door's
// lock lets one) changes a byte of the caller's record that the door does
// not own, right after the write-back's read under the lock.  The look just
// before the write sees the change: nothing is written over it, "LOCK lost"
// is reported, and the write-back starts again from a fresh lock.  Changed
// in every round, the write-back gives up without writing.
TEST_F(UserFileTest, ARecordChangedUnderTheLockIsNeverWrittenOver) {
  struct Case {
    const char* name;
    int changed_rounds;
    bool written;
    const char* log;
  } cases[] = {
      {"changed once", 1, true, "LOCK lost on file USER.SL2\r\n"},
      {"changed in every round", UserData::kWriteBackRounds, false,
       "LOCK lost on file USER.SL2\r\nLOCK lost on file USER.SL2\r\n"
       "LOCK lost on file USER.SL2\r\n"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    HostRun r;
    UserRecord changed;
    ASSERT_NO_FATAL_FAILURE(ReadTheCallerUpgraded(r, &changed));
    OtherNode writer;
    ASSERT_TRUE(writer.Open(r.Unix("USER.SL2")));
    // Each round reads the record twice: at its start and just before the write.
    const int reads = r.dos.faults.calls(Op::kRead);
    for (int round = 0; round < t.changed_rounds; ++round) {
      r.dos.faults.After(Op::kRead, reads + 1 + 2 * round, [&writer, round] {
        ASSERT_TRUE(writer.Write(12 + 256 + 10, std::string(1, static_cast<char>(0x41 + round))));
      });
    }
    EXPECT_EQ(r.user.WriteBackDoorFields(changed), t.written);
    EXPECT_EQ(r.Log(), t.log);
    UserFields outside = Caller();
    outside.poke[10] = static_cast<uint8_t>(0x41 + t.changed_rounds - 1);
    ExpectEndedWith(r, fixture::UserRecordBytes(t.written ? Upgraded(outside) : outside, 2, 256));
  }
}

TEST_F(UserFileTest, TheExitHandlerReleasesALockHeldAtTheEnd) {
  Start();
  ASSERT_TRUE(run.shared.LockShared(run.user.UserFile()));
  ASSERT_TRUE(run.shared.LockShared(run.user.UserFile()));
  EXPECT_FALSE(run.HeaderFree("USER.SL2"));
  run.exits.Run();
  EXPECT_TRUE(run.HeaderFree("USER.SL2"));
  EXPECT_EQ(run.user.UserFile().IsOpen, 0);
}

TEST_F(UserFileTest, CloseThenExitHandlerClosesOnce) {
  Start();
  int closes = run.dos.faults.calls(Op::kClose);
  run.user.CloseUserFile();
  run.exits.Run();
  EXPECT_EQ(run.dos.faults.calls(Op::kClose) - closes, 1);
}

}  // namespace
}  // namespace torniq
