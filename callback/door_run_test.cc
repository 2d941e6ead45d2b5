// Whole runs of the door on the fake platform.  Each run checks what the
// caller received, the driver calls, the local console, USER.SL2,
// exclude.cfg and the exit code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/test_kit_test.h"
#include "callback/door_run_fixture_test.h"

namespace torniq {
namespace {

using test_kit::HasSubstr;
using test_kit::Not;

TEST_F(DoorRunTest, NormalRun) {
  UpToTheCallback(modem);
  modem.WhenSent(kPasswordPrompt, "wrong\r");
  modem.WhenSent(kPasswordPrompt, "secret\r");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(modem.AllStepsDone());

  // Before the line dropped.
  EXPECT_THAT(modem.to_person, HasSubstr("Welcome to the callback check.\r\n"));
  std::string first = FromConfirmation();
  first = first.substr(0, first.size() - modem.after_callback.size());
  EXPECT_EQ(first, ConfirmScreen("612-234-5678") + "Continue" + DialScreen("612-234-5678") +
                       kHangupNotice + "Continue" + kReminder);
  // The callback: one dial command, answered in the first window.
  EXPECT_EQ(modem.dial_lines, std::vector<std::string>{"ATDT 12345678"});
  EXPECT_EQ(modem.to_modem, "ATDT 12345678\r\n");
  // On the callback connection: password twice, validate.txt, the end.
  EXPECT_EQ(modem.after_callback, kPasswordIntro + "\r\n" + kPasswordPrompt + "....." + "\r\n" +
                                      kPasswordPrompt + "......" + "\r\nYou are validated.\r\n" +
                                      kVersionLine + kClosing);
  EXPECT_THAT(modem.after_callback, Not(HasSubstr("Thank you")));
  // EndDoor: version line, closing dialogue, hang-up, close, hang-up again.
  std::vector<uint16_t> tail = LastFunctions(13);
  EXPECT_EQ(tail, (std::vector<uint16_t>{15, 6, 6, 6, 6, 6, 6, 6, 6, 6, 3, 1, 3}));
  // The sysop sees the screens too, and the connect line, but not the
  // version line, which goes to the caller only.
  EXPECT_THAT(p.console.log,
              HasSubstr("TORNIQ will try to call you back at this number: 612-234-5678"));
  EXPECT_THAT(p.console.log, HasSubstr("Please enter your Password: ......"));
  EXPECT_THAT(p.console.log, HasSubstr("CONNECT: 2400\r\n"));
  EXPECT_THAT(p.console.log, Not(HasSubstr("TORNIQ v10C")));

  std::string after = UserNow();
  EXPECT_EQ(fixture::UserRecordAt(after, 1), UpgradedRecord("612-234-5678"));
  EXPECT_EQ(after.size(), user_before.size());
  EXPECT_EQ(p.ReadFile("exclude.cfg"), "999\r\n12345678\r\n");
}

TEST_F(DoorRunTest, NormalRunWithoutValidateTxtShowsThankYou) {
  std::filesystem::remove(p.Path("validate.txt"));
  PastTheTitle();
  modem.WhenSent(kConfirmPrompt, "C");
  modem.WhenSent(kDialPrompt, "2");
  modem.WhenSent(kContinueQuit, "C");
  modem.WhenSent(kPasswordPrompt, "SECRET\r");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(modem.after_callback, kPasswordIntro + "\r\n" + kPasswordPrompt + "......" + "\r\n" +
                                      kThankYou + kVersionLine + kClosing);
  EXPECT_EQ(fixture::UserRecordAt(UserNow(), 1), UpgradedRecord("612-234-5678"));
}

TEST_F(DoorRunTest, CarrierDroppedAtTheTitle) {
  modem.DropWhenSent(kPressReturn);
  EXPECT_EQ(Run(), 0);
  ExpectEndWithoutCallback(*this, p, modem);
  EXPECT_EQ(FromConfirmation(), "");
  EXPECT_EQ(UserNow(), user_before);
  EXPECT_EQ(p.ReadFile("exclude.cfg"), "999\r\n");
  EXPECT_THAT(p.console.log, HasSubstr("Press [RETURN]"));
  EXPECT_THAT(p.console.log, Not(HasSubstr("TORNIQ will try")));
}

TEST_F(DoorRunTest, QuitAtTheConfirmation) {
  PastTheTitle();
  modem.WhenSent(kConfirmPrompt, "q");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(FromConfirmation(), ConfirmScreen("612-234-5678") + "Quit" + kVersionLine);
  ExpectEndWithoutCallback(*this, p, modem);
  EXPECT_EQ(UserNow(), user_before);
  EXPECT_EQ(p.ReadFile("exclude.cfg"), "999\r\n");
  EXPECT_THAT(p.console.log, HasSubstr("(C)ontinue, (E)dit #, (Q)uit: Quit"));
}

TEST_F(DoorRunTest, QuitAtTheHangupNotice) {
  PastTheTitle();
  modem.WhenSent(kConfirmPrompt, "c");
  modem.WhenSent(kDialPrompt, "1");
  modem.WhenSent(kContinueQuit, "q");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(FromConfirmation(), ConfirmScreen("612-234-5678") + "Continue" +
                                    DialScreen("612-234-5678") + kHangupNotice + "Quit" +
                                    kVersionLine);
  ExpectEndWithoutCallback(*this, p, modem);
  EXPECT_EQ(UserNow(), user_before);
  EXPECT_EQ(p.ReadFile("exclude.cfg"), "999\r\n");
  EXPECT_THAT(p.console.log, HasSubstr("(C)ontinue or (Q)uit: Quit"));
}

TEST_F(DoorRunTest, ExcludedNumber) {
  p.WriteFile("exclude.cfg", "999\r\n1\r\n");
  ThroughTheDialForm(modem);
  modem.WhenSent(kPressReturn, "\r");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(modem.AllStepsDone());
  std::string stream = FromConfirmation();
  std::string notice_start = "  Sorry, but the number that you have entered has been excluded";
  std::size_t at = stream.find(notice_start);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(stream.substr(0, at),
            ConfirmScreen("612-234-5678") + "Continue" + DialScreen("612-234-5678"));
  EXPECT_EQ(stream.substr(stream.size() - 29), "Press [RETURN]\r\n" + kVersionLine);
  EXPECT_THAT(stream, Not(HasSubstr("TORNIQ is about to hang up")));
  ExpectEndWithoutCallback(*this, p, modem);
  EXPECT_EQ(UserNow(), user_before);
  EXPECT_EQ(p.ReadFile("exclude.cfg"), "999\r\n1\r\n");
  EXPECT_THAT(p.console.log,
              HasSubstr("  Sorry, but the number that you have entered has been excluded"));
}

TEST_F(DoorRunTest, ShortNumberEditedUntilTenDigits) {
  node.users.records[0].phone_number = "555-1234";
  PastTheTitle();
  modem.WhenSent(kConfirmPrompt, "c");
  modem.WhenSent(kPressReturn, "\r");
  modem.WhenSent(kConfirmPrompt, "e");
  modem.WhenSent(kEditPrompt, "012345678\r");
  modem.WhenSent(kConfirmPrompt, "c");
  modem.WhenSent(kPressReturn, "\r");
  modem.WhenSent(kConfirmPrompt, "E");
  modem.WhenSent(kEditPrompt, "612.345.6789\r");
  modem.WhenSent(kConfirmPrompt, "c");
  modem.WhenSent(kDialPrompt, "3");
  modem.WhenSent(kContinueQuit, "c");
  modem.WhenSent(kPasswordPrompt, "secret\r");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(modem.AllStepsDone());
  std::string first = FromConfirmation();
  first = first.substr(0, first.size() - modem.after_callback.size());
  EXPECT_EQ(first, ConfirmScreen("555-123-4") + "Continue" + kShortNote + "Press [RETURN]\r\n" +
                       ConfirmScreen("555-123-4") + "Edit #" + "\r\n\r\n" + kEditPrompt +
                       "012345678" + ConfirmScreen("012-345-678") + "Continue" + kShortNote +
                       "Press [RETURN]\r\n" + ConfirmScreen("012-345-678") + "Edit #" + "\r\n\r\n" +
                       kEditPrompt + "612.345.6789" + ConfirmScreen("612-345-6789") + "Continue" +
                       DialScreen("612-345-6789") + kHangupNotice + "Continue" + kReminder);
  EXPECT_EQ(modem.dial_lines, std::vector<std::string>{"ATDT 3456789"});
  EXPECT_EQ(fixture::UserRecordAt(UserNow(), 1), UpgradedRecord("612-345-6789"));
  EXPECT_EQ(p.ReadFile("exclude.cfg"), "999\r\n3456789\r\n");
  EXPECT_THAT(p.console.log, HasSubstr("NOTE: Your phone # must contain atleast 10 digits!"));
  EXPECT_EQ(LastFunctions(3), (std::vector<uint16_t>{3, 1, 3}));
}

TEST_F(DoorRunTest, FourUnansweredDialAttempts) {
  modem.options().answer_dial = 0;
  UpToTheCallback(modem);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(modem.dial_lines, std::vector<std::string>(4, "ATDT 12345678"));
  // The password screen's first character finds no carrier: EndDoor, with
  // the closing modem dialogue into the dead line.
  std::string command = "ATDT 12345678\r\n";
  EXPECT_EQ(modem.to_modem, command + command + command + command + kVersionLine + kClosing);
  EXPECT_THAT(modem.to_person, Not(HasSubstr("Welcome back!")));
  EXPECT_EQ(LastFunctions(13), (std::vector<uint16_t>{15, 6, 6, 6, 6, 6, 6, 6, 6, 6, 3, 1, 3}));
  EXPECT_THAT(p.console.log, HasSubstr("CONNECT: \r\n"));
  // Four windows of 45 to 46 seconds after the ten quiet seconds.
  EXPECT_GT(p.clock.ElapsedSeconds(), 10 + 4 * 45);
  EXPECT_EQ(UserNow(), user_before);
  EXPECT_EQ(p.ReadFile("exclude.cfg"), "999\r\n");
}

TEST_F(DoorRunTest, ThreeWrongPasswords) {
  UpToTheCallback(modem);
  modem.WhenSent(kPasswordPrompt, "one\r");
  modem.WhenSent(kPasswordPrompt, "two\r");
  modem.WhenSent(kPasswordPrompt, "three\r");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(modem.after_callback, kPasswordIntro + "\r\n" + kPasswordPrompt + "..." + "\r\n" +
                                      kPasswordPrompt + "..." + "\r\n" + kPasswordPrompt + "....." +
                                      kVersionLine + kClosing);
  EXPECT_EQ(LastFunctions(3), (std::vector<uint16_t>{3, 1, 3}));
  EXPECT_EQ(UserNow(), user_before);
  EXPECT_EQ(p.ReadFile("exclude.cfg"), "999\r\n");
  EXPECT_THAT(p.console.log,
              HasSubstr("Please enter your Password: ...\r\nPlease enter your Password: ..."
                        "\r\nPlease enter your Password: ....."));
}

TEST_F(DoorRunTest, LockRefusedDuringTheUpgrade) {
  node.config.node_count = 2;  // the user file is locked for the write-back
  WholeWay(modem);
  // Another node takes the header lock of USER.SL2 while the caller types
  // the password, and holds it past the door's retries.
  uint16_t other = 0;
  bool locked = false;
  auto inner = p.driver.on_call;
  p.driver.on_call = [&, inner](FakeDriver& d, DriverCall& c) {
    inner(d, c);
    if (!locked && modem.after_callback.find(kPasswordPrompt) != std::string::npos) {
      locked = true;
      ASSERT_EQ(p.files->Open("USER.SL2", 0x42, &other), 0);
      ASSERT_EQ(p.files->LockRegion(other, 0, 0, 12), 0);
    }
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(locked);
  EXPECT_EQ(UserNow(), user_before);
  // The caller is told the access could not be raised, not that it was;
  // the number is not listed, so he can call again; validate.txt and the
  // thank-you text are not shown.
  EXPECT_EQ(p.ReadFile("exclude.cfg"), "999\r\n");
  EXPECT_EQ(modem.after_callback, kPasswordIntro + "\r\n" + kPasswordPrompt + "......" +
                                      kNotUpgraded + kVersionLine + kClosing);
  // The sysop sees why: the lock error, then what it meant.
  const std::string why =
      "LOCK Error 33 on file USER.SL2\r\nThe caller's record was not written to USER.SL2: his "
      "access was not raised and nothing was added to exclude.cfg.\r\n";
  EXPECT_THAT(p.console.log, HasSubstr(why));
  EXPECT_THAT(p.console.log, HasSubstr("  Sorry, your access could not be raised this time."));
  p.files->Close(other);
}

TEST_F(DoorRunTest, ExcludeFileMissingAtTheCheck) {
  std::filesystem::remove(p.Path("exclude.cfg"));
  ThroughTheDialForm(modem);
  EXPECT_EQ(Run(), 2);
  EXPECT_THAT(p.console.log, HasSubstr("Runtime error 2 at "));
  EXPECT_THAT(modem.to_person, Not(HasSubstr("TORNIQ is about to hang up")));
  EXPECT_EQ(p.driver.Count(3), 0);
  EXPECT_TRUE(modem.dial_lines.empty());
  // No EndDoor: no version line; the exit handler closes the port.
  EXPECT_THAT(modem.to_person, Not(HasSubstr(kVersionLine)));
  EXPECT_EQ(p.driver.calls.back().in.ax, 1);
  EXPECT_EQ(UserNow(), user_before);
  EXPECT_FALSE(std::filesystem::exists(p.Path("exclude.cfg")));
}

TEST_F(DoorRunTest, NoDriverEndsAtTheFirstKeyWait) {
  p.driver.vector79 = FarPtr{0, 0};
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(p.driver.calls.empty());
  EXPECT_THAT(p.console.log,
              HasSubstr("No door driver: no key can arrive from the caller; ending the door."));
  EXPECT_THAT(p.console.log, Not(HasSubstr("TORNIQ will try to call you back")));
  EXPECT_EQ(UserNow(), user_before);
  EXPECT_EQ(p.ReadFile("exclude.cfg"), "999\r\n");
}

TEST_F(DoorRunTest, RipCallerUsesTheButtonsKeys) {
  node.config.caller_rip = 1;
  // The RIP title returns at once; the buttons send lower-case letters.
  modem.WhenSent("<>Continue<>^M|#|#|#\r\n", "\r");
  modem.WhenSent("<>Edit #<>e|#|#|#\r\n", "c");
  modem.WhenSent("call you?|#|#|#\r\n", "2");
  modem.WhenSent(kContinueQuit, "c");
  modem.WhenSent(kPasswordPrompt, "secret\r");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(modem.AllStepsDone());
  EXPECT_THAT(modem.to_person, HasSubstr("!|@BY2O612-234-5678|c03|@003C"));
  EXPECT_EQ(modem.dial_lines, std::vector<std::string>{"ATDT 12345678"});
  EXPECT_EQ(fixture::UserRecordAt(UserNow(), 1), UpgradedRecord("612-234-5678"));
  EXPECT_THAT(modem.after_callback,
              HasSubstr("\r\nYou are validated.\r\n" + kVersionLine + kClosing));
}

}  // namespace
}  // namespace torniq

namespace torniq {
namespace {

// Another node holds the header lock of USER.SL2 through all of the door's
// attempts at start-up: the header is not read and the record stays empty,
// so its empty password hash would accept anyone.  The door refuses to go
// on: no port is opened, nothing is shown or listed.
TEST_F(DoorRunTest, UnreadableUserRecordEndsBeforeAnyScreen) {
  node.config.node_count = 2;
  fixture::WriteNode(p.dir, node);
  uint16_t other = 0;
  ASSERT_EQ(p.files->Open("USER.SL2", 0x42, &other), 0);
  ASSERT_EQ(p.files->LockRegion(other, 0, 0, 12), 0);
  EXPECT_EQ(Run(), 2);
  EXPECT_THAT(p.console.log, HasSubstr("LOCK Error 33 on file USER.SL2"));
  EXPECT_THAT(p.console.log,
              HasSubstr("No record of user 1 could be read from USER.SL2: the caller "
                        "cannot be verified."));
  EXPECT_EQ(p.driver.Count(0), 0);
  EXPECT_EQ(p.driver.Count(6), 0);
  EXPECT_EQ(p.ReadFile("exclude.cfg"), "999\r\n");
  EXPECT_EQ(UserNow(), user_before);
  p.files->Close(other);
}

}  // namespace
}  // namespace torniq

namespace torniq {
namespace {

// A host file that cannot be opened: the caller sees the same error
// message, whichever file it was, and the local console names the file
// that failed after it; the caller's record cannot be read, so the run ends
// with exit code 2, without EndDoor and before the port is opened.
TEST_F(DoorRunTest, HostFileMissingShowsTheConfigErrorAndEndsWithCode2) {
  const std::string message = "\r\n\r\nERROR - Unable to open CONFIG.SL2 file...";
  struct Case {
    const char* missing;
    const char* sysop_lines;  // the local console's lines after the message
  };
  // Without CONFIG.SL2 the user file was never opened nor named.
  const Case cases[] = {
      {"CONFIG.SL2", "\r\nCould not open CONFIG.SL2 (not found).\r\nREAD Error 103 on file \r\n"},
      {"NODES.SL2", "\r\nCould not open NODES.SL2 (DOS error 2).\r\nREAD Error 103 on file \r\n"},
      {"USER.SL2",
       "\r\nCould not open USER.SL2 (DOS error 2).\r\nREAD Error 103 on file USER.SL2\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    FakePlatform run;
    SimModem line{run.driver, run.clock};
    fixture::WriteNode(run.dir, node);
    std::filesystem::remove(run.Path(c.missing));
    run.WriteFile("torniq.cfg",
                  "100\r\n200\r\n30\r\n400\r\n500\r\n30\r\nATDT\r\n+++\r\nATH0\r\nTRUE\r\n");
    Door door(run.platform);
    EXPECT_EQ(door.Run(), 2);
    EXPECT_EQ(line.to_person, message);
    EXPECT_EQ(run.console.log.substr(0, message.size()), message);
    EXPECT_EQ(run.console.log.substr(message.size()), c.sysop_lines);
    EXPECT_EQ(run.driver.Count(0), 0);
    EXPECT_EQ(run.driver.Count(3), 0);
  }
}

}  // namespace
}  // namespace torniq

namespace torniq {
namespace {

// A node whose door files were all saved by a Linux editor, with LF alone
// at every line end: the first run dials, upgrades and lists the number;
// the next run finds both an old LF-ended entry and the appended one.
TEST_F(DoorRunTest, NodeWithLfLineEndsDialsExcludesAndUpgrades) {
  p.WriteFile("torniq.cfg", "100\n200\n30\n400\n500\n30\nATDT\n+++\nATH0\nTRUE\n");
  p.WriteFile("exclude.cfg", "999\n2345678\n");
  p.WriteFile("intro.txt", "Welcome to the\ncallback check.\n");
  p.WriteFile("validate.txt", "You are\nvalidated.\n");
  WholeWay(modem);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(modem.AllStepsDone());
  EXPECT_THAT(modem.to_person, HasSubstr("\r\nWelcome to the\r\ncallback check.\r\n"));
  EXPECT_EQ(modem.dial_lines, std::vector<std::string>{"ATDT 12345678"});
  EXPECT_THAT(modem.after_callback,
              HasSubstr("\r\nYou are\r\nvalidated.\r\n" + kVersionLine + kClosing));
  EXPECT_EQ(fixture::UserRecordAt(UserNow(), 1), UpgradedRecord("612-234-5678"));
  EXPECT_EQ(p.ReadFile("exclude.cfg"), "999\n2345678\n12345678\r\n");

  // The same node again: form 2 is now listed, and form 3 was from the
  // start, each on a line ended by LF alone or by the door's CR LF.
  for (const char* form : {"2", "3"}) {
    SCOPED_TRACE(form);
    FakePlatform again;
    SimModem line{again.driver, again.clock};
    std::filesystem::copy(p.dir, again.dir,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    line.WhenSent(kPressReturn, "\r");
    line.WhenSent(kPressReturn, "\r");
    line.WhenSent(kConfirmPrompt, "c");
    line.WhenSent(kDialPrompt, form);
    line.WhenSent(kPressReturn, "\r");
    Door door(again.platform);
    EXPECT_EQ(door.Run(), 0) << again.console.log;
    EXPECT_TRUE(line.AllStepsDone());
    EXPECT_THAT(line.to_person, HasSubstr("has been excluded"));
    EXPECT_TRUE(line.dial_lines.empty());
    EXPECT_EQ(again.driver.Count(3), 0);
  }
}

}  // namespace
}  // namespace torniq

namespace torniq {
namespace {

// On a multi-node host the exclude.cfg append is one step among the nodes:
// its handle locks the guard byte at 7FFFFFF0h before the file's end is
// looked at and unlocks it after the cut.  A guard another node holds past
// every retry is reported and the entry is still appended whole.
class ExcludeGuardTest : public DoorRunTest {
 protected:
  // The guard's lock calls of a whole multi-node verification.
  std::vector<FakeDos::LockCall> VerifyOnTwoNodes() {
    node.config.node_count = 2;
    WholeWay(modem);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(p.ReadFile("exclude.cfg"), "999\r\n12345678\r\n");
    std::vector<FakeDos::LockCall> guard;
    for (const auto& c : p.dos.lock_calls) {
      if (c.offset == 0x7FFFFFF0 && c.length == 1) guard.push_back(c);
    }
    return guard;
  }
  bool Reported() const {
    return p.console.log.find("LOCK Error 33 on file exclude.cfg") != std::string::npos;
  }
};

TEST_F(ExcludeGuardTest, TheAppendLocksAndUnlocksTheGuardOnItsHandle) {
  std::vector<FakeDos::LockCall> guard = VerifyOnTwoNodes();
  EXPECT_FALSE(Reported()) << p.console.log;
  // The node file's extension guard may come first, on another handle.
  ASSERT_GE(guard.size(), 2u);
  const auto& lock = guard[guard.size() - 2];
  const auto& unlock = guard.back();
  EXPECT_EQ(lock.mode, 0);
  EXPECT_EQ(lock.result, 0);
  EXPECT_EQ(unlock.mode, 1);
  EXPECT_EQ(unlock.result, 0);
  EXPECT_EQ(lock.handle, unlock.handle);
}

TEST_F(ExcludeGuardTest, AGuardHeldElsewhereIsReportedAndTheEntryStillWhole) {
  fixture::WriteNode(p.dir, node);
  uint16_t other = 0;
  ASSERT_EQ(p.files->Open("exclude.cfg", 0x02, &other), 0);
  ASSERT_EQ(p.files->LockRegion(other, 0, 0x7FFFFFF0, 1), 0);
  std::vector<FakeDos::LockCall> guard = VerifyOnTwoNodes();
  EXPECT_TRUE(Reported()) << p.console.log;
  ASSERT_FALSE(guard.empty());
  EXPECT_EQ(guard.back().mode, 0);  // never granted, so never unlocked
  p.files->Close(other);
}

// The guard's unlock refused through every retry: reported, the entry whole,
// the run verified (the lock goes with the handle's close).
TEST_F(ExcludeGuardTest, ARefusedUnlockOfTheGuardIsReported) {
  node.config.node_count = 2;
  fixture::WriteNode(p.dir, node);
  bool armed = false;
  // The guard's unlock is the first after the password: the append runs
  // under the user file's lock, which is released after it.
  AfterEachCall(p.driver, [&](FakeDriver&, DriverCall&) {
    if (armed || modem.after_callback.find(kPasswordPrompt) == std::string::npos) return;
    armed = true;
    using Op = FaultSwitch::Op;
    const int first = p.dos.faults.calls(Op::kUnlock) + 1;
    for (int n = first; n < first + SharedAccess::kLockAttempts; ++n) {
      p.dos.faults.Fail(Op::kUnlock, n, 33);
    }
  });
  WholeWay(modem);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(p.ReadFile("exclude.cfg"), "999\r\n12345678\r\n");
  EXPECT_THAT(p.console.log, HasSubstr("UNLOCK Error 33 on file exclude.cfg")) << p.console.log;
  EXPECT_THAT(p.console.log, Not(HasSubstr("UNLOCK Error 33 on file USER.SL2")));
}

}  // namespace
}  // namespace torniq
