// The sysop's command run after the door ends (--on-end), with how the run
// ended in its environment.
//
// The command is the sysop's own words, never a shell line: it is split at
// blanks and started with execvp, in the node directory, standard input
// from /dev/null and its output on doordrv's standard error.  What the
// caller could have typed reaches it only as environment values, cleaned
// the way the door's result file keeps them.  It runs in a process group
// of its own and is bounded in time: past its bound the group gets
// SIGTERM, and SIGKILL a little later.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace torniq::doordrv {

using Environment = std::vector<std::pair<std::string, std::string>>;

// The door's result file in the node directory (torniq --result-file): one
// TORNIQ_KEY=value a line.
inline constexpr char kDoorResultFile[] = "torniq.res";

// The result file's TORNIQ_ lines, in their order: keys of capitals,
// digits and _, values of letters, digits and . _ + - (any other byte
// becomes _, cut at 64 bytes); other lines are left out.  At most 64 keys.
Environment ParseResultFile(const std::string& text);

// The hook's TORNIQ_ settings: the result file's when this run wrote one
// (fresh), else TORNIQ_OUTCOME=unknown; TORNIQ_EXIT is always the exit
// code doordrv saw, and TORNIQ_NODE_DIR the node directory.
Environment OutcomeEnvironment(const Environment& result, bool fresh, int exit_code,
                               const std::string& node_dir);

// The command's words: COMMAND split at blanks (spaces and tabs).
std::vector<std::string> CommandWords(const std::string& command);

struct HookPlan {
  std::vector<std::string> argv;
  int64_t bound_ms = 30000;      // then SIGTERM to its process group
  int64_t kill_after_ms = 2000;  // then SIGKILL
};

struct HookEnd {
  int code = -1;         // its exit code, or 128 + the signal that ended it
  bool overran = false;  // ended for outlasting its bound
  int stopped_by = 0;    // a stop signal doordrv got meanwhile (the hook ended for it)
  std::string error;     // it could not be started
};

// Runs the hook and waits for its end, within its bound.  stop_signal is
// asked every few milliseconds for a stop signal doordrv received (0:
// none); one ends the hook as an overrun does.
HookEnd RunHook(const HookPlan& plan, const Environment& env,
                const std::function<int()>& stop_signal);

}  // namespace torniq::doordrv
