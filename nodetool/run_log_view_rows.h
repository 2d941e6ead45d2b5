// The runs of nodetool log, gathered line by line as the reader hands them
// over (callback/run_log_files.h): each line read as logfmt, a damaged one
// named on the error stream and skipped, a `dialling` line left out when its
// run's own end line follows it (shown, as `dialling`, when none does: the
// run never logged its end), the filters applied, and the rows kept: the
// last N only, or each one counted and let go.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "callback/logfmt.h"
#include "callback/run_log_files.h"

namespace torniq::nodetool {

struct LogRow {
  int64_t utc = 0;  // the line's time as an instant
  int file = 0;     // the file's number: 0 the log, n its n-th rotated file
  uint64_t offset = 0;
  LogFields fields;
  std::string Field(std::string_view key) const;
};

struct RowFilter {
  std::optional<int64_t> since;  // an instant
  std::optional<int> user;
  std::optional<int> node;
  std::string dial;  // the dial string or the ten-digit number
  std::string outcome;
  bool Takes(const LogRow& row) const;
};

class RunRows {
 public:
  // `last`: the rows to keep (0: all); `count`, when given, takes each row
  // instead and none is kept.
  RunRows(RowFilter filter, int last, std::ostream& err,
          std::function<void(const LogRow&)> count = nullptr);

  // The reader's visitor: false once the last rows are all there.
  bool Take(const LogLine& line);
  // After the reading: the rows still waiting for a line after them.
  void Finish();
  // The rows kept, in the order of their instants (the log's order for equal ones).
  std::vector<LogRow> Rows();

 private:
  // What pairs a `dialling` line with the line after it on its node.
  struct RunKey {
    bool dialling = false;
    std::string user, dial;
  };
  static RunKey KeyOf(const LogRow& row);
  static bool Ends(const RunKey& dialling, const std::optional<RunKey>& next);

  void StartFile(const LogFileInfo& file);
  void EndFile();
  void Damaged(const LogLine& line, const std::string& what);
  void Decided(LogRow row);

  RowFilter filter_;
  int last_;
  std::ostream& err_;
  std::function<void(const LogRow&)> count_;

  LogFileInfo file_;  // the file being read (the reader's own is gone after it)
  bool started_ = false;
  bool enough_ = false;
  int damaged_ = 0;
  std::vector<LogRow> kept_;
  std::deque<LogRow> ring_;  // a gzipped file's last rows
  std::size_t ring_size_ = 0;
  // Per node: the next line in time seen so far (read from newer lines), and
  // for a gzipped file read forwards, its dialling line waiting for the next
  // and the node's first line of the file.
  std::map<std::string, RunKey> after_;
  std::map<std::string, LogRow> waiting_;
  std::map<std::string, RunKey> first_;
};

}  // namespace torniq::nodetool
