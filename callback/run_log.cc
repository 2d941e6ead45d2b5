#include "callback/run_log.h"

#include <cstdio>

#include "base/cp437.h"
#include "callback/logfmt.h"
#include "hostdata/shared_file.h"

namespace torniq {

namespace {

// Days from 1 January 1970 to the date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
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

// Opens the log for append, creating it when it is missing.
uint16_t OpenLog(Dos& dos, const std::string& path, uint16_t* handle) {
  uint16_t code = dos.Open(path, open_mode::kReadWrite, handle);
  if (code == dos_error::kFileNotFound) code = dos.Create(path, handle);
  return code;
}

// The append itself, on the open log: the whole line or nothing.
std::string AppendTo(Dos& dos, uint16_t handle, std::string_view line) {
  uint32_t length = 0;
  if (uint16_t code = dos.Length(handle, &length)) return DosFailure("its length unknown", code);
  std::string bytes;
  if (length > 0) {
    uint8_t last = 0;
    uint16_t done = 0;
    if (dos.Seek(handle, length - 1) == 0 && dos.Read(handle, &last, 1, &done) == 0 && done == 1 &&
        last != '\n') {
      bytes.push_back('\n');
    }
  }
  bytes.append(line);
  bytes += '\n';
  if (uint16_t code = dos.Seek(handle, length)) return DosFailure("not positioned", code);
  uint16_t done = 0;
  const uint16_t code = dos.Write(handle, bytes.data(), static_cast<uint16_t>(bytes.size()), &done);
  if (code == 0 && done == bytes.size()) return "";
  // A part of the line would stand as a damaged line, and the next line
  // would run into it: cut the log back to where it ended.
  if (done > 0 && dos.Seek(handle, length) == 0) {
    uint16_t none = 0;
    (void)dos.Write(handle, nullptr, 0, &none);
  }
  if (code != 0) return DosFailure("not written", code);
  return "not written (the disk took " + std::to_string(done) + " of " +
         std::to_string(bytes.size()) + " bytes)";
}

}  // namespace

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
      {"outcome", entry.outcome.word},
  };
  for (const auto& detail : entry.outcome.detail) fields.push_back(detail);
  fields.emplace_back("seconds", std::to_string(entry.seconds));
  return LogfmtLine(fields);
}

int64_t SecondsBetween(DosDate from_date, DosTime from_time, DosDate to_date, DosTime to_time) {
  return SecondsOf(to_date, to_time) - SecondsOf(from_date, from_time);
}

std::string RunLogPath(std::string_view user_file_name) {
  return std::string(DirectoryOf(user_file_name)) + kRunLogFile;
}

std::string AppendRunLog(Dos& dos, SharedAccess& shared, std::string_view user_file_name,
                         std::string_view line) {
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
    uint16_t handle = 0;
    const std::string path = RunLogPath(user_file_name);
    if (uint16_t code = OpenLog(dos, path, &handle)) {
      failure = DosFailure("not opened", code);
    } else {
      failure = AppendTo(dos, handle, line);
      dos.Close(handle);
    }
    shared.LockRange(1, guard, kRunLogGuardOffset, 1);
  }
  dos.Close(guard);
  return failure;
}

}  // namespace torniq
