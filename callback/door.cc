#include "callback/door.h"

#include <string>

#include "callback/door_config.h"

namespace torniq {

namespace {
// Sent to the caller as the door ends.
constexpr std::string_view kVersionLine = "TORNIQ v10C\r\n";
}  // namespace

Door::Door(Platform& platform)
    : platform_(platform),
      console_(platform.console),
      multitask_(platform.probes, platform.bios, platform.dos),
      shared_(platform.dos, console_, multitask_),
      host_(platform.dos, console_, shared_, multitask_),
      user_(shared_, host_, exits_),
      link_(platform.dos, console_, exits_),
      out_(console_, link_, host_.config(), *this),
      input_(out_),
      files_(out_, platform.dos),
      screens_(out_, input_, files_),
      parts_{platform.dos, console_, exits_, multitask_, shared_,  host_, user_,
             link_,        out_,     input_, files_,     screens_, *this, state_},
      dialer_(parts_),
      flow_(parts_, dialer_) {}

int Door::Run() {
  int code = 0;
  try {
    StartUp();
    MainSequence();
  } catch (const ProgramEnd& end) {
    code = end.code;
  }
  exits_.Run();
  return code;
}

void Door::StartUp() {
  // The local console is ready from construction; then the parts start in
  // their fixed order.  DoorLinkInit installs its exit handler last, so it
  // runs first at the end, before the user file's.
  multitask_.InitMultitasker();
  shared_.InitSharedAccess();
  host_.InitHostConfig();
  user_.InitUserFile();
  link_.DoorLinkInit();
}

void Door::MainSequence() {
  state_.CallbackPlaced = false;

  bool loaded = host_.LoadHostConfig(HostFiles::LoadConfigFile | HostFiles::LoadNodesFile);
  if (loaded) loaded = user_.OpenUserFile();
  if (!loaded) screens_.ConfigErrorMessage();

  const HostConfig& host = host_.config();
  user_.ReadUserRecord(user_.record(), host.UserNumber());
  // A header that could not be read (its lock refused) leaves a record size
  // of 0 and the record all zero, whose empty password hash would accept any
  // password.  Nobody can be verified against that: end as for a record that
  // cannot be read.
  const SharedFile& users = user_.UserFile();
  if (users.RecordSize == 0) {
    console_.Line("No record of user " + std::to_string(host.UserNumber()) +
                  " could be read from " + users.file.name + ": the caller cannot be verified.");
    Halt(2);
  }
  // A record too short for the door's fields is refused the same way.
  if (users.RecordSize < user_layout::kRecordNeeded) {
    console_.Line(SharedAccess::FileNameOf(users.file) + " has records of " +
                  std::to_string(users.RecordSize) + " bytes, fewer than the " +
                  std::to_string(user_layout::kRecordNeeded) +
                  " that hold the caller's fields: the caller cannot be verified.");
    Halt(2);
  }
  state_.config = ReadDoorConfig(platform_.dos, console_);
  dialer_.OpenPort();

  // The local console takes cyan on black for everything that follows.
  console_.Attribute(3);

  flow_.Run();
  Door::EndDoor();  // a direct call: the compiler sees it never returns
}

void Door::EndDoor() {
  out_.SendToCaller(kVersionLine);
  if (state_.CallbackPlaced) dialer_.ClosingModemDialogue();
  link_.DoorClosePort();
  user_.CloseUserFile();
  host_.CloseHostFiles();
  if (state_.CallbackPlaced) link_.DoorHangUp();
  Halt(0);
}

}  // namespace torniq
