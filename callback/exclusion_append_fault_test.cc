// The exclude.cfg append under failing writes: the list keeps what it held,
// or gains the whole new line, never a part of it.  A torn entry of a few
// digits would refuse every number that begins with them.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "callback/exclusion_list.h"
#include "platform/fake_platform_fake.h"
#include "platform/local_console.h"
#include "platform/program_end.h"

namespace torniq {
namespace {

using Op = FaultSwitch::Op;

// Runs the append; the exit code it ended with, or -1 when it returned.
int AppendEndCode(FakePlatform& fp, LocalConsole& console, const std::string& dial) {
  try {
    AppendExcluded(fp.dos, console, dial);
  } catch (const ProgramEnd& end) {
    return end.code;
  }
  return -1;
}

TEST(ExclusionAppendFaultTest, AFailedWriteLeavesTheListAsItWas) {
  const std::string lists[] = {
      "",
      "999\r\n",
      "999",  // the append writes a line end first
      "999\n",
      "999\r\n\x1A",                         // the 1Ah is overwritten
      "999\r\n" + std::string(100, '\x1A'),  // and the padding after it cut off
      std::string("999\r\n\x1A") + "1\r\n2\r\n",
  };
  struct Fault {
    const char* name;
    void (*set)(FaultSwitch&);
    int code;
  };
  const Fault faults[] = {
      {"write refused", [](FaultSwitch& f) { f.Fail(Op::kWrite, 1, 5); }, 5},
      {"nothing written", [](FaultSwitch& f) { f.Short(Op::kWrite, 1, 0); }, 101},
      {"one byte written", [](FaultSwitch& f) { f.Short(Op::kWrite, 1, 1); }, 101},
      {"all but the last byte", [](FaultSwitch& f) { f.Short(Op::kWrite, 1, 9); }, 101},
      // The whole line is written; cutting the file after it fails.
      {"cut refused", [](FaultSwitch& f) { f.Fail(Op::kWrite, 2, 5); }, 5},
  };
  for (const std::string& list : lists) {
    for (const Fault& fault : faults) {
      SCOPED_TRACE(testing::Message() << fault.name << " on " << testing::PrintToString(list));
      FakePlatform fp;
      LocalConsole console(fp.console);
      fp.WriteFile("exclude.cfg", list);
      fault.set(fp.dos.faults);
      EXPECT_EQ(AppendEndCode(fp, console, "15550142"), fault.code);
      EXPECT_EQ(fp.ReadFile("exclude.cfg"), list);
      EXPECT_EQ(fp.console.log.rfind("Runtime error " + std::to_string(fault.code) + " at ", 0), 0u)
          << fp.console.log;
      // The list still refuses what it did and nothing more.
      fp.dos.faults.Clear();
      EXPECT_FALSE(IsExcluded(fp.dos, console, "15550100"));
    }
  }
}

// A real full disk: a small tmpfs filled up, with exclude.cfg a few bytes
// short of a page so that the new line only partly fits.  Needs root to
// mount; skipped elsewhere.
class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    if (::mount("tmpfs", fp.dir.c_str(), "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(fp.dir.c_str(), MNT_DETACH);
  }

  // Takes every free block of the file system.
  void FillUp() {
    std::ofstream filler(fp.Path("filler"), std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
    // A last partial block, byte by byte.
    while (filler.put('x') && filler.flush()) {
    }
  }

  FakePlatform fp;
  LocalConsole console{fp.console};
  bool mounted_ = false;
};

TEST_F(FullDiskTest, AShortWriteIsTakenBack) {
  // 4091 bytes: five left in the last page, the new line needs ten.
  const std::string lists[] = {
      std::string(4086, '7') + "999\r\n",
      std::string(4087, '7') +
          "\r\n\x1A"
          "9",  // the 1Ah is overwritten
  };
  for (const std::string& list : lists) {
    SCOPED_TRACE(list.substr(list.size() - 3));
    fp.WriteFile("exclude.cfg", list);
    std::filesystem::remove(fp.Path("filler"));
    FillUp();
    EXPECT_EQ(AppendEndCode(fp, console, "15550142"), 101);
    EXPECT_EQ(fp.ReadFile("exclude.cfg"), list);
    EXPECT_FALSE(IsExcluded(fp.dos, console, "15550100"));
  }
}

TEST_F(FullDiskTest, AnAppendThatFitsIsWhole) {
  fp.WriteFile("exclude.cfg", "999\r\n");
  FillUp();
  EXPECT_EQ(AppendEndCode(fp, console, "15550142"), -1);
  EXPECT_EQ(fp.ReadFile("exclude.cfg"), "999\r\n15550142\r\n");
}

// The faults of a network file system at the append: a write refused (EIO,
// ESTALE: 31) or made and then not flushed leaves the list as it was; a
// close whose flush failed ends the run with its code, the list holding the
// whole new line or nothing of it.
TEST(ExclusionAppendFaultTest, NetworkFileSystemFaultsLeaveTheListOldOrNew) {
  const std::string list = "999\r\n";
  struct Case {
    const char* name;
    Op op;
    int nth;
    bool after;
    uint16_t code;
    const char* log;
    bool new_list;
  } cases[] = {
      {"write, EIO", Op::kWrite, 1, false, 31, "Runtime error 31 at exclude.cfg (write)", false},
      {"write made, its flush failed", Op::kWrite, 1, true, 31,
       "Runtime error 31 at exclude.cfg (write)", false},
      {"cut made, its flush failed", Op::kWrite, 2, true, 31,
       "Runtime error 31 at exclude.cfg (write)", false},
      {"read of the tail, ESTALE", Op::kRead, 1, false, 31,
       "Runtime error 31 at exclude.cfg (read)", false},
      {"close, its flush failed", Op::kClose, 1, true, 31,
       "Runtime error 31 at exclude.cfg (close)", true},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    FakePlatform fp;
    LocalConsole console(fp.console);
    fp.WriteFile("exclude.cfg", list);
    if (t.after) {
      fp.dos.faults.FailAfter(t.op, t.nth, t.code);
    } else {
      fp.dos.faults.Fail(t.op, t.nth, t.code);
    }
    EXPECT_EQ(AppendEndCode(fp, console, "15550142"), t.code);
    EXPECT_EQ(fp.console.log.rfind(t.log, 0), 0u) << fp.console.log;
    EXPECT_EQ(fp.ReadFile("exclude.cfg"), t.new_list ? list + "15550142\r\n" : list);
  }
}

}  // namespace
}  // namespace torniq
