#include "callback/door.h"

#include <algorithm>
#include <string>

#include "callback/door_config.h"
#include "callback/phone_number.h"
#include "callback/run_log.h"
#include "platform/signal_end.h"
#include "terminal/screen_texts.h"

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
    started_date_ = platform_.dos.GetDate();
    started_time_ = platform_.dos.GetTime();
    // The run's clock goes on from its start's local time whatever the
    // system's clock does meanwhile, so its times are those of the start's
    // offset from UTC.
    if (platform_.system_log != nullptr) {
      state_.UtcOffsetMinutes = platform_.system_log->UtcOffsetMinutes();
    }
    StartUp();
    MainSequence();
  } catch (const ProgramEnd& end) {
    code = end.code;
  }
  exits_.Run();
  result_.outcome = OutcomeOf(code);
  if (state_.LimitsIgnored) result_.outcome.detail.emplace_back("limits", "ignored");
  // Every run that dialled says how often: the callback limits count these.
  if (state_.CallbackPlaced) {
    bool has_tries = false;
    for (const auto& detail : result_.outcome.detail) has_tries |= detail.first == "tries";
    if (!has_tries) result_.outcome.detail.emplace_back("tries", std::to_string(state_.DialTries));
  }
  result_.exit_code = code;
  result_.known = state_.RecordRead;
  result_.node = host_.config().NodeNumber();
  result_.user = host_.config().UserNumber();
  result_.dial = state_.DialString;
  result_.step = std::string(state_.Step);
  if (state_.RecordRead) LogRun();
  return code;
}

RunOutcome Door::OutcomeOf(int code) const {
  if (!state_.outcome.word.empty()) return state_.outcome;
  const std::string step(state_.Step);
  // 128 + the signal's number (DOS error codes stay far below).
  if (code > kSignalExitBase && code < kSignalExitBase + 65) {
    return {"signal", {{"signal", std::to_string(code - kSignalExitBase)}, {"step", step}}};
  }
  if (link_.LinkBroken()) return {"link-lost", {{"step", step}}};
  if (code != 0) {
    // Ended in the record's write-back: the access was not raised.
    if (state_.Step == "upgrade") return {"not-written", {{"code", std::to_string(code)}}};
    return {"host-error", {{"code", std::to_string(code)}, {"step", step}}};
  }
  // Without a driver no key can arrive: the door ended at its first wait.
  if (!link_.DriverPresent()) return {"link-lost", {{"step", step}}};
  if (input_.QuitChosen()) return {"quit", {{"step", step}}};
  if (state_.CallbackPlaced && !state_.Answered) {
    return {"no-answer", {{"tries", std::to_string(state_.DialTries)}}};
  }
  return {"carrier-lost", {{"step", step}}};
}

void Door::LogRun() {
  Dos& dos = platform_.dos;
  RunLogEntry entry;
  try {
    entry.date = dos.GetDate();
    entry.time = dos.GetTime();
  } catch (const ProgramEnd&) {
    // The clock read is a stop point for a signal that came meanwhile; the
    // run has ended already and its line still goes out.
    entry.date = dos.GetDate();
    entry.time = dos.GetTime();
  }
  SystemLog* system_log = platform_.system_log;
  entry.utc_offset_minutes = state_.UtcOffsetMinutes;
  FillCaller(entry, host_.config(), user_.record());
  entry.dial = state_.DialString;
  entry.outcome = result_.outcome;
  entry.seconds =
      std::max<int64_t>(0, SecondsBetween(started_date_, started_time_, entry.date, entry.time));
  const std::string line = RunLogLine(entry);
  try {
    const std::string failure =
        AppendRunLog(dos, shared_, SharedAccess::FileNameOf(user_.UserFile().file), line);
    if (!failure.empty()) {
      console_.Line(std::string(kRunLogFile) + ": this run's line was " + failure + ".");
    }
  } catch (const ProgramEnd&) {
    // The lock's wait or the console failed: the run's end stands as it is.
  }
  if (system_log != nullptr) system_log->Send(line, SeverityOf(entry.outcome));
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
  std::string failed_open = host_.OpenFailure();
  if (loaded) {
    loaded = user_.OpenUserFile();
    if (!loaded) {
      failed_open = SharedAccess::FileNameOf(user_.UserFile().file) + " (DOS error " +
                    std::to_string(shared_.OpenCode()) + ")";
    }
  }
  if (!loaded) {
    // The caller's message names CONFIG.SL2 whichever file failed; the
    // local console names the one that did.
    screens_.ConfigErrorMessage();
    console_.LineEnd();
    console_.Line(std::string(screen_text::kOpenFailedLine) + failed_open + ".");
  }

  const HostConfig& host = host_.config();
  user_.ReadUserRecord(user_.record(), host.UserNumber());
  state_.RecordRead = true;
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
