#include "nodetool/run_log_view.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

#include "callback/run_log.h"
#include "callback/run_outcomes.h"
#include "nodetool/check/check_context.h"
#include "nodetool/door_host.h"
#include "nodetool/make_options.h"
#include "nodetool/run_log_view_rows.h"
#include "nodetool/run_log_view_text.h"
#include "platform/program_end.h"

namespace torniq::nodetool {

namespace {

// The fields every line has, and the ones the table shows in columns of
// their own; the rest of a line's fields are its detail.
const std::set<std::string> kColumns = {"time",  "node", "user",    "name",
                                        "phone", "dial", "outcome", "seconds"};

bool KnownOutcome(const std::string& word) {
  return std::find(std::begin(kRunOutcomeWords), std::end(kRunOutcomeWords), word) !=
         std::end(kRunOutcomeWords);
}

std::string OutcomeWords() {
  std::string words;
  for (std::string_view w : kRunOutcomeWords) words += (words.empty() ? "" : ", ") + std::string(w);
  return words;
}

// Columns of UTF-8 text: count the bytes that start a character.
std::size_t Width(const std::string& s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string Pad(const std::string& s, std::size_t width) {
  return s + std::string(width > Width(s) ? width - Width(s) : 0, ' ');
}

// Each column's width in characters: its widest cell, the header's included.
std::vector<std::size_t> ColumnWidths(const std::vector<std::string>& header,
                                      const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths(header.size());
  for (std::size_t i = 0; i < header.size(); ++i) {
    widths[i] = Width(header[i]);
    for (const auto& row : rows) widths[i] = std::max(widths[i], Width(row[i]));
  }
  return widths;
}

std::string Detail(const LogRow& r) {
  std::string d;
  for (const auto& [key, value] : r.fields) {
    if (kColumns.count(key) != 0) continue;
    if (!d.empty()) d += ' ';
    d += key + "=" + LogfmtValue(value);
  }
  return d;
}

// Every field of the line, each key once (its first value), counts as
// numbers.
std::string JsonObject(const LogRow& r) {
  std::string o = "{";
  std::set<std::string> seen;
  for (const auto& [key, value] : r.fields) {
    if (!seen.insert(key).second) continue;
    if (o.size() > 1) o += ", ";
    o += JsonString(key) + ": " + JsonNumber(key, value).value_or(JsonString(value));
  }
  return o + "}";
}

bool Count(const std::string& text, int min, int* value) {
  return WholeNumber(text, value) && *value >= min;
}

void PrintTable(const std::vector<LogRow>& chosen, std::ostream& out) {
  const std::vector<std::string> header{"TIME", "NODE", "USER",    "NAME",
                                        "DIAL", "SECS", "OUTCOME", "DETAIL"};
  std::vector<std::vector<std::string>> rows;
  for (const LogRow& r : chosen) {
    std::vector<std::string> row{LocalTime(r.utc),   r.Field("node"), r.Field("user"),
                                 r.Field("name"),    r.Field("dial"), r.Field("seconds"),
                                 r.Field("outcome"), Detail(r)};
    for (std::string& cell : row) cell = ShownText(cell);
    rows.push_back(std::move(row));
  }
  const std::vector<std::size_t> widths = ColumnWidths(header, rows);
  auto print = [&](const std::vector<std::string>& row) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) line += "  ";
      line += i + 1 == row.size() ? row[i] : Pad(row[i], widths[i]);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  };
  print(header);
  for (const auto& row : rows) print(row);
  if (rows.empty()) out << "(no runs)\n";
}

// day -> outcome -> runs
using DayCounts = std::map<std::string, std::map<std::string, int>>;

void PrintSummary(const DayCounts& days, bool json, std::ostream& out) {
  if (json) {
    out << "[";
    bool first_day = true;
    for (const auto& [day, counts] : days) {
      out << (first_day ? "\n  " : ",\n  ") << "{\"day\": " << JsonString(day);
      first_day = false;
      int total = 0;
      for (const auto& [word, n] : counts) {
        out << ", " << JsonString(word) << ": " << n;
        total += n;
      }
      out << ", \"total\": " << total << "}";
    }
    out << (days.empty() ? "]\n" : "\n]\n");
    return;
  }
  std::set<std::string> outcomes;
  for (const auto& [day, counts] : days) {
    for (const auto& [word, n] : counts) outcomes.insert(word);
  }
  std::vector<std::string> header{"DAY"};
  header.insert(header.end(), outcomes.begin(), outcomes.end());
  header.push_back("total");
  std::vector<std::vector<std::string>> rows;
  for (const auto& [day, counts] : days) {
    std::vector<std::string> row{day};
    int total = 0;
    for (const std::string& word : outcomes) {
      auto it = counts.find(word);
      const int n = it == counts.end() ? 0 : it->second;
      row.push_back(std::to_string(n));
      total += n;
    }
    row.push_back(std::to_string(total));
    rows.push_back(std::move(row));
  }
  const std::vector<std::size_t> widths = ColumnWidths(header, rows);
  auto print = [&](const std::vector<std::string>& row) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      // The day on the left, the counts right-aligned under their words.
      if (i == 0) {
        line += Pad(row[i], widths[i]);
      } else {
        line += "  " + std::string(widths[i] - Width(row[i]), ' ') + row[i];
      }
    }
    out << line << "\n";
  };
  print(header);
  for (const auto& row : rows) print(row);
  if (rows.empty()) out << "(no runs)\n";
}

}  // namespace

bool ParseLogViewOptions(const std::vector<std::string>& a, LogViewOptions* o, std::string* error) {
  bool dir_given = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::string& arg = a[i];
    const bool takes = arg == "--since" || arg == "--hours" || arg == "--user" || arg == "--node" ||
                       arg == "--dial" || arg == "--outcome" || arg == "--last";
    if (takes && i + 1 >= a.size()) {
      *error = arg + " needs a value";
      return false;
    }
    if (arg == "--since") {
      o->since = ParseSince(a[++i]);
      if (!o->since) {
        *error =
            "--since takes a date as YYYY-MM-DD, or a date and time as \"YYYY-MM-DD HH:MM\" "
            "(local time, or with Z or +HH:MM after it), not \"" +
            a[i] + "\"";
        return false;
      }
    } else if (arg == "--hours") {
      int v = 0;
      if (!Count(a[++i], 1, &v)) {
        *error = "--hours takes a count of hours (1 or more), not \"" + a[i] + "\"";
        return false;
      }
      o->hours = v;
    } else if (arg == "--user" || arg == "--node") {
      int v = 0;
      if (!Count(a[++i], 0, &v)) {
        *error = arg + " takes a " + arg.substr(2) + " number, not \"" + a[i] + "\"";
        return false;
      }
      (arg == "--user" ? o->user : o->node) = v;
    } else if (arg == "--dial") {
      o->dial = a[++i];
      if (o->dial.empty()) {
        *error = "--dial takes a dial string or a ten-digit number, not an empty text";
        return false;
      }
    } else if (arg == "--outcome") {
      o->outcome = a[++i];
      if (!KnownOutcome(o->outcome)) {
        *error = "--outcome takes one of " + OutcomeWords() + "; not \"" + o->outcome + "\"";
        return false;
      }
    } else if (arg == "--last") {
      if (!Count(a[++i], 0, &o->last)) {
        *error = "--last takes a count (0: every run), not \"" + a[i] + "\"";
        return false;
      }
    } else if (arg == "--summary") {
      o->summary = true;
    } else if (arg == "--json") {
      o->json = true;
    } else if (!arg.starts_with("-") && !dir_given) {
      o->dir = arg;
      dir_given = true;
    } else {
      *error = "log does not take \"" + arg + "\"";
      return false;
    }
  }
  return true;
}

std::string FindRunLog(const std::string& dir, const PosixDos::EnvLookup& env, std::string* error) {
  DoorHost door(dir, env);
  HostFiles& host = door.host;
  bool loaded = false;
  try {
    loaded = host.LoadHostConfig(HostFiles::LoadConfigFile);
  } catch (const ProgramEnd&) {
    loaded = false;
  }
  if (!loaded) {
    *error = "no CONFIG.SL2 the door can load in " + dir +
             " (or in SLBBS): the log's place is not known (nodetool check " + dir + " tells why)";
    return "";
  }
  const std::string dos_path = RunLogPath(host.config().DataPath() + "USER.SL2");
  host.CloseHostFiles();
  std::string unix_path;
  if (uint16_t code = door.dos.ResolvePath(dos_path, &unix_path)) {
    *error = "the log's place " + dos_path + " resolves to nothing (DOS error " +
             std::to_string(code) + ")";
    return "";
  }
  return unix_path;
}

int ShowRunLog(const LogViewOptions& o, LogOpener& opener, const std::string& log_path,
               std::ostream& out, std::ostream& err) {
  RowFilter filter{o.since, o.user, o.node, o.dial, o.outcome};
  if (o.hours) {
    const int64_t now = o.now.value_or(static_cast<int64_t>(std::time(nullptr)));
    filter.since = std::max(filter.since.value_or(INT64_MIN), now - int64_t{*o.hours} * 3600);
  }
  DayCounts days;
  std::function<void(const LogRow&)> count;
  if (o.summary) {
    count = [&](const LogRow& row) {
      const std::string word = row.Field("outcome");
      ++days[LocalDay(row.utc)][KnownOutcome(word) ? word : "other"];
    };
  }
  RunRows rows(filter, o.summary ? 0 : o.last, err, count);
  const LogReadReport report =
      ReadRunLogFiles(opener, log_path, [&](const LogLine& line) { return rows.Take(line); });
  rows.Finish();
  for (const std::string& problem : report.problems) {
    err << "nodetool: " << problem << "; not read\n";
  }
  if (report.files == 0 && report.problems.empty()) {
    err << "nodetool: no log at " << log_path << " yet (the door makes it at its first run)\n";
    return 1;
  }
  if (o.summary) {
    PrintSummary(days, o.json, out);
  } else if (o.json) {
    const std::vector<LogRow> chosen = rows.Rows();
    out << "[";
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      out << (i == 0 ? "\n  " : ",\n  ") << JsonObject(chosen[i]);
    }
    out << (chosen.empty() ? "]\n" : "\n]\n");
  } else {
    PrintTable(rows.Rows(), out);
  }
  return report.problems.empty() ? 0 : 1;
}

}  // namespace torniq::nodetool
