// PosixDos: construction, version, clock and environment.  The file
// operations live in dos_posix_files.cc, the driver link in
// driver_socket_posix.cc.
#include "platform/dos_posix.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "platform/pace_sleep.h"

namespace torniq {

namespace {
int64_t MonotonicMicros() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}
}  // namespace

int64_t WallClockSource::SystemLocalWallMicros() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // The offset of local time from UTC at this instant (daylight saving
  // included), so midnight falls where the sysop's clock shows it.
  time_t seconds = ts.tv_sec;
  tm local{};
  const long offset = ::localtime_r(&seconds, &local) != nullptr ? local.tm_gmtoff : 0;
  return (static_cast<int64_t>(ts.tv_sec) + offset) * 1'000'000 + ts.tv_nsec / 1000;
}

WallClockSource::WallClockSource()
    : WallClockSource(SystemClocks{&WallClockSource::SystemLocalWallMicros, &MonotonicMicros}) {}

WallClockSource::WallClockSource(SystemClocks clocks) : clocks_(std::move(clocks)) {
  // The monotonic reading on both sides of the wall's: the start is the
  // middle of the two, within a few microseconds of the wall's instant.
  const int64_t before = clocks_.monotonic();
  start_local_ = clocks_.local_wall();
  start_monotonic_ = before + (clocks_.monotonic() - before) / 2;
}

int64_t WallClockSource::NowMicros() {
  return start_local_ + (clocks_.monotonic() - start_monotonic_);
}

PosixDos::PosixDos(Options options, DosClock& clock)
    : options_(std::move(options)), clock_(clock) {}

PosixDos::~PosixDos() {
  FlushDriverLink();  // what is held reaches the driver before the close
  DropLink();
  for (auto& [handle, file] : files_) {
    if (file.fd >= 0) ::close(file.fd);
  }
  files_.clear();
}

DosDate PosixDos::GetDate() { return clock_.GetDate(); }

void PosixDos::SetDate(DosDate date) { clock_.SetDate(date); }

DosTime PosixDos::GetTime() {
  if (!options_.pace_clock_polls) return clock_.GetTime();
  // The time moves with the BIOS tick, as a DOS clock does, and a loop that
  // polls it for the next second or hundredth would spin a processor.  A
  // read that would give the same time a third time in a row sleeps until
  // the next tick and gives the new time: the loop sees each change when it
  // would have seen it spinning, with about 18 wake-ups a second.
  DosTime now = clock_.GetTickTime();
  if (now == last_time_ && ++time_repeats_ >= 2) {
    FlushDriverLink();
    SleepPastStep(clock_.RealMicros(clock_.MicrosToNextTick()));
    now = clock_.GetTickTime();
  }
  if (!(now == last_time_)) time_repeats_ = 0;
  last_time_ = now;
  return now;
}

std::optional<std::string> PosixDos::GetEnv(std::string_view name) {
  if (options_.env) return options_.env(name);
  std::string key(name);
  const char* value = ::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace torniq
