#include "nodetool/run_log_view_rows.h"

#include <algorithm>

#include "callback/callback_limits.h"

namespace torniq::nodetool {

namespace {

constexpr int kDamagedNamed = 10;
// Nodes paired at once; a log with more node values than any BBS has is
// not paired further, every line of it shown.
constexpr std::size_t kNodesMax = 4096;

// A count as logged ("007") as the number it is, or no value.
std::optional<long long> CountOf(const std::string& value) {
  if (value.empty() || value.size() > 15) return std::nullopt;
  long long v = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// The node as a key: its number, or the text when it is none.
std::string NodeKey(const std::string& node) {
  std::optional<long long> n = CountOf(node);
  return n ? std::to_string(*n) : "?" + node;
}

}  // namespace

std::string LogRow::Field(std::string_view key) const { return FieldOf(fields, key).value_or(""); }

bool RowFilter::Takes(const LogRow& row) const {
  if (since && row.utc < *since) return false;
  if (user && CountOf(row.Field("user")) != *user) return false;
  if (node && CountOf(row.Field("node")) != *node) return false;
  if (!dial.empty() && row.Field("dial") != dial && row.Field("number") != dial) return false;
  if (!outcome.empty() && row.Field("outcome") != outcome) return false;
  return true;
}

RunRows::RunRows(RowFilter filter, int last, std::ostream& err,
                 std::function<void(const LogRow&)> count)
    : filter_(std::move(filter)), last_(last), err_(err), count_(std::move(count)) {}

RunRows::RunKey RunRows::KeyOf(const LogRow& row) {
  return {row.Field("outcome") == "dialling", row.Field("user"), row.Field("dial")};
}

// A dialling line's run ended in the line after it when that is an end line
// of the same caller and dial string.
bool RunRows::Ends(const RunKey& dialling, const std::optional<RunKey>& next) {
  return next && !next->dialling && next->user == dialling.user && next->dial == dialling.dial;
}

bool RunRows::Take(const LogLine& line) {
  if (!started_ || line.file->number != file_.number) {
    if (started_) EndFile();
    if (enough_) return false;
    StartFile(*line.file);
  }
  if (line.too_long) {
    Damaged(line, "a line longer than " + std::to_string(kRunLogLineMax) + " bytes");
    return true;
  }
  std::optional<LogFields> fields = ParseLogfmt(line.text);
  std::optional<int64_t> utc;
  if (fields && FieldOf(*fields, "outcome")) {
    if (std::optional<std::string> time = FieldOf(*fields, "time")) utc = LogTimeUtc(*time);
  }
  if (!utc) {
    Damaged(line, "a damaged line");
    return true;
  }
  LogRow row{*utc, line.file->number, line.offset, std::move(*fields)};
  const RunKey key = KeyOf(row);
  const std::string node = NodeKey(row.Field("node"));
  if (after_.size() >= kNodesMax) after_.clear();
  if (!file_.gz) {
    // Newest first: the line after this one on its node is known already.
    auto next = after_.find(node);
    const bool ended = key.dialling && next != after_.end() && Ends(key, next->second);
    after_[node] = key;
    if (!ended) Decided(std::move(row));
    return !enough_;
  }
  // Oldest first: a dialling line waits for the next line of its node.
  if (auto waiting = waiting_.find(node); waiting != waiting_.end()) {
    if (!Ends(KeyOf(waiting->second), key)) Decided(std::move(waiting->second));
    waiting_.erase(waiting);
  }
  first_.try_emplace(node, key);
  if (key.dialling && waiting_.size() < kNodesMax) {
    waiting_.emplace(node, std::move(row));
  } else {
    Decided(std::move(row));
  }
  return true;
}

void RunRows::StartFile(const LogFileInfo& file) {
  started_ = true;
  file_ = file;
  ring_.clear();
  ring_size_ = last_ > 0 ? static_cast<std::size_t>(last_) - kept_.size() : 0;
}

void RunRows::EndFile() {
  if (!file_.gz) return;
  for (auto& [node, row] : waiting_) {
    auto next = after_.find(node);
    if (!Ends(KeyOf(row), next == after_.end() ? std::nullopt : std::optional(next->second))) {
      Decided(std::move(row));
    }
  }
  waiting_.clear();
  for (auto& [node, key] : first_) after_[node] = std::move(key);
  first_.clear();
  for (LogRow& row : ring_) kept_.push_back(std::move(row));
  ring_.clear();
  if (last_ > 0 && kept_.size() >= static_cast<std::size_t>(last_)) enough_ = true;
}

void RunRows::Finish() {
  if (started_) EndFile();
  if (damaged_ > kDamagedNamed) {
    err_ << "nodetool: " << damaged_ - kDamagedNamed << " more damaged lines skipped\n";
  }
}

void RunRows::Damaged(const LogLine& line, const std::string& what) {
  if (++damaged_ <= kDamagedNamed) {
    err_ << "nodetool: " << what << " at byte " << line.offset << " of " << line.file->name
         << "; skipped\n";
  }
}

void RunRows::Decided(LogRow row) {
  if (!filter_.Takes(row)) return;
  if (count_) {
    count_(row);
  } else if (last_ == 0 || !file_.gz) {
    kept_.push_back(std::move(row));
    if (last_ > 0 && kept_.size() >= static_cast<std::size_t>(last_)) enough_ = true;
  } else if (ring_size_ > 0) {
    if (ring_.size() == ring_size_) ring_.pop_front();
    ring_.push_back(std::move(row));
  }
}

std::vector<LogRow> RunRows::Rows() {
  std::vector<LogRow> rows = std::move(kept_);
  // The log's own order: older files first, then by place in the file.
  std::stable_sort(rows.begin(), rows.end(), [](const LogRow& a, const LogRow& b) {
    if (a.utc != b.utc) return a.utc < b.utc;
    if (a.file != b.file) return a.file > b.file;
    return a.offset < b.offset;
  });
  return rows;
}

}  // namespace torniq::nodetool
