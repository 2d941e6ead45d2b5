/*
 * Runs the shared-file layer against a simulated DOS and checks what it leaves on disk, in the log
 * and in the DOS call counters. The tests script faults by operation and call number, let a second
 * node hold the header lock, and read a simulated clock to measure retry waits. Each fixture
 * starts with a closed file, so a test that wants real locking switches to multi-node before
 * opening. Where a failure ends the program, ExitCodeOf turns that end into a value to compare,
 * and tables of such cases build a new HostRun per row.
 */
#include "hostdata/shared_access.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "hostdata/host_run_test.h"
#include "hostdata/other_node_fake.h"

namespace torniq {
namespace {

using Op = FaultSwitch::Op;
using fixture::UserFields;

// Three 256-byte records after a 12-byte header.
fixture::UserFile ThreeUsers() {
  // Records 2 and 3 get their own phone numbers so that a read at the wrong offset returns visibly
  // different bytes.
  fixture::UserFile users;
  users.records = {UserFields{}, UserFields{}, UserFields{}};
  users.records[1].phone_number = "222-222-2222";
  users.records[2].phone_number = "333-333-3333";
  return users;
}

class SharedFileTest : public ::testing::Test {
 protected:
  // Puts the file on the simulated disk and names it, but leaves the open to the test. `image`
  // keeps the exact bytes written, the reference for later comparisons with the disk.
  SharedFileTest() {
    run.shared.SetFileMode(open_mode::kSharedReadWrite);
    file = run.shared.ClosedSharedFile();
    AssignName(file.file, "USER.SL2");
    image = fixture::UserFileBytes(ThreeUsers());
    run.p.WriteFile("USER.SL2", image);
  }
  void MultiNode() { run.shared.SetMultiNode(1); }
  bool Open() { return run.shared.OpenShared(file); }
  std::string Log() const { return run.Log(); }
  std::string OnDisk() const { return run.p.ReadFile("USER.SL2"); }

  HostRun run;
  SharedFile file;
  std::string image;
};

TEST_F(SharedFileTest, OpenReadsTheHeaderGeometry) {
  ASSERT_TRUE(Open());
  EXPECT_EQ(file.IsOpen, 1);
  EXPECT_EQ(file.LockDepth, 0);
  // Record size and first offset come from the file's own header, not from constants; another test
  // writes a header with size 300 and sees that value used.
  EXPECT_EQ(file.RecordSize, 256);
  EXPECT_EQ(file.FirstRecordOffset, 12u);
  EXPECT_EQ(std::string(file.HeaderCopy.begin(), file.HeaderCopy.end()), image.substr(0, 12));
  EXPECT_TRUE(run.dos.lock_calls.empty());  // a single-node host locks nothing
  EXPECT_EQ(Log(), "");
}

TEST_F(SharedFileTest, OpenOnAMultiNodeHostReadsTheHeaderUnderTheLock) {
  MultiNode();
  ASSERT_TRUE(Open());
  // Mode 0 takes the lock and mode 1 releases it, so the open leaves exactly one balanced pair
  // over bytes 0 to 11, the header.
  ASSERT_EQ(run.dos.lock_calls.size(), 2u);
  EXPECT_EQ(run.dos.lock_calls[0].mode, 0);
  EXPECT_EQ(run.dos.lock_calls[0].offset, 0u);
  EXPECT_EQ(run.dos.lock_calls[0].length, 12u);
  EXPECT_EQ(run.dos.lock_calls[1].mode, 1);
  EXPECT_EQ(file.LockDepth, 0);
  EXPECT_TRUE(run.HeaderFree("USER.SL2"));
}

TEST_F(SharedFileTest, AMissingFileIsNotOpenedAndNothingIsSaid) {
  AssignName(file.file, "NOSUCH.SL2");
  // A failed open is only a false result; telling the user is left to the caller.
  EXPECT_FALSE(Open());
  EXPECT_EQ(file.IsOpen, 0);
  EXPECT_EQ(Log(), "");
}

TEST_F(SharedFileTest, NamesAreCutAt79Characters) {
  // The 21 characters past the limit are dropped without an error.
  AssignName(file.file, std::string(100, 'N'));
  EXPECT_EQ(SharedAccess::FileNameOf(file.file), std::string(79, 'N'));
}

// A data path holding a zero byte: the name ends there, as a DOS name does,
// both for the open and in the error line.
TEST_F(SharedFileTest, TheNameEndsAtItsFirstZeroByte) {
  // The explicit length 16 (8 + 1 + 7) is needed: built from the bare literal, the string would
  // stop at the zero byte and the test would prove nothing.
  AssignName(file.file, std::string("USER.SL2\0GARBAGE", 16));
  EXPECT_EQ(SharedAccess::FileNameOf(file.file), "USER.SL2");
  ASSERT_TRUE(Open());
  std::vector<uint8_t> buffer(256);
  // With three records the file is 12 + 3 * 256 = 780 bytes long, and record 4 would start at 780,
  // so the read gets nothing and ends the program with code 2.
  EXPECT_EQ(ExitCodeOf([&] { run.shared.ReadRecord(file, 4, buffer); }), 2);
  EXPECT_EQ(Log(), "READ Error 100 on file USER.SL2\r\n");
}

TEST_F(SharedFileTest, RecordsAreAddressedFromTheHeader) {
  ASSERT_TRUE(Open());
  std::vector<uint8_t> buffer(256);
  for (int n = 1; n <= 3; ++n) {
    ASSERT_TRUE(run.shared.ReadRecord(file, n, buffer));
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), image.substr(12 + (n - 1) * 256, 256))
        << n;
  }
  EXPECT_EQ(run.shared.RecordOffset(file, 1), 12u);
  EXPECT_EQ(run.shared.RecordOffset(file, 2), 268u);
  // 12 + 299 * 256 = 76556, which 16-bit arithmetic would cut to 11020.
  EXPECT_EQ(run.shared.RecordOffset(file, 300), 76556u);  // past 16 bits
  // In 32-bit unsigned arithmetic the product wraps to 0 and the sum to 4294967052, the true
  // offset of this record. The start still fits in 32 bits although the record's end does not, so
  // the range check has to look at the end too.
  EXPECT_EQ(run.shared.RecordOffset(file, 16777216), 12u - 256u + 16777216u * 256u);
}

TEST_F(SharedFileTest, WriteRecordChangesOnlyThatRecord) {
  ASSERT_TRUE(Open());
  std::vector<uint8_t> buffer(256, 0xEE);
  ASSERT_TRUE(run.shared.WriteRecord(file, 2, buffer));
  std::string expected = image;
  // Record 2 covers bytes 268 to 523. Comparing the whole file also catches a write that spills
  // into the header or a neighbour.
  expected.replace(268, 256, std::string(256, '\xEE'));
  EXPECT_EQ(OnDisk(), expected);
}

TEST_F(SharedFileTest, SingleNodeLockingMakesNoDosCallEvenOnAnOldDos) {
  // The version is set before InitSharedAccess runs, so start-up meets the old DOS.
  run.dos.version = DosVersion{2, 11};
  run.shared.InitSharedAccess();
  // From the first call on, a lock request would fail with code 1, which ends the program on a
  // multi-node host. Passing therefore depends on no request being made, while LockDepth still
  // counts as usual.
  run.dos.faults.Fail(Op::kLock, 1, 1, true);  // no sharing service at all
  ASSERT_TRUE(Open());
  EXPECT_TRUE(run.shared.LockShared(file));
  EXPECT_TRUE(run.shared.LockShared(file));
  EXPECT_EQ(file.LockDepth, 2);
  run.shared.UnlockShared(file);
  run.shared.UnlockShared(file);
  EXPECT_EQ(file.LockDepth, 0);
  EXPECT_TRUE(run.dos.lock_calls.empty());
  EXPECT_EQ(Log(), "");
}

TEST_F(SharedFileTest, NestedLocksReachDosOnlyAtTheOutermostLevel) {
  MultiNode();
  ASSERT_TRUE(Open());
  // Drops the pair of calls the open made, so the counts below cover only the nested locks.
  run.dos.lock_calls.clear();
  // The second node's attempts show whether the range is really held, which LockDepth alone cannot
  // prove.
  OtherNode other;
  ASSERT_TRUE(other.Open(run.Unix("USER.SL2")));

  ASSERT_TRUE(run.shared.LockShared(file));
  ASSERT_TRUE(run.shared.LockShared(file));
  EXPECT_EQ(file.LockDepth, 2);
  EXPECT_EQ(run.dos.lock_calls.size(), 1u);
  run.shared.UnlockShared(file);
  EXPECT_EQ(file.LockDepth, 1);
  EXPECT_FALSE(other.Lock(0, 12)) << "still held after one unlock of two";
  run.shared.UnlockShared(file);
  EXPECT_EQ(file.LockDepth, 0);
  EXPECT_TRUE(other.Lock(0, 12));
  ASSERT_TRUE(other.Unlock(0, 12));
  run.shared.UnlockShared(file);  // a third does nothing
  EXPECT_EQ(file.LockDepth, 0);
  // One lock and one unlock for two nested levels; the surplus unlock at depth 0 neither reaches
  // DOS nor drives the depth negative.
  EXPECT_EQ(run.dos.lock_calls.size(), 2u);
  EXPECT_EQ(Log(), "");
}

TEST_F(SharedFileTest, CloseAtDepthThreeReleasesTheLockOnceAndCloses) {
  MultiNode();
  ASSERT_TRUE(Open());
  run.dos.lock_calls.clear();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(run.shared.LockShared(file));
  run.shared.CloseShared(file);
  EXPECT_EQ(file.IsOpen, 0);
  EXPECT_EQ(file.LockDepth, 0);
  // Three levels cost one lock and one unlock: closing does not replay an unlock per level. Result
  // 0 on the second call shows that the release itself succeeded.
  ASSERT_EQ(run.dos.lock_calls.size(), 2u);
  EXPECT_EQ(run.dos.lock_calls[1].mode, 1);
  EXPECT_EQ(run.dos.lock_calls[1].result, 0);
  EXPECT_EQ(run.dos.faults.calls(Op::kClose), 1);
  run.shared.CloseShared(file);  // harmless twice
  EXPECT_EQ(run.dos.faults.calls(Op::kClose), 1);
  EXPECT_TRUE(run.HeaderFree("USER.SL2"));
}

TEST_F(SharedFileTest, ALockReleasedAfterAFewAttemptsIsThenTaken) {
  MultiNode();
  ASSERT_TRUE(Open());
  OtherNode other;
  ASSERT_TRUE(other.Open(run.Unix("USER.SL2")));
  ASSERT_TRUE(other.Lock(0, 12));
  int refusals = 0;
  // The other node lets go from inside the hook, right after the third refusal, so the fourth
  // attempt succeeds at a fixed point without threads or real time.
  run.hook.after_lock = [&](uint16_t, uint8_t mode, uint32_t, uint32_t, uint16_t result) {
    if (mode == 0 && result == 33 && ++refusals == 3) {
      ASSERT_TRUE(other.Unlock(0, 12));
    }
  };
  double start = run.p.clock.ElapsedSeconds();
  EXPECT_TRUE(run.shared.LockShared(file));
  EXPECT_EQ(file.LockDepth, 1);
  EXPECT_EQ(refusals, 3);
  EXPECT_EQ(run.dos.faults.calls(Op::kLock), 1 + 4);  // the open's one, then 3 refused and 1
  double waited = run.p.clock.ElapsedSeconds() - start;
  // Three refusals mean three waits of 9 to 10 ticks, about 1.48 to 1.65 seconds; the half second
  // on the upper bound is slack.
  EXPECT_GT(waited, 3 * 9 / 18.2);
  EXPECT_LT(waited, 3 * 10 / 18.2 + 0.5);
  EXPECT_EQ(Log(), "");
  EXPECT_FALSE(other.Lock(0, 12));
}

TEST_F(SharedFileTest, ALockHeldThroughAllAttemptsIsReportedAfterAbout23Seconds) {
  MultiNode();
  ASSERT_TRUE(Open());
  OtherNode other;
  ASSERT_TRUE(other.Open(run.Unix("USER.SL2")));
  ASSERT_TRUE(other.Lock(0, 12));
  int before = run.dos.faults.calls(Op::kLock);
  double start = run.p.clock.ElapsedSeconds();
  EXPECT_FALSE(run.shared.LockShared(file));
  double waited = run.p.clock.ElapsedSeconds() - start;
  // A refusal with code 33 is tried 46 times in all before giving up; the waits add up to between
  // 22.7 and 25.3 seconds.
  EXPECT_EQ(run.dos.faults.calls(Op::kLock) - before, 46);
  // Each wait lasts 9 to 10 ticks of 1/18.2 s.
  EXPECT_GT(waited, 46 * 9 / 18.2);
  EXPECT_LT(waited, 46 * 10 / 18.2 + 0.5);
  // A refused lock must not count as a level, or a later unlock would try to release a range this
  // node does not hold.
  EXPECT_EQ(file.LockDepth, 0);
  EXPECT_EQ(Log(), "LOCK Error 33 on file USER.SL2\r\n");
}

// Unlike code 33, these codes are not retried. They surface during the open because on a
// multi-node host that is where the header lock is first requested.
TEST_F(SharedFileTest, FatalLockCodesEndTheProgram) {
  struct Case {
    uint16_t code;
    const char* log;
  } cases[] = {
      {1, "\r\nShare not detected.  Load SHARE.EXE or equivalent.\r\n"},
      {6, "\r\nInvalid file handle\r\n"},
      {36, "\r\nSHARE buffer overflow\r\n"},
  };
  for (const Case& t : cases) {
    HostRun r;
    r.p.WriteFile("USER.SL2", image);
    r.shared.SetMultiNode(1);
    r.shared.SetFileMode(open_mode::kSharedReadWrite);
    SharedFile f = r.shared.ClosedSharedFile();
    AssignName(f.file, "USER.SL2");
    // Only the first lock call is set to fail. A retry would succeed and the open would return, so
    // both the exit code and the call count would expose it.
    r.dos.faults.Fail(Op::kLock, 1, t.code);
    EXPECT_EQ(ExitCodeOf([&] { r.shared.OpenShared(f); }), 2) << t.code;
    EXPECT_EQ(r.Log(), t.log);
    EXPECT_EQ(r.dos.faults.calls(Op::kLock), 1) << "no retry for " << t.code;
  }
}

TEST_F(SharedFileTest, AMultiNodeHostNeedsDos330) {
  struct Case {
    DosVersion version;
    // An exit of -1 stands for a call that returned without ending the program. The rows 2.99 and
    // 4.0 make sure the major version decides first: comparing minors alone would accept the one
    // and refuse the other.
    int exit;
  } cases[] = {{{3, 20}, 2}, {{2, 99}, 2}, {{3, 30}, -1}, {{4, 0}, -1}};
  for (const Case& t : cases) {
    HostRun r;
    r.p.WriteFile("USER.SL2", image);
    r.dos.version = t.version;
    r.shared.InitSharedAccess();
    r.shared.SetMultiNode(1);
    SharedFile f = r.shared.ClosedSharedFile();
    AssignName(f.file, "USER.SL2");
    EXPECT_EQ(ExitCodeOf([&] { r.shared.OpenShared(f); }), t.exit);
    if (t.exit == 2) {
      EXPECT_EQ(r.Log(), "DOS 3.3 or higher is required for running multinode systems.\r\n");
      // The version is checked before DOS is asked for any lock.
      EXPECT_TRUE(r.dos.lock_calls.empty());
    } else {
      EXPECT_EQ(r.Log(), "");
    }
  }
}

TEST_F(SharedFileTest, AnUnlockThatStaysRefusedIsReportedAndTheDepthIsZero) {
  MultiNode();
  ASSERT_TRUE(Open());
  ASSERT_TRUE(run.shared.LockShared(file));
  run.dos.faults.Fail(Op::kUnlock, 1, 33, true);
  run.shared.UnlockShared(file);
  // The depth drops to 0 even though DOS still holds the range, so the object's count and the real
  // lock differ until the handle is closed.
  EXPECT_EQ(file.LockDepth, 0);
  EXPECT_EQ(Log(), "UNLOCK Error 33 on file USER.SL2\r\n");
  // The first unlock belongs to the open; the other 46 are the attempts of this release, the same
  // limit as for locking.
  EXPECT_EQ(run.dos.faults.calls(Op::kUnlock), 1 + 46);
  run.shared.CloseShared(file);
  EXPECT_TRUE(run.HeaderFree("USER.SL2")) << "closing the handle drops its lock";
}

// Codes 5 and 33 count as passing refusals and are tried 121 times, while code 31 ends the program
// at once. A failing seek is reported under the transfer it served, here READ.
TEST_F(SharedFileTest, TransferErrorsEndTheProgramWithTheirLine) {
  struct Case {
    const char* name;
    Op op;
    uint16_t code;
    bool from_n_on;
    bool write;
    int calls;  // how many tries reached the failing operation
    const char* log;
  } cases[] = {
      {"read refused throughout", Op::kRead, 5, true, false, 121,
       "READ Error 5 on file USER.SL2\r\n"},
      {"read locked throughout", Op::kRead, 33, true, false, 121,
       "READ Error 33 on file USER.SL2\r\n"},
      {"read fails hard", Op::kRead, 31, false, false, 1, "READ Error 31 on file USER.SL2\r\n"},
      {"seek fails", Op::kSeek, 31, false, false, 1, "READ Error 31 on file USER.SL2\r\n"},
      {"write locked throughout", Op::kWrite, 33, true, true, 121,
       "WRITE Error 33 on file USER.SL2\r\n"},
      {"write fails hard", Op::kWrite, 31, false, true, 1, "WRITE Error 31 on file USER.SL2\r\n"},
  };
  for (const Case& t : cases) {
    HostRun r;
    r.p.WriteFile("USER.SL2", image);
    SharedFile f = r.shared.ClosedSharedFile();
    AssignName(f.file, "USER.SL2");
    ASSERT_TRUE(r.shared.OpenShared(f));
    // Faults are placed by absolute call number, and the open has already used some reads, so the
    // fault is set relative to this count.
    int base = r.dos.faults.calls(t.op);
    r.dos.faults.Fail(t.op, base + 1, t.code, t.from_n_on);
    std::vector<uint8_t> buffer(256, 0xAB);
    double start = r.p.clock.ElapsedSeconds();
    EXPECT_EQ(ExitCodeOf([&] {
                if (t.write) {
                  r.shared.WriteRecord(f, 1, buffer);
                } else {
                  r.shared.ReadRecord(f, 1, buffer);
                }
              }),
              2)
        << t.name;
    EXPECT_EQ(r.Log(), t.log) << t.name;
    EXPECT_EQ(r.dos.faults.calls(t.op) - base, t.calls) << t.name;
    if (t.calls == 121) {
      // 121 waits of 9 to 10 ticks come to roughly 60 to 66 seconds.
      double waited = r.p.clock.ElapsedSeconds() - start;
      EXPECT_GT(waited, 121 * 9 / 18.2) << t.name;
      EXPECT_LT(waited, 121 * 10 / 18.2 + 0.5) << t.name;
    }
    // The failing writes must leave the file byte for byte as it was.
    EXPECT_EQ(r.p.ReadFile("USER.SL2"), image) << t.name;
  }
}

TEST_F(SharedFileTest, ARefusalThatClearsIsRetriedQuietly) {
  ASSERT_TRUE(Open());
  // Each fault hits a single call: the next read after those of the open, and the first write. The
  // second try then goes through and nothing is logged.
  run.dos.faults.Fail(Op::kRead, run.dos.faults.calls(Op::kRead) + 1, 33);
  run.dos.faults.Fail(Op::kWrite, 1, 5);
  std::vector<uint8_t> buffer(256);
  ASSERT_TRUE(run.shared.ReadRecord(file, 3, buffer));
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), image.substr(12 + 512, 256));
  ASSERT_TRUE(run.shared.WriteRecord(file, 3, buffer));
  EXPECT_EQ(run.dos.faults.calls(Op::kWrite), 2);
  EXPECT_EQ(OnDisk(), image);
  EXPECT_EQ(Log(), "");
}

TEST_F(SharedFileTest, AFileThatIsNotOpenGives103WithItsName) {
  std::vector<uint8_t> buffer(256);
  // This file was named but not opened, so the error line can still name it; the
  // default-constructed one below prints an empty name.
  EXPECT_EQ(ExitCodeOf([&] { run.shared.ReadRecord(file, 1, buffer); }), 2);
  EXPECT_EQ(Log(), "READ Error 103 on file USER.SL2\r\n");

  HostRun r;
  RecordFile never_assigned;
  uint8_t byte;
  EXPECT_EQ(ExitCodeOf([&] { r.shared.ReadAt(never_assigned, &byte, 0, 1); }), 2);
  EXPECT_EQ(r.Log(), "READ Error 103 on file \r\n");
}

TEST_F(SharedFileTest, ReadingPastTheEndRepairsOnceThenFails) {
  ASSERT_TRUE(Open());
  int reads = run.dos.faults.calls(Op::kRead);
  std::vector<uint8_t> buffer(256);
  EXPECT_EQ(ExitCodeOf([&] { run.shared.ReadRecord(file, 4, buffer); }), 2);
  EXPECT_EQ(Log(), "READ Error 100 on file USER.SL2\r\n");
  // Two tries on the door's handle; the repair read nothing (no growth).
  EXPECT_EQ(run.dos.faults.calls(Op::kRead) - reads, 2);
  EXPECT_EQ(run.dos.faults.calls(Op::kWrite), 0);
  EXPECT_EQ(OnDisk(), image);
}

TEST_F(SharedFileTest, AShortReadIsRepairedThroughASecondHandle) {
  ASSERT_TRUE(Open());
  // The hook tells handles apart by number: this one gets a length 256 bytes too small, a second
  // handle opened by the repair gets the real one.
  const uint16_t door = file.file.handle;
  // This handle still sees the file one record short, as a handle of a
  // file another node has just made longer does.
  run.hook.length = [&](uint16_t handle, uint32_t real, uint32_t* length) -> uint16_t {
    *length = handle == door ? real - 256 : real;
    return 0;
  };
  // The next read delivers only 100 of 256 bytes, which starts the repair. The gap between the two
  // reported lengths is the tail to write back, here one record, and the read is then tried again.
  run.dos.faults.Short(Op::kRead, run.dos.faults.calls(Op::kRead) + 1, 100);
  std::vector<uint8_t> buffer(256);
  ASSERT_TRUE(run.shared.ReadRecord(file, 3, buffer));
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), image.substr(12 + 512, 256));
  EXPECT_EQ(run.dos.faults.calls(Op::kOpen), 2);   // the temporary handle
  EXPECT_EQ(run.dos.faults.calls(Op::kWrite), 1);  // the tail, written back once
  EXPECT_EQ(run.dos.faults.calls(Op::kClose), 1);
  // The tail written back consists of bytes already in the file, so the repair leaves the contents
  // unchanged.
  EXPECT_EQ(OnDisk(), image);
  EXPECT_EQ(Log(), "");
}

TEST_F(SharedFileTest, ALengthQueryFailingInTheRepairIsARuntimeError) {
  ASSERT_TRUE(Open());
  run.dos.faults.Short(Op::kRead, run.dos.faults.calls(Op::kRead) + 1, 10);
  // The open makes no length query, so the repair's is the first one. Its failure ends the program
  // with the DOS code 6 itself rather than the usual 2.
  run.dos.faults.Fail(Op::kLength, 1, 6);
  std::vector<uint8_t> buffer(256);
  EXPECT_EQ(ExitCodeOf([&] { run.shared.ReadRecord(file, 1, buffer); }), 6);
  // Searching backwards from position 0 tests for a prefix; the text after "at" is left open.
  EXPECT_EQ(Log().rfind("Runtime error 6 at ", 0), 0u) << Log();
}

TEST_F(SharedFileTest, AHeaderNeverReadMovesNoBytesAndNeverCutsTheFile) {
  MultiNode();
  OtherNode other;
  ASSERT_TRUE(other.Open(run.Unix("USER.SL2")));
  // The lock is held before the open and not released in this test, so the open uses up its
  // attempts and goes on without the header.
  ASSERT_TRUE(other.Lock(0, 12));
  ASSERT_TRUE(Open());  // the open succeeds; the header is not read
  EXPECT_EQ(Log(), "LOCK Error 33 on file USER.SL2\r\n");
  EXPECT_EQ(file.RecordSize, 0);
  EXPECT_EQ(file.FirstRecordOffset, 0u);
  std::vector<uint8_t> buffer(256, 0x77);
  // With a record size of 0 a transfer counts as done without calling DOS, so true does not mean
  // the buffer was filled. The 0x77 pattern shows it was left alone.
  EXPECT_TRUE(run.shared.ReadRecord(file, 1, buffer));
  EXPECT_EQ(buffer, std::vector<uint8_t>(256, 0x77));
  EXPECT_TRUE(run.shared.WriteRecord(file, 1, buffer));
  EXPECT_EQ(run.dos.faults.calls(Op::kRead), 0);
  EXPECT_EQ(run.dos.faults.calls(Op::kWrite), 0);  // a DOS write of 0 bytes would cut it
  EXPECT_EQ(OnDisk(), image);
}

// A refusal returns false and lets the program go on, unlike a transfer error. Callers must check
// the result, as UserData::ReadUserRecord does by halting with code 2. Record 16777217 shows the
// need for the check: its offset is 2^32 + 12, which wraps to 12, the start of record 1.
TEST_F(SharedFileTest, RecordsOutsideTheBufferOrBeforeRecordOneAreRefused) {
  struct Case {
    const char* name;
    uint16_t record_size;
    int32_t n;
    std::size_t buffer;
    const char* log;
  } cases[] = {
      {"record 0", 256, 0, 256, "Record 0 out of range on file USER.SL2\r\n"},
      {"negative record", 256, -5, 256, "Record -5 out of range on file USER.SL2\r\n"},
      {"record ends past 4 GiB", 256, 16777216, 256,
       "Record 16777216 out of range on file USER.SL2\r\n"},
      {"offset would wrap onto record 1", 256, 16777217, 256,
       "Record 16777217 out of range on file USER.SL2\r\n"},
      {"most negative", 256, INT32_MIN, 256,
       "Record -2147483648 out of range on file USER.SL2\r\n"},
      {"record larger than the buffer", 300, 1, 256,
       "Record size 300 too large on file USER.SL2\r\n"},
  };
  for (const Case& t : cases) {
    HostRun r;
    fixture::UserFile users = ThreeUsers();
    // Size 300 goes into the file's header, so the refusal rests on the size read at open compared
    // with the 256-byte buffer.
    users.record_size = t.record_size;
    std::string bytes = fixture::UserFileBytes(users);
    r.p.WriteFile("USER.SL2", bytes);
    SharedFile f = r.shared.ClosedSharedFile();
    AssignName(f.file, "USER.SL2");
    ASSERT_TRUE(r.shared.OpenShared(f));
    int seeks = r.dos.faults.calls(Op::kSeek);
    std::vector<uint8_t> buffer(t.buffer, 0x55);
    EXPECT_FALSE(r.shared.WriteRecord(f, t.n, buffer)) << t.name;
    EXPECT_FALSE(r.shared.ReadRecord(f, t.n, buffer)) << t.name;
    EXPECT_EQ(buffer, std::vector<uint8_t>(t.buffer, 0x55)) << t.name;
    // No seek was made, so the check comes before any file access.
    EXPECT_EQ(r.dos.faults.calls(Op::kSeek), seeks) << t.name;
    // The line appears twice, once for the write and once for the read.
    EXPECT_EQ(r.Log(), std::string(t.log) + t.log) << t.name;
    EXPECT_EQ(r.p.ReadFile("USER.SL2"), bytes) << t.name;
  }
}

TEST_F(SharedFileTest, TheLastRecordBelow4GiBIsStillAddressed) {
  ASSERT_TRUE(Open());
  // 12 + 16777215 * 256 ends below 4 GiB: in range, and past this file's end.
  std::vector<uint8_t> buffer(256);
  // Record 16777215 ends at 4294967052, 244 bytes below 4 GiB. Error 100 instead of "out of range"
  // shows that it passed the range check and that the read itself found no data.
  EXPECT_EQ(ExitCodeOf([&] { run.shared.ReadRecord(file, 16777215, buffer); }), 2);
  EXPECT_EQ(Log(), "READ Error 100 on file USER.SL2\r\n");
}

}  // namespace
}  // namespace torniq
