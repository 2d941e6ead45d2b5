#include "platform/task_probes_posix.h"

#include "platform/pace_sleep.h"

namespace torniq {

namespace {

// The release before any clock was read.
constexpr int64_t kBlindReleaseMicros = 800;

void SetAl(Regs& regs, uint8_t al) { regs.ax = static_cast<uint16_t>((regs.ax & 0xFF00) | al); }

}  // namespace

// A program releases its slice while it waits for the clock it polls to
// move on (the idle waits count ticks or hundredths): nothing it could see
// changes before that clock's next step, so the release sleeps until just
// past it.  The slice is the multitasker's to give back when it likes.
void PosixTaskProbes::ReleaseProcessor() {
  if (before_sleep_) before_sleep_();
  int64_t micros = clock_.MicrosToNextPolledStep();
  SleepPastStep(micros < 0 ? kBlindReleaseMicros : clock_.RealMicros(micros));
}

// No multitasker is running under Linux: each probe gets the answer of a
// plain DOS 7.10 machine.  Every call that releases a time slice sleeps
// instead (see ReleaseProcessor), so the door's timed waits leave the
// processor idle.
void PosixTaskProbes::Interrupt(uint8_t intno, Regs& regs) {
  switch (intno) {
    case 0x21:
      if (regs.ax == 0x2B01) {
        SetAl(regs, 0xFF);  // DESQview: not there
      } else if (regs.ah() == 0x30) {
        regs.ax = static_cast<uint16_t>((10 << 8) | 7);  // DOS 7.10
      } else if (regs.ah() == 0xE4) {
        SetAl(regs, 0x00);  // DoubleDOS: not there
      } else if (regs.ax == 0xEE01) {
        ReleaseProcessor();
      }
      break;
    case 0x2F:
      if (regs.ax == 0x1600) {
        SetAl(regs, 0x00);  // Windows enhanced mode: not running
      } else if (regs.ax == 0x1680) {
        ReleaseProcessor();
        SetAl(regs, 0x00);  // released
      }
      // AX = 4680h (Windows real or standard mode) stays 4680h: not running.
      break;
    case 0x15:
      if (regs.ax == 0x1000) ReleaseProcessor();
      break;
    case 0x28:
      ReleaseProcessor();
      break;
    default:
      break;
  }
}

}  // namespace torniq
