// The log's files as nodetool opens them: by Unix path, and only a regular
// file (a symbolic link to one included).  Anything else is named for what
// it is, and never opened: a FIFO would block the reader, a device could
// answer an open (a modem line raises its signals).
#pragma once

#include <memory>
#include <string>

#include "callback/run_log_files.h"

namespace torniq::nodetool {

class PosixLogOpener : public LogOpener {
 public:
  Result Open(const std::string& path, std::unique_ptr<LogSource>* source,
              std::string* why) override;
};

// What stands at `path` when it is not a regular file one can open for
// reading: "a FIFO (named pipe)", "a directory", "a symbolic link loop",
// "a dangling symbolic link (to X)", "not reachable: Permission denied"...;
// empty for a regular file and for nothing at all (*missing then true).
std::string NotALogFile(const std::string& path, bool* missing);

}  // namespace torniq::nodetool
