// The file half of PosixDos on a temporary node directory: DOS paths, open
// modes, reads and writes, and byte-range locks that really conflict, within
// the process and against a second one.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/test_kit_test.h"
#include "gtest/gtest.h"
#include "platform/fake_platform_fake.h"

namespace torniq {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a fresh fixture for each test, so the directory, the environment map and the
// open handles in p are not carried from one test to the next.
class PosixFilesTest : public ::testing::Test {
 protected:
  PosixDos& dos() { return *p.files; }
  std::string Root() const { return p.dir.string(); }
  void MakeDir(const std::string& rel) const { fs::create_directories(p.dir / rel); }
  void MakeFile(const std::string& rel, const std::string& bytes) const { p.WriteFile(rel, bytes); }
  // fs::permissions replaces the whole mode by default, so the file ends up as 0440, with no write
  // bit left for its owner.
  void MakeReadOnly(const std::string& rel) const {
    fs::permissions(p.dir / rel, fs::perms::owner_read | fs::perms::group_read);
  }
  // Mode 0x42 is access 2 (read and write) plus sharing 4 (deny none), which lets a second handle
  // open the same file. EXPECT is used because ASSERT cannot return from a function with a result;
  // after a failed open the caller still gets a handle value, 0 if Open left it alone.
  uint16_t OpenShared(const std::string& path) {
    uint16_t handle = 0;
    EXPECT_EQ(dos().Open(path, 0x42, &handle), 0) << path;
    return handle;
  }

  FakePlatform p;
};

TEST_F(PosixFilesTest, ResolvesDosPaths) {
  MakeDir("Data");
  MakeFile("Config.sl2", "c");
  MakeFile("Data/User.SL2", "u");
  // The C: base lies inside the root on purpose. One step up from cdrive is the root, which has a
  // Config.sl2 of its own, so a drive path that climbed out would show up as r instead of c in the
  // dot-dot case.
  MakeDir("cdrive/BBS");
  MakeFile("cdrive/BBS/NODES.SL2", "n");
  p.platform_env["DOSDRIVE_C"] = Root() + "/cdrive";
  const std::string r = Root();
  const std::string c = Root() + "/cdrive";
  struct Case {
    const char* name;
    // A std::string can carry a zero byte, but only when built with a length. The last case counts
    // 10 characters of name, the zero, 4 characters after it and the literal's own terminator: 16.
    std::string dos_path;
    // Code 3 is path not found, for a missing drive or directory. A missing last name still gives
    // 0, since Create needs a path for a new file. Leading dot-dots are dropped at the base:
    // ..\..\etc\passwd becomes etc\passwd under the root, which fails only because there is no etc
    // there.
    uint16_t code;
    std::string unix_path;
  } cases[] = {
      {"exact name", "Config.sl2", 0, r + "/Config.sl2"},
      {"other case", "CONFIG.SL2", 0, r + "/Config.sl2"},
      {"directory in other case", "DATA\\USER.SL2", 0, r + "/Data/User.SL2"},
      {"slashes separate too", "data/user.sl2", 0, r + "/Data/User.SL2"},
      {"leading backslash stays under root", "\\DATA\\USER.SL2", 0, r + "/Data/User.SL2"},
      {"doubled separators", "DATA\\\\USER.SL2", 0, r + "/Data/User.SL2"},
      {"new name kept as written", "DATA\\New.Txt", 0, r + "/Data/New.Txt"},
      {"drive with backslash", "C:\\BBS\\NODES.SL2", 0, c + "/BBS/NODES.SL2"},
      {"drive without backslash", "c:bbs\\nodes.sl2", 0, c + "/BBS/NODES.SL2"},
      {"drive alone", "C:", 0, c},
      {"unmapped drive", "D:\\NODES.SL2", 3, ""},
      {"missing directory", "NOSUCH\\FILE", 3, ""},
      {"file used as directory", "Config.sl2\\X", 3, ""},
      {"dot-dot inside", "DATA\\..\\CONFIG.SL2", 0, r + "/Config.sl2"},
      {"dot-dot cannot leave the root", "..\\..\\etc\\passwd", 3, ""},
      {"dot-dot clamped at the root", "..\\..\\CONFIG.SL2", 0, r + "/Config.sl2"},
      {"dot-dot cannot leave a drive", "C:..\\..\\Config.sl2", 0, c + "/Config.sl2"},
      {"dot skipped", ".\\DATA\\.\\USER.SL2", 0, r + "/Data/User.SL2"},
      {"name ends at a zero byte", std::string("CONFIG.SL2\0..\\x", 16), 0, r + "/Config.sl2"},
  };
  for (const Case& t : cases) {
    // The marker text catches a call that returns 0 without filling in the path. After an error
    // the content of out is left unchecked.
    std::string out = "unchanged";
    EXPECT_EQ(dos().ResolvePath(t.dos_path, &out), t.code) << t.name;
    if (t.code == 0) {
      EXPECT_EQ(out, t.unix_path) << t.name;
    }
  }
}

// SLBBS is the sysop's own setting on Linux: an absolute Linux directory
// there is a base of its own.  Every other path with a leading slash stays a
// rooted DOS path under the root, so a path from a host file reaches no
// other Linux directory.
TEST_F(PosixFilesTest, AnAbsoluteLinuxSlbbsIsABaseOfItsOwn) {
  const test_kit::TempDir bbs_dir("slbbs");
  const std::string bbs = bbs_dir.str();
  // Only the directory exists here, not USER.SL2. In the case for names below it, DATA therefore
  // takes the spelling on disk, Data, while the file name stays as written.
  fs::create_directories(bbs + "/Data");
  MakeDir("srv");
  MakeFile("srv/CONFIG.SL2", "rooted");
  const std::string r = Root();
  // The SLBBS value has to match whole path components: with X added to the directory name the
  // path falls back to the root, where no such directory exists, and gives 3. With SLBBS set to /
  // the path /etc/passwd must also give 3; taken as a base, / would lead to the system's real
  // file.
  struct Case {
    const char* name;
    std::string slbbs;  // empty: not set
    std::string dos_path;
    uint16_t code;
    std::string unix_path;
  } cases[] = {
      {"the directory with the added backslash", bbs, bbs + "\\CONFIG.SL2", 0, bbs + "/CONFIG.SL2"},
      {"a trailing slash in SLBBS", bbs + "/", bbs + "/\\CONFIG.SL2", 0, bbs + "/CONFIG.SL2"},
      {"names below it match in any case", bbs, bbs + "\\DATA\\USER.SL2", 0,
       bbs + "/Data/USER.SL2"},
      {"dot-dot cannot leave it", bbs, bbs + "\\..\\..\\CONFIG.SL2", 0, bbs + "/CONFIG.SL2"},
      {"a longer name is not the directory", bbs, bbs + "X\\CONFIG.SL2", 3, ""},
      {"other rooted paths stay under the root", bbs, "/srv/CONFIG.SL2", 0, r + "/srv/CONFIG.SL2"},
      {"SLBBS not set", "", bbs + "\\CONFIG.SL2", 3, ""},
      {"SLBBS a directory that does not exist", bbs + "/gone", bbs + "/gone\\CONFIG.SL2", 3, ""},
      {"SLBBS a DOS path", "C:\\BBS", "/srv/CONFIG.SL2", 0, r + "/srv/CONFIG.SL2"},
      {"SLBBS the Linux root is no base", "/", "/etc/passwd", 3, ""},
  };
  for (const Case& t : cases) {
    if (t.slbbs.empty()) {
      // The map outlives a row, so the value of the row before has to be removed. The same
      // PosixDos serves all rows, so the test also relies on ResolvePath seeing the setting as it
      // is at each call.
      p.platform_env.erase("SLBBS");
    } else {
      p.platform_env["SLBBS"] = t.slbbs;
    }
    std::string out = "unchanged";
    EXPECT_EQ(dos().ResolvePath(t.dos_path, &out), t.code) << t.name;
    if (t.code == 0) {
      EXPECT_EQ(out, t.unix_path) << t.name;
    }
  }
}

// This needs a case-sensitive file system; otherwise the second MakeFile would write over the
// first and there would be no two names to choose between.
TEST_F(PosixFilesTest, ExactNameWinsOverOtherCases) {
  MakeFile("a.txt", "lower");
  MakeFile("A.TXT", "upper");
  std::string out;
  ASSERT_EQ(dos().ResolvePath("a.txt", &out), 0);
  EXPECT_EQ(out, Root() + "/a.txt");
  // a.TXT equals neither name exactly, so both are candidates. A is 0x41 and a is 0x61, which puts
  // A.TXT first.
  ASSERT_EQ(dos().ResolvePath("a.TXT", &out), 0);
  EXPECT_EQ(out, Root() + "/A.TXT");  // the first match in byte order
}

TEST_F(PosixFilesTest, FindFileReportsOrdinaryAndReadOnlyFilesWithTheirSize) {
  MakeFile("CONFIG.SL2", std::string(6858, 'x'));
  MakeFile("ro.dat", "abc");
  MakeReadOnly("ro.dat");
  MakeDir("SUB");
  struct Case {
    const char* path;
    uint16_t code;
    uint32_t size;
  } cases[] = {
      {"config.sl2", 0, 6858}, {"RO.DAT", 0, 3},
      {"SUB", 2, 0},  // directories are not found with attribute 21h
      {"MISSING.SL2", 2, 0},   {"NODIR\\CONFIG.SL2", 3, 0},
  };
  for (const Case& t : cases) {
    uint32_t size = 0;
    // Attribute 21h is archive plus read-only. The directory bit, 10h, is absent, so SUB gives 2
    // (file not found), while a missing directory in the path gives 3.
    EXPECT_EQ(dos().FindFile(t.path, 0x21, &size), t.code) << t.path;
    if (t.code == 0) {
      EXPECT_EQ(size, t.size) << t.path;
    }
  }
}

TEST_F(PosixFilesTest, OpenHonoursAccessModesAndTheReadOnlyAttribute) {
  MakeFile("rw.dat", "data");
  MakeFile("ro.dat", "data");
  MakeReadOnly("ro.dat");
  MakeDir("SUB");
  // The low bits of the mode choose the access: 0 read, 1 write, 2 both, and 3 is invalid, hence
  // code 12. Code 5 is access denied, given for writing to a read-only file and also for opening a
  // directory, even just to read.
  struct Case {
    const char* path;
    uint8_t mode;
    uint16_t code;
  } cases[] = {
      {"rw.dat", 0x00, 0}, {"rw.dat", 0x01, 0},  {"rw.dat", 0x42, 0},  {"ro.dat", 0x00, 0},
      {"ro.dat", 0x01, 5}, {"ro.dat", 0x42, 5},  {"missing", 0x42, 2}, {"NODIR\\x", 0x42, 3},
      {"SUB", 0x00, 5},    {"rw.dat", 0x03, 12},
  };
  for (const Case& t : cases) {
    uint16_t handle = 0;
    uint16_t code = dos().Open(t.path, t.mode, &handle);
    EXPECT_EQ(code, t.code) << t.path << " mode " << int(t.mode);
    // The test goes by the code returned, not the one expected, so a file that opens against
    // expectation is closed as well.
    if (code == 0) {
      EXPECT_EQ(dos().Close(handle), 0);
    }
  }
}

TEST_F(PosixFilesTest, HandleAccessIsCheckedOnEveryTransfer) {
  MakeFile("f.dat", "0123456789");
  // done starts at 99 so that the check for 0 below proves the refused write set the count itself.
  uint16_t reader = 0, writer = 0, done = 99;
  ASSERT_EQ(dos().Open("f.dat", 0x00, &reader), 0);
  ASSERT_EQ(dos().Open("f.dat", 0x01, &writer), 0);
  char buf[4] = {};
  EXPECT_EQ(dos().Write(reader, "ab", 2, &done), 5);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(dos().Read(writer, buf, 2, &done), 5);
  EXPECT_EQ(p.ReadFile("f.dat"), "0123456789");
}

TEST_F(PosixFilesTest, ReadWriteSeekLengthAndZeroCountTruncation) {
  uint16_t h = 0, done = 0;
  // Create must give a handle good for both directions, because the test writes through it and
  // then reads the same bytes back.
  ASSERT_EQ(dos().Create("NEW.DAT", &h), 0);
  ASSERT_EQ(dos().Write(h, "hello world", 11, &done), 0);
  EXPECT_EQ(done, 11);
  uint32_t length = 0;
  ASSERT_EQ(dos().Length(h, &length), 0);
  EXPECT_EQ(length, 11u);

  char buf[16] = {};
  // Seek takes an absolute offset. The file has 11 bytes, so from 6 a read of 16 can return only
  // 5.
  ASSERT_EQ(dos().Seek(h, 6), 0);
  ASSERT_EQ(dos().Read(h, buf, 16, &done), 0);  // past the end: short, not an error
  EXPECT_EQ(done, 5);
  EXPECT_EQ(std::string(buf, 5), "world");
  // Seeking past the end is allowed. The read there succeeds with a count of 0, so callers must
  // look at the count to notice the end of the file.
  ASSERT_EQ(dos().Seek(h, 20), 0);
  ASSERT_EQ(dos().Read(h, buf, 4, &done), 0);
  EXPECT_EQ(done, 0);

  // A write of zero bytes sets the file's length to the current position, so this seek decides
  // what survives: the first 5 bytes, hello.
  ASSERT_EQ(dos().Seek(h, 5), 0);
  ASSERT_EQ(dos().Write(h, "", 0, &done), 0);  // cuts the file here
  ASSERT_EQ(dos().Length(h, &length), 0);
  EXPECT_EQ(length, 5u);
  ASSERT_EQ(dos().Close(h), 0);
  EXPECT_EQ(p.ReadFile("NEW.DAT"), "hello");
}

TEST_F(PosixFilesTest, CreateTruncatesAnExistingFileUnderItsOwnName) {
  MakeFile("Chat.Sl2", "old contents");
  MakeFile("ro.dat", "keep");
  MakeReadOnly("ro.dat");
  uint16_t h = 0;
  // The name is matched without regard to case, so the existing Chat.Sl2 is emptied and keeps its
  // spelling. A second directory entry named CHAT.SL2 would split the data between two files.
  ASSERT_EQ(dos().Create("CHAT.SL2", &h), 0);
  ASSERT_EQ(dos().Close(h), 0);
  EXPECT_EQ(p.ReadFile("Chat.Sl2"), "");
  EXPECT_FALSE(fs::exists(p.dir / "CHAT.SL2"));
  EXPECT_EQ(dos().Create("ro.dat", &h), 5);
  EXPECT_EQ(p.ReadFile("ro.dat"), "keep");
  EXPECT_EQ(dos().Create("NODIR\\X", &h), 3);
}

TEST_F(PosixFilesTest, BadHandlesGiveSix) {
  MakeFile("f.dat", "x");
  // The handle is a real one that is then closed, and nothing is opened after that, so its number
  // stays invalid for all the calls below. Code 6 is invalid handle.
  uint16_t h = OpenShared("f.dat");
  ASSERT_EQ(dos().Close(h), 0);
  char buf[1];
  uint16_t done = 0;
  uint32_t length = 0;
  EXPECT_EQ(dos().Close(h), 6);
  EXPECT_EQ(dos().Seek(h, 0), 6);
  EXPECT_EQ(dos().Read(h, buf, 1, &done), 6);
  EXPECT_EQ(dos().Write(h, buf, 1, &done), 6);
  EXPECT_EQ(dos().Length(h, &length), 6);
  EXPECT_EQ(dos().LockRegion(h, 0, 0, 12), 6);
  EXPECT_EQ(dos().LockRegion(0, 0, 0, 12), 6);
}

TEST_F(PosixFilesTest, LocksConflictBetweenHandlesOfOneProcess) {
  MakeFile("USER.SL2", std::string(100, 'u'));
  uint16_t a = OpenShared("USER.SL2");
  // The other spelling leads to the same file, so a conflict has to be found by file and not by
  // the name given to Open.
  uint16_t b = OpenShared("user.sl2");
  // The steps build on each other and must stay in this order. Mode 0 locks and 1 unlocks; a range
  // covers offset up to but not including offset + length. The header is bytes 0 to 11, so 11 for
  // 4 collides on byte 11, while 12 for 4 is free. Unlocking needs the same handle and the exact
  // range that was locked, or it gives 33.
  struct Step {
    const char* what;
    uint16_t handle;
    uint8_t mode;
    uint32_t offset, length;
    uint16_t code;
  } steps[] = {
      {"a takes the header", a, 0, 0, 12, 0},
      {"b is refused the header", b, 0, 0, 12, 33},
      {"b is refused an overlap at the end", b, 0, 11, 4, 33},
      {"b takes the bytes after it", b, 0, 12, 4, 0},
      {"a may not lock over its own range", a, 0, 4, 2, 33},
      {"b may not unlock what a holds", b, 1, 0, 12, 33},
      {"a may not unlock part of its range", a, 1, 0, 6, 33},
      {"a unlocks its range", a, 1, 0, 12, 0},
      {"a unlocks only once", a, 1, 0, 12, 33},
      {"b now takes the header", b, 0, 0, 12, 0},
      {"zero bytes lock nothing", a, 0, 0, 0, 0},
      {"mode 2 is no function", a, 2, 0, 12, 1},
  };
  for (const Step& s : steps) {
    // The zero-length step runs while b holds the header and must still succeed. To fcntl a length
    // of 0 means through the end of the file, so such a request cannot simply be passed on.
    EXPECT_EQ(dos().LockRegion(s.handle, s.mode, s.offset, s.length), s.code) << s.what;
  }
}

TEST_F(PosixFilesTest, CloseReleasesTheHandlesLocks) {
  MakeFile("USER.SL2", std::string(100, 'u'));
  uint16_t a = OpenShared("USER.SL2");
  uint16_t b = OpenShared("USER.SL2");
  ASSERT_EQ(dos().LockRegion(a, 0, 0, 12), 0);
  // The refusal shows that a's lock is in force, so the success after the close can only come from
  // the close.
  ASSERT_EQ(dos().LockRegion(b, 0, 0, 12), 33);
  ASSERT_EQ(dos().Close(a), 0);
  EXPECT_EQ(dos().LockRegion(b, 0, 0, 12), 0);
}

// A second process that takes an exclusive lock on `path` and holds it until
// told to let go (one byte down the pipe; it answers once unlocked).  When
// the pipe closes first, it ends still holding the lock.
class LockingChild {
 public:
  // Returns only after the child has reported, so the lock is already granted or refused when the
  // caller goes on. F_OFD_SETLK does not wait: a conflict gives 0 at once. If the child dies
  // before reporting, the read sees the pipe end, because the parent has closed its own copy of
  // the writing side, and granted_ stays 0.
  LockingChild(const std::string& path, off_t offset, off_t length) {
    int down[2], up[2];
    EXPECT_EQ(::pipe(down), 0);
    EXPECT_EQ(::pipe(up), 0);
    pid_ = ::fork();
    // The child leaves through _exit on each path. Returning would run the rest of the test a
    // second time, and a normal exit would flush output buffers copied from the parent.
    if (pid_ == 0) {
      ::close(down[1]);  // or the child would never see the pipe close
      ::close(up[0]);
      // The child needs its own open. Descriptors inherited over fork share the parent's open file
      // description, and locks of this kind do not conflict within one description.
      int fd = ::open(path.c_str(), O_RDWR);
      // The empty braces matter: the kernel rejects an open file description lock whose l_pid is
      // not 0.
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = offset;
      fl.l_len = length;
      char granted = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 1 : 0;
      (void)!::write(up[1], &granted, 1);
      char go;
      // A read that returns no byte means the parent closed the pipe without calling Release. The
      // kernel drops the lock as the process ends.
      if (::read(down[0], &go, 1) != 1) ::_exit(0);  // ends holding the lock
      fl.l_type = F_UNLCK;
      ::fcntl(fd, F_OFD_SETLK, &fl);
      (void)!::write(up[1], &granted, 1);
      (void)!::read(down[0], &go, 1);  // until the parent closes the pipe
      ::_exit(0);
    }
    ::close(down[0]);
    ::close(up[1]);
    to_ = down[1];
    from_ = up[0];
    (void)!::read(from_, &granted_, 1);
  }
  // Closing to_ has to come first, since it ends the child's blocking read; waiting before that
  // would hang. After waitpid the child's lock is gone, and so are the copies of the parent's open
  // files it got from fork, which could otherwise keep a lock alive after the parent closes its
  // handle.
  ~LockingChild() {
    ::close(to_);
    ::close(from_);
    ::waitpid(pid_, nullptr, 0);
  }
  bool granted() const { return granted_ == 1; }
  // Waits for the answer, which the child sends after unlocking, so a lock tried right after this
  // call does not race with the child. The child stays alive until the destructor runs.
  void Release() {
    char go = 1, ack;
    (void)!::write(to_, &go, 1);
    (void)!::read(from_, &ack, 1);
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  char granted_ = 0;
};

TEST_F(PosixFilesTest, LocksConflictWithAnotherProcess) {
  MakeFile("USER.SL2", std::string(100, 'u'));
  uint16_t h = OpenShared("USER.SL2");
  {
    // The child opens the file directly, without PosixDos, so it needs the real Linux path.
    LockingChild other(p.Path("USER.SL2").string(), 0, 12);
    ASSERT_TRUE(other.granted());
    EXPECT_EQ(dos().LockRegion(h, 0, 0, 12), 33);
    // Bytes 8 to 15 overlap the child's 0 to 11, so a partial overlap is enough for a refusal; the
    // next request starts at 12, just past it.
    EXPECT_EQ(dos().LockRegion(h, 0, 8, 8), 33);
    EXPECT_EQ(dos().LockRegion(h, 0, 12, 4), 0);
    other.Release();
    EXPECT_EQ(dos().LockRegion(h, 0, 0, 12), 0);
  }
  // The door's lock now refuses the other process, until the door closes.
  {
    LockingChild refused(p.Path("USER.SL2").string(), 0, 12);
    EXPECT_FALSE(refused.granted());
  }
  ASSERT_EQ(dos().Close(h), 0);
  // Forked after Close, so this child inherits no copy of the door's descriptor.
  LockingChild after_close(p.Path("USER.SL2").string(), 0, 12);
  EXPECT_TRUE(after_close.granted());
}

TEST_F(PosixFilesTest, AnEndedProcessLeavesNoLock) {
  MakeFile("USER.SL2", std::string(100, 'u'));
  uint16_t h = OpenShared("USER.SL2");
  {
    // Release is not called here, so the destructor at the end of the block ends the child with
    // its lock still held, and waits for it.
    LockingChild other(p.Path("USER.SL2").string(), 0, 12);
    ASSERT_TRUE(other.granted());
    ASSERT_EQ(dos().LockRegion(h, 0, 0, 12), 33);
  }  // the child ended while holding its lock
  EXPECT_EQ(dos().LockRegion(h, 0, 0, 12), 0);
}

// The calls under a lock that pass the client's cache (the dropped pages
// before a read, the length asked of the file system, the flush of each
// write) change nothing on a local disk: another handle's write across a
// page boundary and its append are read and measured under the next lock,
// and no call reports an error.
TEST_F(PosixFilesTest, UnderALockAnotherHandlesWriteAndLengthAreCurrent) {
  MakeFile("USER.SL2", std::string(5000, '0'));
  uint16_t reader = OpenShared("USER.SL2");
  uint16_t writer = OpenShared("USER.SL2");
  char seen[20] = {};
  uint16_t done = 0;
  // This first read brings the old zeros in through the reader's handle, so stale data would show
  // in the second read. Bytes 4090 to 4109 cross the 4096 boundary.
  ASSERT_EQ(dos().Seek(reader, 4090), 0);
  ASSERT_EQ(dos().Read(reader, seen, 20, &done), 0);

  const std::string across(20, 'W'), tail(3000, 'T');
  // The locked header does not cover the bytes written below. It works as a shared gate: both
  // handles take the same 12 bytes before they touch the rest of the file.
  ASSERT_EQ(dos().LockRegion(writer, 0, 0, 12), 0);
  ASSERT_EQ(dos().Seek(writer, 4090), 0);
  ASSERT_EQ(dos().Write(writer, across.data(), 20, &done), 0);
  ASSERT_EQ(dos().Seek(writer, 5000), 0);
  ASSERT_EQ(dos().Write(writer, tail.data(), 3000, &done), 0);
  // The writer must let go before the reader can lock the same range. By now the append of 3000
  // bytes at 5000 has made the file 8000 long.
  ASSERT_EQ(dos().LockRegion(writer, 1, 0, 12), 0);

  ASSERT_EQ(dos().LockRegion(reader, 0, 0, 12), 0);
  uint32_t length = 0;
  EXPECT_EQ(dos().Length(reader, &length), 0);
  EXPECT_EQ(length, 8000u);
  ASSERT_EQ(dos().Seek(reader, 4090), 0);
  ASSERT_EQ(dos().Read(reader, seen, 20, &done), 0);
  // Building the string from done makes a short read fail the comparison too.
  EXPECT_EQ(std::string(seen, done), across);
  std::string end(3000, '\0');
  ASSERT_EQ(dos().Seek(reader, 5000), 0);
  ASSERT_EQ(dos().Read(reader, end.data(), 3000, &done), 0);
  EXPECT_EQ(end, tail);
  EXPECT_EQ(dos().LockRegion(reader, 1, 0, 12), 0);
  EXPECT_EQ(dos().Close(writer), 0);
  EXPECT_EQ(dos().Close(reader), 0);
}

}  // namespace
}  // namespace torniq
