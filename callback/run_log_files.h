// Reading torniq.log back, with the files logrotate makes of it, in memory
// that stays small whatever the files' size.
//
// The files, newest first:
//   torniq.log
//   torniq.log.1    or torniq.log.1.gz
//   torniq.log.2    or torniq.log.2.gz
//   ...
// which covers logrotate's numbered names in its default mode (every file
// plain), with `compress` (every rotated file gzipped) and with
// `delaycompress` (torniq.log.1 plain, the older ones gzipped).  The list
// ends at the first number with neither name (logrotate numbers without
// gaps), at most kRotatedLogsMax.  Where a number has both names (a
// compression that was cut off), the plain file is read.  Dated names
// (`dateext`) and other compressors (.bz2, .xz, .zst) are not read.
//
// A plain file is read from its end backwards in chunks, so its lines come
// newest first and a reader that has what it needs stops early; a gzipped
// file can only be unpacked from its start, so its lines come oldest first
// (LogLine::file tells which): a visitor that stops at the first line older
// than it needs stops so only in a plain file.
// A line ends at LF (a CR before it is dropped) or at a NUL byte: the door
// never writes NUL, and a run of them is the hole a truncation or a crash
// leaves before the next line.  Empty lines are passed over.  A line longer
// than kRunLogLineMax is never held: it is passed on as too long, without
// its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace torniq {

// Far beyond the longest line the door writes (a few hundred bytes).
inline constexpr std::size_t kRunLogLineMax = 8192;
inline constexpr int kRotatedLogsMax = 999;

// The bytes of one file.
class LogSource {
 public:
  virtual ~LogSource() = default;
  // The file's length; false when it cannot be told.
  virtual bool Size(uint64_t* size) = 0;
  // Up to `count` bytes from `offset`; *done is short of `count` only at the
  // end of the file.  false when the read failed.
  virtual bool ReadAt(uint64_t offset, char* buffer, std::size_t count, std::size_t* done) = 0;
};

// Opens the log's files by name (a DOS path for the door, a Unix path for
// nodetool).
class LogOpener {
 public:
  enum class Result { kOpened, kMissing, kRefused };
  virtual ~LogOpener() = default;
  // kOpened with *source set; kMissing when there is no such name;
  // kRefused with the cause in *why (a directory, a FIFO, no permission...).
  virtual Result Open(const std::string& name, std::unique_ptr<LogSource>* source,
                      std::string* why) = 0;
};

struct LogFileInfo {
  std::string name;
  int number = 0;  // 0: the log itself, n: the n-th rotated file
  bool gz = false;
};

struct LogLine {
  std::string_view text;  // without its line end; empty when too long
  const LogFileInfo* file = nullptr;
  uint64_t offset = 0;  // of its first byte, in the file's unpacked bytes
  bool too_long = false;
};

struct LogReadReport {
  int files = 0;                      // files opened
  bool log_missing = false;           // the log itself was not there
  bool stopped = false;               // the visitor asked to stop
  std::vector<std::string> problems;  // "<name>: <cause>", one per file not read to its end
};

// Each line; returns false to stop the reading.
using LogLineVisitor = std::function<bool(const LogLine&)>;

// Reads the log at `log_name` and its rotated files as above.
LogReadReport ReadRunLogFiles(LogOpener& opener, const std::string& log_name,
                              const LogLineVisitor& visit);

// How the reading of one file ended: at its start (or end), because the
// visitor stopped it, or at a failure, with its cause in *problem.
enum class FileEnd { kRead, kStopped, kFailed };

// One plain file's lines, newest first.
FileEnd ReadLinesBackwards(LogSource& source, const LogFileInfo& file, const LogLineVisitor& visit,
                           std::string* problem);

// One gzipped file's lines, oldest first.
FileEnd ReadGzLines(LogSource& source, const LogFileInfo& file, const LogLineVisitor& visit,
                    std::string* problem);

// The door's opener: files through its DOS layer (offsets within 4 GiB).
class DosLogOpener : public LogOpener {
 public:
  explicit DosLogOpener(Dos& dos) : dos_(dos) {}
  Result Open(const std::string& name, std::unique_ptr<LogSource>* source,
              std::string* why) override;

 private:
  Dos& dos_;
};

}  // namespace torniq
