// PosixDos's append handles and long files: every append lands whole at the
// file's end whatever another program did to the file meanwhile, a file the
// append creates is no wider than the file it is made like, and a length
// past 32 bits is an error rather than a length cut short.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "gtest/gtest.h"
#include "platform/fake_platform_fake.h"

namespace torniq {
namespace {

namespace fs = std::filesystem;

class PosixAppendTest : public ::testing::Test {
 protected:
  PosixDos& dos() { return *p.files; }
  uint16_t Append(const std::string& bytes, uint16_t handle) {
    uint16_t done = 0;
    EXPECT_EQ(dos().Write(handle, bytes.data(), static_cast<uint16_t>(bytes.size()), &done), 0);
    return done;
  }
  uint16_t OpenLog(int* last) {
    uint16_t handle = 0;
    EXPECT_EQ(dos().OpenAppend("torniq.log", "USER.SL2", &handle, last), 0);
    return handle;
  }

  FakePlatform p;
};

TEST_F(PosixAppendTest, EachWriteLandsAtTheEndAsTheFileThenStands) {
  p.WriteFile("torniq.log", "one\ntwo");
  int last = 0;
  const uint16_t log = OpenLog(&last);
  EXPECT_EQ(last, 'o');
  // A rotation in copytruncate mode empties the file under the open handle:
  // the next line starts at 0, with no run of zero bytes before it.
  fs::resize_file(p.Path("torniq.log"), 0);
  EXPECT_EQ(Append("three\n", log), 6);
  EXPECT_EQ(p.ReadFile("torniq.log"), "three\n");
  // Another writer lengthens it: the append follows on.
  p.WriteFile("torniq.log", "three\nfour\n");
  EXPECT_EQ(Append("five\n", log), 5);
  EXPECT_EQ(p.ReadFile("torniq.log"), "three\nfour\nfive\n");
  // Nothing but whole appends goes through the handle.
  uint16_t done = 0;
  char byte = 0;
  EXPECT_EQ(dos().Read(log, &byte, 1, &done), dos_error::kAccessDenied);
  EXPECT_EQ(dos().Seek(log, 0), dos_error::kAccessDenied);
  EXPECT_EQ(dos().Write(log, nullptr, 0, &done), dos_error::kAccessDenied);
  EXPECT_EQ(p.ReadFile("torniq.log"), "three\nfour\nfive\n");
  EXPECT_EQ(dos().Close(log), 0);

  fs::remove(p.Path("torniq.log"));
  const uint16_t fresh = OpenLog(&last);
  EXPECT_EQ(last, -1);
  EXPECT_EQ(dos().Close(fresh), 0);
}

TEST_F(PosixAppendTest, WhatItRefusesToOpen) {
  fs::create_directory(p.Path("dir.log"));
  p.WriteFile("ro.log", "x\n");
  fs::permissions(p.Path("ro.log"), fs::perms::owner_read);
  ::mkfifo(p.Path("fifo.log").c_str(), 0600);
  struct Case {
    const char* path;
    uint16_t code;
  } cases[] = {{"dir.log", 5}, {"ro.log", 5}, {"fifo.log", 5}, {"NOSUCH\\torniq.log", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    uint16_t handle = 0;
    int last = 0;
    EXPECT_EQ(dos().OpenAppend(c.path, "USER.SL2", &handle, &last), c.code);
  }
}

// The permissions of a log the append creates, from those of USER.SL2.
TEST_F(PosixAppendTest, ACreatedLogIsNoWiderThanTheFileItIsMadeLike) {
  struct Case {
    mode_t like;  // USER.SL2's
    mode_t log;
  } cases[] = {
      {0640, 0640}, {0600, 0600}, {0644, 0640}, {0666, 0640}, {0660, 0640}, {0400, 0600},
  };
  const mode_t umask_was = ::umask(077);  // the group's read comes through all the same
  for (const Case& c : cases) {
    SCOPED_TRACE(c.like);
    fs::remove(p.Path("torniq.log"));
    p.WriteFile("USER.SL2", "u");
    ::chmod(p.Path("USER.SL2").c_str(), c.like);
    int last = 0;
    const uint16_t log = OpenLog(&last);
    EXPECT_EQ(dos().Close(log), 0);
    struct stat st {};
    ASSERT_EQ(::stat(p.Path("torniq.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.log);
    struct stat like {};
    ASSERT_EQ(::stat(p.Path("USER.SL2").c_str(), &like), 0);
    EXPECT_EQ(st.st_gid, like.st_gid);
  }
  // Without the file to go by: the owner alone.
  fs::remove(p.Path("torniq.log"));
  uint16_t handle = 0;
  int last = 0;
  ASSERT_EQ(dos().OpenAppend("torniq.log", "MISSING.SL2", &handle, &last), 0);
  EXPECT_EQ(dos().Close(handle), 0);
  EXPECT_EQ(fs::status(p.Path("torniq.log")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  // A log that exists keeps the sysop's permissions.
  ::chmod(p.Path("torniq.log").c_str(), 0644);
  ASSERT_EQ(dos().OpenAppend("torniq.log", "USER.SL2", &handle, &last), 0);
  EXPECT_EQ(dos().Close(handle), 0);
  struct stat st {};
  ASSERT_EQ(::stat(p.Path("torniq.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ::umask(umask_was);
}

// A file past 4 GiB (sparse: it takes no room): its length is an error for
// a DOS caller, and an append still lands at its very end.
TEST_F(PosixAppendTest, PastFourGibTheLengthIsAnErrorAndTheAppendLandsAtTheEnd) {
  constexpr uint64_t kFiveGib = uint64_t{5} << 30;
  p.WriteFile("torniq.log", "");
  fs::resize_file(p.Path("torniq.log"), kFiveGib);
  uint16_t handle = 0;
  ASSERT_EQ(dos().Open("torniq.log", 0x02, &handle), 0);
  uint32_t length = 0;
  EXPECT_EQ(dos().Length(handle, &length), 31);
  EXPECT_EQ(dos().Close(handle), 0);

  int last = 0;
  const uint16_t log = OpenLog(&last);
  EXPECT_EQ(last, 0);
  EXPECT_EQ(Append("one\n", log), 4);
  EXPECT_EQ(Append("two\n", log), 4);
  EXPECT_EQ(dos().Close(log), 0);
  EXPECT_EQ(fs::file_size(p.Path("torniq.log")), kFiveGib + 8);
  FILE* f = std::fopen(p.Path("torniq.log").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(::fseeko(f, static_cast<off_t>(kFiveGib), SEEK_SET), 0);
  char tail[9] = {};
  EXPECT_EQ(std::fread(tail, 1, 8, f), 8u);
  std::fclose(f);
  EXPECT_STREQ(tail, "one\ntwo\n");

  // Just below 4 GiB the length is still given.
  fs::resize_file(p.Path("torniq.log"), 0xFFFFFFFFull);
  ASSERT_EQ(dos().Open("torniq.log", 0x02, &handle), 0);
  EXPECT_EQ(dos().Length(handle, &length), 0);
  EXPECT_EQ(length, 0xFFFFFFFFu);
  EXPECT_EQ(dos().Close(handle), 0);
}

// The disk takes only part of an append (a file-size limit stands in for a
// full disk): the part is cut back off, the file is as it was, nothing done.
TEST_F(PosixAppendTest, AnAppendTheDiskTakesInPartLeavesNothing) {
  p.WriteFile("torniq.log", "first\n");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{10, 10};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    int last = 0;
    uint16_t handle = 0;
    if (dos().OpenAppend("torniq.log", "USER.SL2", &handle, &last) != 0) ::_exit(11);
    uint16_t done = 99;
    const std::string line = "second line\n";
    if (dos().Write(handle, line.data(), static_cast<uint16_t>(line.size()), &done) != 0) {
      ::_exit(12);
    }
    if (done != 0) ::_exit(13);
    const std::string fits = "ok\n";
    if (dos().Write(handle, fits.data(), 3, &done) != 0 || done != 3) ::_exit(14);
    ::_exit(dos().Close(handle) == 0 ? 0 : 15);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(p.ReadFile("torniq.log"), "first\nok\n");
}

}  // namespace
}  // namespace torniq
