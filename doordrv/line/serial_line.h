// The "serial" backend: the door's line is a real serial port with a
// Hayes-compatible modem on it.
//
// Start: the UUCP lock on the device is taken (a port that a getty or a
// terminal program holds is refused), the device is opened without becoming
// doordrv's controlling terminal, and its settings are saved.  They are put
// back by Finish() (or the destructor), which also releases the lock.
//
// The driver functions:
// - 0 Open: the port is set raw, 8 data bits, no parity, the receiver on,
//   RTS/CTS flow control unless switched off, no hang-up on close, and the
//   speed of the rate code (serial_rate.h).  With the rate-locked flag the
//   first locked rate stays for the whole run, whatever codes come later.
//   The port number and the setting word are not used: the device is the one
//   doordrv was given.  An open after the connection broke reopens the device.
// - 1 Close: the door lets go; the device stays open, DTR stays up.
// - 2 Carrier: the DCD line (TIOCMGET), false once the device reported a
//   hang-up (a read gave end of file or EIO).  A device without modem-control
//   lines (a pseudo-terminal, or with carrier from result codes chosen for a
//   three-wire cable) takes its carrier from the modem's result codes
//   instead (modem_reply.h): connected at the start, not connected from a
//   hang-up until a CONNECT, and not connected after NO CARRIER.
// - 3 HangUp: DTR is dropped for hangup_ms (TIOCMBIC, then TIOCMBIS); where
//   the device has no DTR control the speed is set to 0 for that time.  A
//   modem set to hang up on DTR loss (&D2) goes on hook and to command mode.
// - 4/5 Read: what the port received; waits up to the timeout for a byte.
// - 6/15 Write: sent in order; output that flow control holds back for more
//   than a few seconds is dropped with a line in the log.
// - 9 Purge: everything received and not read is discarded (tcflush); while
//   the carrier comes from result codes, the waiting bytes are read through
//   the result scanner first, so a CONNECT is not lost to the purges of the
//   door's dial window.
// - 11/12 the carrier-watch switch: on (true) at the start.  While it is on,
//   CLOCAL is off and the kernel hangs the port up when DCD drops; the door
//   switches it off before its own hang-up, so CLOCAL is on through the
//   hang-up and the dialling, and switches it on again after the callback.
#pragma once

#include <termios.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "doordrv/line/line.h"
#include "doordrv/line/modem_reply.h"
#include "doordrv/line/uucp_lock.h"

namespace torniq::doordrv {

struct SerialOptions {
  enum class CarrierFrom { kAuto, kDcd, kResultCodes };

  std::string device;                  // "/dev/ttyS0"
  std::string lock_dir = "/var/lock";  // where LCK..ttyS0 goes
  int hangup_ms = 500;                 // how long DTR stays down
  bool hardware_flow = true;           // RTS/CTS
  // kAuto: DCD where the device has modem-control lines, else result codes.
  CarrierFrom carrier = CarrierFrom::kAuto;
  // Lines for the driver's own terminal (result codes, hang-ups, problems).
  std::function<void(std::string_view)> log;
};

class SerialLine : public Line {
 public:
  // Takes the lock, opens the device and saves its settings.  Null with a
  // message in *error when the device is locked or cannot be opened.
  static std::unique_ptr<SerialLine> Create(SerialOptions options, std::string* error);
  ~SerialLine() override;

  bool Open(const PortRequest& request, std::string* error) override;
  void Close() override {}
  bool Carrier() override;
  void HangUp() override;
  size_t Read(std::string* out, size_t max_bytes, int timeout_ms) override;
  void Write(std::string_view bytes) override;
  void Purge() override;
  bool SwitchState() override { return switch_on_; }
  void SwitchToggle() override;
  // Nothing happens between the door's calls: the modem's bytes wait in the
  // device until a call reads them.
  int IdleWaitMs() override { return -1; }
  // Restores the device's settings, closes it and releases the lock.  Later
  // calls do nothing.
  void Finish() override;

  // Whether the device answers for its modem-control lines.
  bool HasModemLines() const { return modem_lines_; }

 private:
  SerialLine(SerialOptions options, std::unique_ptr<UucpLock> lock, int fd);
  bool OpenDevice(std::string* error);
  bool CarrierFromCodes() const;
  bool ApplySettings();
  // Reads what is waiting into pending_, through the result scanner.
  void Drain();
  void Received(std::string_view bytes);
  void Log(std::string_view line);

  SerialOptions options_;
  std::unique_ptr<UucpLock> lock_;
  int fd_ = -1;
  bool finished_ = false;
  termios saved_{};
  bool modem_lines_ = false;
  bool hung_ = false;      // the device reported a hang-up
  bool connected_ = true;  // the result codes' view of the connection
  bool switch_on_ = true;
  speed_t speed_ = 0;  // 0: leave the speed the device has
  std::optional<speed_t> locked_speed_;
  std::string pending_;
  ModemReplyScanner scanner_;
};

}  // namespace torniq::doordrv
