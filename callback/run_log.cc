#include "callback/run_log.h"

#include <cstdio>

#include "base/cp437.h"
#include "callback/logfmt.h"
#include "callback/phone_number.h"
#include "hostdata/host_config_record.h"
#include "hostdata/shared_access.h"
#include "hostdata/text_helpers.h"
#include "hostdata/user_data.h"

namespace torniq {

namespace {

// Days from 1 January 1970 to the date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

int64_t SecondsOf(DosDate date, DosTime time) {
  return DaysFromCivil(date.year, date.month, date.day) * 86400 + time.hour * 3600 +
         time.minute * 60 + time.second;
}

std::string Utf8Of(std::string_view cp437) {
  std::string out;
  for (char c : cp437) AppendCp437Glyph(static_cast<uint8_t>(c), out);
  return out;
}

// Everything up to the file's own name: through the last backslash, slash
// or drive colon.
std::string_view DirectoryOf(std::string_view path) {
  std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
}

std::string DosFailure(std::string_view what, uint16_t code) {
  return std::string(what) + " (DOS error " + std::to_string(code) + ")";
}

// The append itself, under the guard: the whole line at the log's end, in
// one write, or nothing.  The file layer's append ignores where the log
// ended when it was opened, so a rotation that truncated it meanwhile
// leaves no gap, and no length is read, so the log may be of any size.
std::string AppendTo(Dos& dos, std::string_view user_file_name, std::string_view line) {
  uint16_t handle = 0;
  int last = -1;
  if (uint16_t code = dos.OpenAppend(RunLogPath(user_file_name), user_file_name, &handle, &last)) {
    return DosFailure("not opened", code);
  }
  std::string bytes;
  // A last line a crash left without its LF is ended first, so that this
  // line does not run into it.
  if (last >= 0 && last != '\n') bytes.push_back('\n');
  bytes.append(line);
  bytes += '\n';
  uint16_t done = 0;
  const uint16_t code = dos.Write(handle, bytes.data(), static_cast<uint16_t>(bytes.size()), &done);
  const uint16_t closed = dos.Close(handle);
  if (code != 0) return DosFailure("not written", code);
  if (done != bytes.size()) {
    return "not written (the disk had no room for its " + std::to_string(bytes.size()) + " bytes)";
  }
  if (closed != 0) return DosFailure("written but not flushed", closed);
  return "";
}

}  // namespace

LogSeverity SeverityOf(const RunOutcome& outcome) {
  for (const auto& [key, value] : outcome.detail) {
    if (key == "limits" && value == "ignored") return LogSeverity::kWarning;
  }
  const std::string& word = outcome.word;
  if (word == "verified" || word == "no-answer" || word == "wrong-password" || word == "quit" ||
      word == "carrier-lost" || word == "dialling") {
    return LogSeverity::kInfo;
  }
  if (word == "excluded" || word == "service" || word == "plan" || word == "limit") {
    return LogSeverity::kNotice;
  }
  return LogSeverity::kWarning;
}

std::string LogTimestamp(DosDate date, DosTime time, int utc_offset_minutes) {
  const int offset = utc_offset_minutes < 0 ? -utc_offset_minutes : utc_offset_minutes;
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u%c%02d:%02d", date.year,
                date.month, date.day, time.hour, time.minute, time.second,
                utc_offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return text;
}

std::string RunLogLine(const RunLogEntry& entry) {
  LogFields fields{
      {"time", LogTimestamp(entry.date, entry.time, entry.utc_offset_minutes)},
      {"node", std::to_string(entry.node)},
      {"user", std::to_string(entry.user)},
      {"name", Utf8Of(entry.name)},
      {"phone", Utf8Of(entry.phone)},
      {"dial", entry.dial},
      {"number", entry.number},
      {"outcome", entry.outcome.word},
  };
  for (const auto& detail : entry.outcome.detail) fields.push_back(detail);
  if (entry.seconds) fields.emplace_back("seconds", std::to_string(*entry.seconds));
  return LogfmtLine(fields);
}

Bytes CallerNumber(const UserRecord& record) {
  return Cut(DigitsOnly(record.PhoneNumber()), user_layout::kPhoneNumberMax);
}

void FillCaller(RunLogEntry& entry, const HostConfig& host, const UserRecord& record) {
  entry.node = host.NodeNumber();
  entry.user = host.UserNumber();
  entry.name = record.Name();
  entry.number = CallerNumber(record);
  entry.phone = FormatPhone(entry.number);
}

int64_t SecondsBetween(DosDate from_date, DosTime from_time, DosDate to_date, DosTime to_time) {
  return SecondsOf(to_date, to_time) - SecondsOf(from_date, from_time);
}

std::string RunLogPath(std::string_view user_file_name) {
  return std::string(DirectoryOf(user_file_name)) + kRunLogFile;
}

std::string AppendRunLog(Dos& dos, SharedAccess& shared, std::string_view user_file_name,
                         std::string_view line) {
  return UnderLogGuard(dos, shared, user_file_name,
                       [line]() -> std::optional<std::string> { return std::string(line); });
}

std::string UnderLogGuard(Dos& dos, SharedAccess& shared, std::string_view user_file_name,
                          const std::function<std::optional<std::string>()>& under) {
  // The guard: a handle of USER.SL2 of this append's own, locked at one
  // byte that nothing else locks.
  uint16_t guard = 0;
  const std::string users(user_file_name);
  if (uint16_t code = dos.Open(users, open_mode::kSharedReadWrite, &guard)) {
    return DosFailure("not written: " + users + " could not be opened for the lock", code);
  }
  std::string failure;
  if (uint16_t code = shared.LockRange(0, guard, kRunLogGuardOffset, 1)) {
    failure = DosFailure("not written: the lock on " + users + " was refused", code);
  } else {
    // The guard is released whatever `under` does, a program end included.
    std::optional<std::string> line;
    try {
      line = under();
    } catch (...) {
      shared.LockRange(1, guard, kRunLogGuardOffset, 1);
      dos.Close(guard);
      throw;
    }
    if (line) failure = AppendTo(dos, user_file_name, *line);
    shared.LockRange(1, guard, kRunLogGuardOffset, 1);
  }
  dos.Close(guard);
  return failure;
}

}  // namespace torniq
