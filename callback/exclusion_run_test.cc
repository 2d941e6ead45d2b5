// Whole runs with torniq.cfg asking for every verified number to be added
// to exclude.cfg: a list that cannot take the number stops the door before
// the callback, and an append that fails after the raise takes the raise
// back.  A verified number left off the list could verify a second account.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/test_kit_test.h"
#include "callback/door_run_fixture_test.h"

namespace torniq {
namespace {

using test_kit::HasSubstr;
using test_kit::Not;

using Op = FaultSwitch::Op;
constexpr std::size_t npos = std::string::npos;

const std::string kCfgAdding =
    "100\r\n200\r\n30\r\n400\r\n500\r\n30\r\nATDT\r\n+++\r\nATH0\r\nTRUE\r\n";
const std::string kCfgNotAdding =
    "100\r\n200\r\n30\r\n400\r\n500\r\n30\r\nATDT\r\n+++\r\nATH0\r\nFALSE\r\n";
const std::string kNotWritable =
    "exclude.cfg cannot be written, and torniq.cfg line 10 asks for every verified number to be "
    "added to it: ending the door before the callback. DOS error 5.\r\n";

using ExclusionRunTest = DoorRunTest;

TEST_F(ExclusionRunTest, AReadOnlyListIsFoundBeforeTheCallback) {
  struct Case {
    const char* name;
    const std::string& cfg;
    const char* list;
    int code;
    bool dialled;
  } cases[] = {
      // The door would raise the caller and then fail to list him.
      {"adding, read-only list", kCfgAdding, "999\r\n", 5, false},
      // Nothing is ever written to the list: read-only is enough.
      {"not adding, read-only list", kCfgNotAdding, "999\r\n", 0, true},
      // An excluded number needs no append: the excluded screen as ever.
      {"adding, read-only list excluding the number", kCfgAdding, "999\r\n1\r\n", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnRun run(node);
    run.p.WriteFile("torniq.cfg", c.cfg);
    run.p.WriteFile("exclude.cfg", c.list);
    ASSERT_EQ(::chmod(run.p.Path("exclude.cfg").c_str(), 0444), 0);
    if (c.code == 0 && !c.dialled) {  // the excluded screen waits for RETURN
      torniq::ThroughTheDialForm(run.modem);
      run.modem.WhenSent(kPressReturn, "\r");
    } else {
      WholeWay(run.modem);
    }
    const std::string user_before = fixture::ReadBytes(run.p.Path("USER.SL2"));
    EXPECT_EQ(run.Run(), c.code);
    EXPECT_EQ(run.modem.dial_lines.size(), c.dialled ? 1u : 0u);
    EXPECT_EQ(run.p.ReadFile("exclude.cfg"), c.list);
    EXPECT_EQ(run.p.console.log.find(kNotWritable) != npos, c.code == 5) << run.p.console.log;
    if (c.code == 5) {
      EXPECT_EQ(fixture::ReadBytes(run.p.Path("USER.SL2")), user_before);
      EXPECT_THAT(run.modem.to_person, Not(HasSubstr("TORNIQ is about to hang up")));
      // The exit chain closes the port; nothing was dialled, so no hang-up.
      EXPECT_EQ(run.p.driver.Count(3), 0);
      EXPECT_EQ(run.p.driver.calls.back().in.ax, 1);
    }
  }
}

// The writability check opens and closes the list once, and only after the
// list was read for the exclusion check.
TEST_F(ExclusionRunTest, TheCheckOpensTheListAfterReadingIt) {
  ThroughTheDialForm(modem);
  // The opens after the dial form: dialplan.cfg's (missing), the list's
  // read open, which succeeds, and its write open, which is refused.
  bool armed = false;
  AfterEachCall(p.driver, [&](FakeDriver&, DriverCall&) {
    if (armed || modem.to_person.find(kDialPrompt) == npos) return;
    armed = true;
    p.dos.faults.Fail(Op::kOpen, p.dos.faults.calls(Op::kOpen) + 3, 5);
  });
  EXPECT_EQ(Run(), 5);
  EXPECT_THAT(p.console.log, HasSubstr(kNotWritable)) << p.console.log;
  EXPECT_EQ(p.ReadFile("exclude.cfg"), "999\r\n");
  EXPECT_EQ(UserNow(), user_before);
}

// Faults at the append, once the caller's record has been raised: the
// record goes back as it was, the caller is told his access was not
// raised, and the run-time error ends the program.
TEST_F(ExclusionRunTest, AFailedAppendTakesTheRaiseBack) {
  struct Case {
    const char* name;
    // Given the write and close counts at the password prompt.
    void (*arm)(FaultSwitch&, int writes, int closes);
    int code;
    const char* list;  // exclude.cfg afterwards
  } cases[] = {
      // The record is write +1, the entry +2, the cut after it +3.
      {"full disk: part of the entry written",
       [](FaultSwitch& f, int w, int) { f.Short(Op::kWrite, w + 2, 3); }, 101, "999\r\n"},
      {"full disk: nothing written",
       [](FaultSwitch& f, int w, int) { f.Short(Op::kWrite, w + 2, 0); }, 101, "999\r\n"},
      {"write refused", [](FaultSwitch& f, int w, int) { f.Fail(Op::kWrite, w + 2, 5); }, 5,
       "999\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnRun run(node);
    WholeWay(run.modem);
    bool armed = false;
    AfterEachCall(run.p.driver, [&](FakeDriver&, DriverCall&) {
      if (armed || run.modem.after_callback.find(kPasswordPrompt) == npos) return;
      armed = true;
      c.arm(run.p.dos.faults, run.p.dos.faults.calls(Op::kWrite),
            run.p.dos.faults.calls(Op::kClose));
    });
    const std::string user_before = fixture::ReadBytes(run.p.Path("USER.SL2"));
    EXPECT_EQ(run.Run(), c.code);
    EXPECT_EQ(fixture::ReadBytes(run.p.Path("USER.SL2")), user_before);
    EXPECT_EQ(run.p.ReadFile("exclude.cfg"), c.list);
    EXPECT_EQ(run.modem.after_callback,
              kPasswordIntro + "\r\n" + kPasswordPrompt + "......" + kNotUpgraded);
    const std::string why = "Runtime error " + std::to_string(c.code) +
                            " at exclude.cfg (write)\r\nThe caller's number could not be added to "
                            "exclude.cfg: his record in USER.SL2 was "
                            "put back as it was and his access was not raised.\r\n";
    EXPECT_THAT(run.p.console.log, HasSubstr(why)) << run.p.console.log;
    // The exit chain hangs up before it closes the port.
    std::vector<uint16_t> f = run.p.driver.Functions();
    EXPECT_EQ(std::vector<uint16_t>(f.end() - 2, f.end()), (std::vector<uint16_t>{3, 1}));
  }
}

// The whole entry is written, and the close that should confirm it fails
// (its flush); a look at the list finds the number there: the append and
// the raise stand, and the caller is told he was validated.
TEST_F(ExclusionRunTest, AnEntryFoundAfterAFailedCloseStands) {
  WholeWay(modem);
  bool armed = false;
  AfterEachCall(p.driver, [&](FakeDriver&, DriverCall&) {
    if (armed || modem.after_callback.find(kPasswordPrompt) == npos) return;
    armed = true;
    p.dos.faults.FailAfter(Op::kClose, p.dos.faults.calls(Op::kClose) + 1, 31);
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(fixture::UserRecordAt(UserNow(), 1), UpgradedRecord("612-234-5678"));
  EXPECT_EQ(p.ReadFile("exclude.cfg"), "999\r\n12345678\r\n");
  EXPECT_THAT(modem.after_callback, HasSubstr("You are validated.")) << modem.after_callback;
  EXPECT_THAT(p.console.log,
              HasSubstr("Runtime error 31 at exclude.cfg (close)\r\nexclude.cfg holds the "
                        "caller's number after all: the append stands.\r\n"))
      << p.console.log;
  EXPECT_THAT(p.ReadFile("torniq.log"), HasSubstr(" outcome=verified")) << p.ReadFile("torniq.log");
}

// A real full disk: the node on a small tmpfs filled up before the call,
// with exclude.cfg a few bytes short of a page, so that the record (written
// in place) goes through and the new entry does not fit.  Needs root to
// mount; skipped elsewhere.
TEST(ExclusionFullDiskRunTest, TheRaiseIsTakenBackWhenTheListIsFull) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  FakePlatform p;
  if (::mount("tmpfs", p.dir.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
  }
  struct Unmount {
    const std::filesystem::path& dir;
    ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
  } unmount{p.dir};
  fixture::Node node;
  node.config.com_port = 1;
  node.config.connect_rate = 3;
  node.users.records[0].phone_number = "612-234-5678";
  node.users.records[0].password_hash = kSecretHash;
  fixture::WriteNode(p.dir, node);
  WriteDoorFiles(p);
  const std::string list = std::string(4086, '7') + "999\r\n";  // 4091 bytes
  p.WriteFile("exclude.cfg", list);
  {
    std::ofstream filler(p.Path("filler"), std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
    while (filler.put('x') && filler.flush()) {
    }
  }
  const std::string user_before = fixture::ReadBytes(p.Path("USER.SL2"));
  SimModem modem{p.driver, p.clock};
  WholeWay(modem);
  Door door(p.platform);
  EXPECT_EQ(door.Run(), 101);
  EXPECT_EQ(modem.stuck, "");
  EXPECT_EQ(fixture::ReadBytes(p.Path("USER.SL2")), user_before);
  EXPECT_EQ(p.ReadFile("exclude.cfg"), list);
  EXPECT_EQ(modem.after_callback,
            kPasswordIntro + "\r\n" + kPasswordPrompt + "......" + kNotUpgraded);
  EXPECT_THAT(p.console.log,
              HasSubstr("Runtime error 101 at exclude.cfg (write)\r\nThe caller's number "
                        "could not be added to exclude.cfg: his record in USER.SL2 was put "
                        "back as it was"))
      << p.console.log;
}

// Every write fails from the entry on, the putting back too, and the
// second try at listing the number: the record keeps the raised access, the
// sysop is told to list the number by hand, and the run is logged as of
// unknown outcome.
TEST_F(ExclusionRunTest, ARecordThatCannotGoBackIsNamed) {
  WholeWay(modem);
  bool armed = false;
  AfterEachCall(p.driver, [&](FakeDriver&, DriverCall&) {
    if (armed || modem.after_callback.find(kPasswordPrompt) == npos) return;
    armed = true;
    p.dos.faults.Fail(Op::kWrite, p.dos.faults.calls(Op::kWrite) + 2, 5, true);
  });
  EXPECT_EQ(Run(), 5);
  EXPECT_EQ(fixture::UserRecordAt(UserNow(), 1), UpgradedRecord("612-234-5678"));
  EXPECT_EQ(p.ReadFile("exclude.cfg"), "999\r\n");
  EXPECT_THAT(
      p.console.log,
      HasSubstr(
          "Runtime error 5 at exclude.cfg (write)\r\nThe caller's record in USER.SL2 (user "
          "1) keeps the raised access and his number could not be added to exclude.cfg: add "
          "12345678 to exclude.cfg by hand; the caller was told his access was not raised.\r\n"))
      << p.console.log;
  EXPECT_EQ(modem.after_callback,
            kPasswordIntro + "\r\n" + kPasswordPrompt + "......" + kNotUpgraded);
  // torniq.log cannot take the line either (every write fails); the system
  // log does.
  ASSERT_EQ(p.system_log.lines.size(), 1u);
  EXPECT_THAT(p.system_log.lines[0],
              HasSubstr(" outcome=unknown record=raised listed=no check=\"USER.SL2 "
                        "user 1, exclude.cfg 12345678\""))
      << p.system_log.lines[0];
}

}  // namespace
}  // namespace torniq
