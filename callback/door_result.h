// How a run ended, told to the host that started the door: the exit code of
// the outcome (with --outcome-exit) and the result file torniq.res in the
// node directory (with --result-file).
//
// The result file is plain lines, each `KEY=value` and an LF, every key
// starting with TORNIQ_, for a shell script (read line by line, or sourced:
// no value holds anything a shell would act on) or a DOS batch file
// (`FIND "TORNIQ_OUTCOME=verified" TORNIQ.RES`):
//
//   TORNIQ_OUTCOME=verified     the outcome word, as in torniq.log; "running"
//                               from the door's start to its end, so that a
//                               door killed outright leaves no older run's word
//   TORNIQ_EXIT=0               the code the door exits with
//   TORNIQ_NODE=1               the node (empty before CONFIG.SL2 was read)
//   TORNIQ_USER=2               the user number (empty likewise)
//   TORNIQ_DIAL=15550142        the dial string (empty before a form was chosen)
//   TORNIQ_STEP=closing         the stage the run ended in
//
// Those six come always, in that order; then the outcome's details of the
// log line, each as TORNIQ_ and its key in capitals (TORNIQ_TRIES=1,
// TORNIQ_RULE=quiet, TORNIQ_ENTRY=1234, TORNIQ_CODE=2, TORNIQ_SIGNAL=15, ...).
// A value keeps only letters, digits and . _ + -; any other byte becomes _,
// and a value is cut at 64 bytes.
//
// The file is replaced whole: written to a file of its own in the same
// directory, synced, and renamed over torniq.res, so a reader finds the old
// file or the new one, never a part.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "callback/door_parts.h"

namespace torniq {

inline constexpr char kResultFile[] = "torniq.res";

// What the host is told about one run.
struct DoorResult {
  RunOutcome outcome;  // the word and the log line's details
  int exit_code = 0;   // the door's exit code as it stands by default
  bool known = false;  // node and user were read from the host's files
  uint16_t node = 0;
  int32_t user = 0;
  std::string dial;
  std::string step;
};

// The exit code with --outcome-exit: 0 verified; 10 quit, 11 no-answer,
// 12 wrong-password, 13 carrier-lost; 20 excluded, 21 service, 22 limit;
// 30 not-written, 31 link-lost; 39 any other word.  A host error keeps the
// door's own code (1, 2, or a run-time error's 3, 5, 100, 101, 103, 106)
// and a signal its 128 + N, as without the option.
int OutcomeExitCode(const DoorResult& result);

// The result file's bytes for the run's end, with the exit code given.
std::string ResultFileText(const DoorResult& result, int exit_code);

// The result file's bytes while the door runs.
std::string RunningResultText();

}  // namespace torniq
