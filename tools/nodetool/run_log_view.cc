/*
 * Turns the text of the run log into a table, a per-day summary or JSON. Options are parsed first,
 * since the directory and environment in them decide where FindRunLog looks; the caller then reads
 * that file and passes its bytes through ParseRunLog to ShowRunLog. Parsing sets damaged lines
 * aside by number, and showing filters the good records before it picks a layout. The helpers in
 * the unnamed namespace measure text in characters rather than bytes, so that columns line up for
 * names outside ASCII.
 */
#include "tools/nodetool/run_log_view.h"

#include <algorithm>
#include <map>
#include <set>

#include "callback/run_log.h"
#include "platform/program_end.h"
#include "tools/nodetool/check_context.h"
#include "tools/nodetool/door_host.h"
#include "tools/nodetool/make_options.h"

namespace torniq::nodetool {

namespace {

// The fields every line has, and the ones the table shows in columns of
// their own; the rest of a line's fields are its detail.
const std::set<std::string> kColumns = {"time",  "node", "user",    "name",
                                        "phone", "dial", "outcome", "seconds"};

// Checks the shape, not the calendar: ten characters, digits and two dashes. The fixed width
// matters because --since is later compared as text; "2026-1-5" is refused for its length.
bool IsDate(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// Columns of UTF-8 text: count the bytes that start a character.
std::size_t Width(const std::string& s) {
  std::size_t n = 0;
  // In "Zoë" the bytes are 5A 6F C3 AB; AB masked with C0 gives 80 and is not counted, so the
  // width is 3, not 4.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The comparison comes before the subtraction because both are unsigned: a text wider than the
// column would otherwise wrap to a huge count. Such a text is returned uncut.
std::string Pad(const std::string& s, std::size_t width) {
  return s + std::string(width > Width(s) ? width - Width(s) : 0, ' ');
}

// Each column's width in characters: its widest cell, the header's included.
std::vector<std::size_t> ColumnWidths(const std::vector<std::string>& header,
                                      const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths(header.size());
  for (std::size_t i = 0; i < header.size(); ++i) {
    widths[i] = Width(header[i]);
    // Reads row[i] for every header column, so each row needs at least as many cells as the
    // header.
    for (const auto& row : rows) widths[i] = std::max(widths[i], Width(row[i]));
  }
  return widths;
}

// Joins the fields outside kColumns as key=value pairs. A phone field is left out here and has no
// table column either, so only the JSON view shows it.
std::string Detail(const LogRecord& r) {
  std::string d;
  for (const auto& [key, value] : r.fields_) {
    if (kColumns.count(key) != 0) continue;
    if (!d.empty()) d += ' ';
    d += key + "=" + LogfmtValue(value);
  }
  return d;
}

// "2026-12-22T10:01:00+01:00" as "2026-12-22 10:01:00".
std::string ShownTime(const std::string& t) {
  // 19 is ten characters of date, one separator and eight of time. Anything shorter is shown as it
  // stands, which also keeps substr(11) within the text.
  if (t.size() < 19) return t;
  return t.substr(0, 10) + " " + t.substr(11, 8);
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Only these keys may appear as bare JSON numbers, so a name or phone made of digits stays a
// string. Nine digits at most keep the value within a 32-bit integer; an empty or signed value is
// quoted.
bool Numeric(const std::string& key, const std::string& value) {
  if (key != "node" && key != "user" && key != "seconds" && key != "tries") return false;
  if (value.empty() || value.size() > 9) return false;
  return std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string JsonObject(const LogRecord& r) {
  std::string o = "{";
  for (const auto& [key, value] : r.fields_) {
    if (o.size() > 1) o += ", ";
    o += JsonString(key) + ": " + (Numeric(key, value) ? value : JsonString(value));
  }
  return o + "}";
}

}  // namespace

// A missing field and an empty one both come back as "", so code that must tell them apart has to
// use FieldOf.
std::string LogRecord::Field(const char* key) const { return FieldOf(fields_, key).value_or(""); }

bool ParseLogViewOptions(const std::vector<std::string>& a, LogViewOptions* o, std::string* error) {
  bool dir_given = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::string& arg = a[i];
    const bool takes = arg == "--since" || arg == "--user" || arg == "--outcome" || arg == "--last";
    // Checked once for all four options, so that each a[++i] below stays in range. On failure the
    // options read so far remain set in *o.
    if (takes && i + 1 >= a.size()) {
      *error = arg + " needs a value";
      return false;
    }
    if (arg == "--since") {
      o->since_ = a[++i];
      if (!IsDate(o->since_)) {
        *error = "--since takes a date as YYYY-MM-DD, not \"" + o->since_ + "\"";
        return false;
      }
    } else if (arg == "--user") {
      int v = 0;
      // The increment leaves i on the value, so the message quotes what was typed after --user
      // rather than the option itself.
      if (!WholeNumber(a[++i], &v)) {
        *error = "--user takes a user number, not \"" + a[i] + "\"";
        return false;
      }
      o->user_ = v;
    } else if (arg == "--outcome") {
      o->outcome_ = a[++i];
    } else if (arg == "--last") {
      if (!WholeNumber(a[++i], &o->last_) || o->last_ < 0) {
        *error = "--last takes a count (0: every run), not \"" + a[i] + "\"";
        return false;
      }
    } else if (arg == "--summary") {
      o->summary_ = true;
    } else if (arg == "--json") {
      o->json_ = true;
    } else if (!arg.starts_with("-") && !dir_given) {
      o->dir_ = arg;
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
  // Loading can fail by returning false or by throwing ProgramEnd; both end in the same message
  // instead of ending the tool.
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
  // A DOS error code of 0 means success, so the body runs only on failure, and code is still in
  // scope for the message.
  if (uint16_t code = door.dos.ResolvePath(dos_path, &unix_path)) {
    *error = "the log's place " + dos_path + " resolves to nothing (DOS error " +
             std::to_string(code) + ")";
    return "";
  }
  return unix_path;
}

ParsedLog ParseRunLog(const std::string& bytes) {
  ParsedLog log;
  std::size_t at = 0;
  int number = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    // A last line without a newline is still parsed; at then moves past the end and the loop
    // stops.
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(at, end - at);
    at = end + 1;
    // Counted before blank lines are skipped, so the numbers match the lines of the file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::optional<LogFields> fields = ParseLogfmt(line);
    // The filters and the summary rely on time and outcome, so a line lacking either counts as
    // damaged even when it parses.
    if (!fields || !FieldOf(*fields, "time") || !FieldOf(*fields, "outcome")) {
      log.damaged_.push_back(number);
      continue;
    }
    log.records_.push_back({number, std::move(*fields)});
  }
  return log;
}

int ShowRunLog(const LogViewOptions& o, const ParsedLog& log, std::ostream& out,
               std::ostream& err) {
  for (int line : log.damaged_) {
    // Kept off the output stream so that JSON written there can still be parsed.
    err << "nodetool: torniq.log line " << line << " is damaged; skipped\n";
  }
  // Holds pointers into log.records_, which stays unchanged for the whole call, so no record is
  // copied.
  std::vector<const LogRecord*> chosen;
  for (const LogRecord& r : log.records_) {
    // Year, month and day have fixed widths, so text order is date order: "2026-12-09" sorts
    // before "2026-12-22". A run on the given day itself is kept.
    if (!o.since_.empty() && r.Field("time").substr(0, 10) < o.since_) continue;
    if (o.user_ && r.Field("user") != std::to_string(*o.user_)) continue;
    if (!o.outcome_.empty() && r.Field("outcome") != o.outcome_) continue;
    chosen.push_back(&r);
  }

  // Comes before the cut to the last runs, so --last has no effect on a summary.
  if (o.summary_) {
    // day -> outcome -> runs
    std::map<std::string, std::map<std::string, int>> days;
    std::set<std::string> outcomes;
    for (const LogRecord* r : chosen) {
      ++days[r->Field("time").substr(0, 10)][r->Field("outcome")];
      outcomes.insert(r->Field("outcome"));
    }
    if (o.json_) {
      out << "[";
      bool first_day = true;
      for (const auto& [day, counts] : days) {
        out << (first_day ? "\n  " : ",\n  ") << "{\"day\": " << JsonString(day);
        first_day = false;
        int total = 0;
        // Only outcomes that occurred on that day are written; the table below fills the others
        // with 0.
        for (const auto& [word, n] : counts) {
          out << ", " << JsonString(word) << ": " << n;
          total += n;
        }
        out << ", \"total\": " << total << "}";
      }
      out << (days.empty() ? "]\n" : "\n]\n");
      return 0;
    }
    std::vector<std::string> header{"DAY"};
    header.insert(header.end(), outcomes.begin(), outcomes.end());
    header.push_back("total");
    std::vector<std::vector<std::string>> rows;
    for (const auto& [day, counts] : days) {
      std::vector<std::string> row{day};
      int total = 0;
      // Walks the same sorted set that made the header, so each count lands under its word. A day
      // with two runs of one outcome and none of another gets 2 and 0, total 2.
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
          // widths[i] was measured over these same rows, so the subtraction cannot go below zero.
          line += "  " + std::string(widths[i] - Width(row[i]), ' ') + row[i];
        }
      }
      out << line << "\n";
    };
    print(header);
    for (const auto& row : rows) print(row);
    if (rows.empty()) out << "(no runs)\n";
    return 0;
  }

  if (o.last_ > 0 && chosen.size() > static_cast<std::size_t>(o.last_)) {
    // Drops from the front, keeping the runs latest in the file: of 25 chosen with --last 20, the
    // first 5 go. The size test above keeps end() - last_ inside the vector.
    chosen.erase(chosen.begin(), chosen.end() - o.last_);
  }
  if (o.json_) {
    out << "[";
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      out << (i == 0 ? "\n  " : ",\n  ") << JsonObject(*chosen[i]);
    }
    out << (chosen.empty() ? "]\n" : "\n]\n");
    return 0;
  }
  const std::vector<std::string> header{"TIME", "NODE", "USER",    "NAME",
                                        "DIAL", "SECS", "OUTCOME", "DETAIL"};
  std::vector<std::vector<std::string>> rows;
  for (const LogRecord* r : chosen) {
    rows.push_back({ShownTime(r->Field("time")), r->Field("node"), r->Field("user"),
                    r->Field("name"), r->Field("dial"), r->Field("seconds"), r->Field("outcome"),
                    Detail(*r)});
  }
  const std::vector<std::size_t> widths = ColumnWidths(header, rows);
  auto print = [&](const std::vector<std::string>& row) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) line += "  ";
      // The last column is not padded, since nothing follows it; the loop below also strips the
      // spaces left when the detail is empty.
      line += i + 1 == row.size() ? row[i] : Pad(row[i], widths[i]);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  };
  print(header);
  for (const auto& row : rows) print(row);
  if (rows.empty()) out << "(no runs)\n";
  return 0;
}

}  // namespace torniq::nodetool
