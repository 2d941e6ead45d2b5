#include "doordrv/callers/pty_caller.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/test_kit_test.h"

namespace torniq::doordrv {
namespace {

using test_kit::HasSubstr;

namespace fs = std::filesystem;

class PtyCallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    link_ = (dir_ / "modem").string();
  }

  // What the program reads from the device within a moment.
  static std::string ProgramReads(int fd) {
    std::string got;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 200) > 0) {
      char buf[256];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

  SteadyClock clock_;
  test_kit::TempDir dir_{"torniq-pty"};
  std::string link_;
};

TEST_F(PtyCallerTest, AProgramOnTheLinkIsTheCaller) {
  std::string error;
  auto caller = PtyCaller::Create(clock_, link_, &error);
  ASSERT_TRUE(caller) << error;
  EXPECT_EQ(fs::read_symlink(link_), caller->device());
  // Nobody has opened the device yet: nobody is on the line.
  std::string keys;
  caller->Keys(&keys, 0);
  EXPECT_TRUE(caller->HungUp());

  int fd = open(link_.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "ATDT5550100\r", 12), 12);
  caller->Keys(&keys, 1000);
  EXPECT_EQ(keys, "ATDT5550100\r");  // raw: no echo, no line editing
  EXPECT_FALSE(caller->HungUp());
  caller->Show("\r\nCONNECT 14400\r\n\xDB\x1b[2J");
  EXPECT_EQ(ProgramReads(fd), "\r\nCONNECT 14400\r\n\xDB\x1b[2J");  // unchanged bytes

  close(fd);
  keys.clear();
  caller->Keys(&keys, 50);
  EXPECT_TRUE(caller->HungUp());
  caller->Show("lost");  // nobody listens: not kept for the next program
  fd = open(link_.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  caller->Keys(&keys, 50);
  EXPECT_FALSE(caller->HungUp());
  EXPECT_EQ(ProgramReads(fd), "");
  close(fd);

  caller->Finish();
  EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
}

TEST_F(PtyCallerTest, AnExistingFileAtTheLinkIsLeftAlone) {
  { std::ofstream(link_) << "keep"; }
  std::string error;
  EXPECT_FALSE(PtyCaller::Create(clock_, link_, &error));
  EXPECT_THAT(error, HasSubstr("cannot link the caller's modem at " + link_)) << error;
  std::ifstream in(link_);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
}

// A program that writes but never reads (say, keys in command mode, each
// echoed) fills the pseudo-terminal; what does not fit is lost, as in a
// modem's buffer, and doordrv does not keep it.
TEST_F(PtyCallerTest, WhatAProgramDoesNotReadIsDropped) {
  std::string error;
  auto caller = PtyCaller::Create(clock_, link_, &error);
  ASSERT_TRUE(caller) << error;
  int fd = open(link_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  std::string keys;
  caller->Keys(&keys, 0);
  const std::string block(1024, 'e');
  caller->Show("first");
  for (int i = 0; i < 4096; ++i) caller->Show(block);  // 4 MiB
  std::size_t got = 0;
  std::string start;
  for (int quiet = 0; quiet < 3;) {
    clock_.SleepMs(3);
    caller->Keys(&keys, 0);  // writes what waits
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) {
      ++quiet;
      continue;
    }
    quiet = 0;
    if (start.size() < 5) start.append(buf, std::min<std::size_t>(5, static_cast<std::size_t>(n)));
    got += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(start.substr(0, 5), "first");
  EXPECT_GT(got, 0u);
  EXPECT_LT(got, 1024u * 1024) << "the program got what it did not read in time";
  close(fd);
}

}  // namespace
}  // namespace torniq::doordrv
