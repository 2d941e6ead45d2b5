// One run of the door: every part, created for this run, started in the
// fixed order, the main sequence and the common exit path EndDoor.
#pragma once

#include "callback/callback_flow.h"
#include "callback/dialer.h"
#include "callback/door_parts.h"
#include "callback/door_result.h"
#include "doorlink/door_link.h"
#include "hostdata/host_files.h"
#include "hostdata/shared_access.h"
#include "hostdata/user_data.h"
#include "multitask/multitasker.h"
#include "platform/local_console.h"
#include "platform/platform.h"
#include "platform/program_end.h"
#include "terminal/colour_output.h"
#include "terminal/line_input.h"
#include "terminal/screens.h"
#include "terminal/text_file_display.h"

namespace torniq {

class Door : public DoorEnd {
 public:
  explicit Door(Platform& platform);

  // Starts the parts, runs the main sequence to its end, then the exit
  // handler chain.  Returns the program's exit code.
  int Run();

  // The common exit path: the version line, the closing modem dialogue when a
  // callback was placed, the port and files closed; exit code 0.
  [[noreturn]] void EndDoor() override;

  DoorParts& parts() { return parts_; }

  // How the run ended, for the host: set once Run has returned.
  const DoorResult& Result() const { return result_; }

 private:
  void StartUp();
  [[noreturn]] void MainSequence();
  // The outcome of a run that ended with `code`: the word a stage set, or
  // the one how the run ended tells.
  RunOutcome OutcomeOf(int code) const;
  // The run's line in the verification log and the system log; a log that
  // cannot be written gets one line on the local console and changes
  // nothing else.
  void LogRun();

  Platform& platform_;
  DosDate started_date_{};
  DosTime started_time_{};
  LocalConsole console_;
  ExitChain exits_;
  Multitask multitask_;
  SharedAccess shared_;
  HostFiles host_;
  UserData user_;
  DoorLink link_;
  ColourOutput out_;
  LineInput input_;
  TextFileDisplay files_;
  Screens screens_;
  RunState state_;
  DoorParts parts_;
  Dialer dialer_;
  CallbackFlow flow_;
  DoorResult result_;
};

}  // namespace torniq
