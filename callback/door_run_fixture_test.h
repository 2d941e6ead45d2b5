// What the whole-run tests share: the door on the fake platform with real
// host files and door files in a temporary node directory, the virtual
// clock, and the modem and the people on the line played by SimModem; the
// texts a plain caller (no RIP, no ANSI) receives, written out here.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "callback/door.h"
#include "hostdata/node_fixture_fake.h"
#include "platform/fake_platform_fake.h"
#include "testing/testbridge/sim_modem_fake.h"

namespace torniq {

// The host's hash of "SECRET" (see password_upgrade_test.cc).
constexpr std::array<uint8_t, 3> kSecretHash{0x98, 0xDA, 0x54};

// Key prompts as a plain caller (no RIP, no ANSI) receives them.
constexpr char kPressReturn[] = "Press [RETURN]";
constexpr char kConfirmPrompt[] = "(C)ontinue, (E)dit #, (Q)uit: ";
constexpr char kEditPrompt[] = "Enter Phone # (###-###-####): ";
constexpr char kDialPrompt[] = "Choose (1-3): ";
constexpr char kContinueQuit[] = "(C)ontinue or (Q)uit: ";
constexpr char kPasswordPrompt[] = "Please enter your Password: ";

const std::string kPad(20, ' ');

inline std::string ConfirmScreen(const std::string& phone) {
  return "TORNIQ will try to call you back at this number: " + phone +
         "  If this \r\nnumber is incorrect, please choose (E)dit # to change the phone "
         "number\r\n\r\n\r\n(C)ontinue, (E)dit #, (Q)uit: ";
}

inline std::string DialScreen(const std::string& phone) {
  return "\r\n\r\n\r\n" + kPad + "(1)  1-" + phone + "\r\n" + kPad + "(2)  1" + phone.substr(3) +
         "\r\n" + kPad + "(3)  " + phone.substr(4) + "\r\n\r\nChoose (1-3): ";
}

const std::string kHangupNotice =
    "  TORNIQ is about to hang up and attempt to call you back.  If your phone rings"
    "\r\nand your modem does not automatically answer, type ATA [press return] to force"
    "\r\nyour modem to manually answer the phone.  Select (C)ONTINUE to have TORNIQ call"
    "\r\nyou back, or (Q)UIT to return to the BBS.\r\n\r\n"
    "\r\n(C)ontinue or (Q)uit: ";
const std::string kReminder =
    "\r\n\r\n  Remember to type ATA [RETURN] to force your modem to answer the phone!";
const std::string kPasswordIntro =
    "\r\n  Welcome back!  Before your access can be updated, we need to know the"
    "\r\npassword that you use to log onto the BBS.  This will verify that we have"
    "\r\ncalled the correct phone number.\r\n";
const std::string kThankYou =
    "  Thank you for using TORNIQ.  Your access has now been upgraded."
    "\r\n\r\nYou may call back whenever you wish."
    "\r\n\r\n";
const std::string kNotUpgraded =
    "\r\n  Sorry, your access could not be raised this time."
    "\r\n\r\nPlease call back later and try again."
    "\r\n\r\n";
const std::string kShortNote =
    "\r\n\r\nNOTE: Your phone # must contain atleast 10 digits! (012-345-6789)\r\n\r\n";
const std::string kVersionLine = "TORNIQ v10C\r\n";
const std::string kClosing = "+++ATH0\r\n";

// The door's own files of every whole run.
inline void WriteDoorFiles(const FakePlatform& p) {
  p.WriteFile("torniq.cfg",
              "100\r\n200\r\n30\r\n400\r\n500\r\n30\r\nATDT\r\n+++\r\nATH0\r\nTRUE\r\n");
  p.WriteFile("exclude.cfg", "999\r\n");
  p.WriteFile("intro.txt", "Welcome to the callback check.\r\n");
  p.WriteFile("validate.txt", "You are validated.\r\n");
}

// The fields of a record as the upgrade with that torniq.cfg writes them on
// 22 December 2026.
inline fixture::UserFields UpgradedFields(fixture::UserFields fields) {
  fields.access_word_a = 100;
  fields.access_word_b = 200;
  fields.access_byte_c = 30;
  fields.access_word_d = 400;
  fields.access_word_e = 500;
  fields.expiry_date = {27, 1, 23};
  fields.access_word_f = 400;
  return fields;
}

// Runs `hook` after the modem's own handling of every driver call.
inline void AfterEachCall(FakeDriver& driver, std::function<void(FakeDriver&, DriverCall&)> hook) {
  auto inner = driver.on_call;
  driver.on_call = [inner, hook](FakeDriver& d, DriverCall& call) {
    inner(d, call);
    hook(d, call);
  };
}

// The caller's scripts: through the title and intro.txt; on to Continue and
// dial form 2 (what comes next is the exclusion check's: the hang-up notice,
// or a screen that refuses the number); on to Continue at the hang-up
// notice; on to the password.
inline void PastTheTitle(SimModem& modem) {
  modem.WhenSent(kPressReturn, "\r");
  modem.WhenSent(kPressReturn, "\r");
}
inline void ThroughTheDialForm(SimModem& modem) {
  PastTheTitle(modem);
  modem.WhenSent(kConfirmPrompt, "c");
  modem.WhenSent(kDialPrompt, "2");
}
inline void UpToTheCallback(SimModem& modem) {
  ThroughTheDialForm(modem);
  modem.WhenSent(kContinueQuit, "c");
}
inline void WholeWay(SimModem& modem) {
  UpToTheCallback(modem);
  modem.WhenSent(kPasswordPrompt, "secret\r");
}

// A run of its own beside the fixture's, for a table of whole runs: the
// node as given and the door's files written at once.
struct OwnRun {
  explicit OwnRun(const fixture::Node& node) {
    fixture::WriteNode(p.dir, node);
    WriteDoorFiles(p);
  }
  ~OwnRun() { EXPECT_EQ(modem.stuck, ""); }
  int Run() { return RunOn(p.platform); }
  int RunOn(Platform& platform) {
    Door door(platform);
    return door.Run();
  }
  FakePlatform p;
  SimModem modem{p.driver, p.clock};
};

class DoorRunTest : public ::testing::Test {
 protected:
  DoorRunTest() {
    node.config.com_port = 1;
    node.config.connect_rate = 3;
    node.users.records[0].phone_number = "612-234-5678";
    node.users.records[0].password_hash = kSecretHash;
    WriteDoorFiles(p);
  }

  // A run stuck at a key wait its script never answers has been ended by
  // the modem's watchdog; say where it was.
  void TearDown() override { EXPECT_EQ(modem.stuck, ""); }

  int Run() { return RunOn(p.platform); }
  // The same on a platform that wraps the fake one.
  int RunOn(Platform& platform) {
    fixture::WriteNode(p.dir, node);
    user_before = fixture::ReadBytes(p.Path("USER.SL2"));
    Door door(platform);
    return door.Run();
  }

  // The caller gets through the title and intro.txt.
  void PastTheTitle() { torniq::PastTheTitle(modem); }

  std::string UserNow() const { return fixture::ReadBytes(p.Path("USER.SL2")); }
  // What the person received from the confirmation screen on.
  std::string FromConfirmation() const {
    std::size_t at = modem.to_person.find("TORNIQ will try to call you back");
    return at == std::string::npos ? "" : modem.to_person.substr(at);
  }
  std::vector<uint16_t> LastFunctions(std::size_t n) const {
    std::vector<uint16_t> f = p.driver.Functions();
    return std::vector<uint16_t>(f.end() - static_cast<long>(std::min(n, f.size())), f.end());
  }
  // Record 1 as an upgrade on 22 December 2026 writes it.
  std::string UpgradedRecord(const std::string& phone) const {
    fixture::UserFields want = UpgradedFields(node.users.records[0]);
    want.phone_number = phone;
    return fixture::UserRecordBytes(want, 1, 256);
  }

  FakePlatform p;
  SimModem modem{p.driver, p.clock};
  fixture::Node node;
  std::string user_before;
};

// EndDoor without a callback: the version line, the port closed, and no
// hang-up or modem string at all.
inline void ExpectEndWithoutCallback(const DoorRunTest& t, const FakePlatform& p,
                                     const SimModem& modem) {
  (void)t;
  EXPECT_EQ(p.driver.Count(3), 0);
  EXPECT_TRUE(modem.dial_lines.empty());
  EXPECT_EQ(p.driver.calls.back().in.ax, 1);
  const DriverCall& version = p.driver.calls[p.driver.calls.size() - 2];
  EXPECT_EQ(version.in.ax, 15);
  EXPECT_EQ(version.block, kVersionLine);
}

}  // namespace torniq
