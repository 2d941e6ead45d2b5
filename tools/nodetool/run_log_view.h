// nodetool log: the sysop's view of the verification log torniq.log, found
// as the door finds it (CONFIG.SL2 of the node directory or SLBBS, then the
// directory of USER.SL2 in its DataPath): the last runs as an aligned table,
// filters by date, user and outcome, a summary of outcomes per day, and JSON
// for scripts.  Damaged lines are reported on the error stream and skipped.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "callback/logfmt.h"
#include "platform/dos_posix.h"

namespace torniq::nodetool {

struct LogViewOptions {
  std::string dir_ = ".";
  std::string since_;  // YYYY-MM-DD: runs on that local date and later
  std::optional<int> user_;
  std::string outcome_;
  bool summary_ = false;
  bool json_ = false;
  int last_ = 20;  // the table's and JSON's last runs; 0: all
  PosixDos::EnvLookup env_;
};

// false with a message in *error for options that are not understood.
bool ParseLogViewOptions(const std::vector<std::string>& args, LogViewOptions* options,
                         std::string* error);

// The Unix path of the node's torniq.log; "" with a message in *error when
// the node's CONFIG.SL2 cannot be loaded.
std::string FindRunLog(const std::string& dir, const PosixDos::EnvLookup& env, std::string* error);

struct LogRecord {
  int line_ = 0;  // in the file, from 1
  LogFields fields_;
  std::string Field(const char* key) const;
};

struct ParsedLog {
  std::vector<LogRecord> records_;
  std::vector<int> damaged_;  // line numbers
};

ParsedLog ParseRunLog(const std::string& bytes);

// Writes the view of `log` to `out`, the damaged lines to `err`; the exit code.
int ShowRunLog(const LogViewOptions& options, const ParsedLog& log, std::ostream& out,
               std::ostream& err);

}  // namespace torniq::nodetool
