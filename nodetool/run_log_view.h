// nodetool log: the sysop's view of the verification log torniq.log, found
// as the door finds it (CONFIG.SL2 of the node directory or SLBBS, then the
// directory of USER.SL2 in its DataPath), with the files logrotate made of
// it (callback/run_log_files.h): the last runs as an aligned table, filters
// by time, node, user, dial string and outcome, a summary of outcomes per
// day, and JSON for scripts.  The files are read from the newest line back
// and only as far as the rows asked for need, so memory stays small
// whatever their size.  Damaged lines, and files that cannot be read, are
// named on the error stream and skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "callback/run_log_files.h"
#include "platform/dos_posix.h"

namespace torniq::nodetool {

struct LogViewOptions {
  std::string dir = ".";
  std::optional<int64_t> since;  // an instant: --since
  std::optional<int> hours;      // --hours: the runs of the last N hours
  std::optional<int> user;
  std::optional<int> node;
  std::string dial;
  std::string outcome;
  bool summary = false;
  bool json = false;
  int last = 20;               // the table's and JSON's last runs; 0: all
  std::optional<int64_t> now;  // the clock for --hours; the system's when unset
  PosixDos::EnvLookup env;
};

// false with a message in *error for options that are not understood.
bool ParseLogViewOptions(const std::vector<std::string>& args, LogViewOptions* options,
                         std::string* error);

// The Unix path of the node's torniq.log; "" with a message in *error when
// the node's CONFIG.SL2 cannot be loaded.
std::string FindRunLog(const std::string& dir, const PosixDos::EnvLookup& env, std::string* error);

// Reads the log at `log_path` and its rotated files through `opener` and
// writes the view to `out`, damaged lines and files not read to `err`.  The
// exit code: 0, or 1 when there is no log at all or a file could not be
// read (what could be read is shown all the same).
int ShowRunLog(const LogViewOptions& options, LogOpener& opener, const std::string& log_path,
               std::ostream& out, std::ostream& err);

}  // namespace torniq::nodetool
