// Backend "sim": a simulated phone line.
//
// Three parts, all driven from the driver's calls (there is no thread):
//  - the door's modem, Hayes style: data mode while connected; command mode
//    after a hang-up, a dropped connection or the "+++" escape (a second of
//    silence, three pluses, a second of silence: the guard time); AT command
//    lines answered OK or ERROR; ATD dials, ATH hangs up, ATO goes back on
//    line; results CONNECT <rate>, NO CARRIER, BUSY, NO ANSWER, RING;
//  - the phone network: a dialled number whose digits are one of the three
//    dial forms of the caller's number (1AAAPPPNNNN, 1PPPNNNN, PPPNNNN) or
//    one of the extra numbers rings the caller; a busy number answers BUSY;
//    any other number gives the unrouted result after the ringing time;
//  - the caller's modem (caller_modem.h): RING on the caller's screen every
//    ring period, answer on ATA typed by the caller or by itself after S0
//    rings, CONNECT after the handshake time; NO CARRIER on the caller's
//    screen whenever the connection drops; the caller's own AT commands.
//
// The run starts with the caller on line (the host passed a connected call
// to the door), or, when the caller's modem places the call (caller_dials),
// with the line idle until the caller dials the BBS number: the host's
// modem answers on the first ring and the door starts once the connection
// stands (AwaitCall).
//
// The door's connect report: the door purges its input all through its dial
// windows and reads the report only after the last one, so
// a report sent at connect time is lost (ConnectReport::kLost, what a real
// modem does).  ConnectReport::kHeld keeps it back until the door first
// asks for a key after the connection, which is when the door reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "doordrv/line/caller.h"
#include "doordrv/line/caller_modem.h"
#include "doordrv/line/clock.h"
#include "doordrv/line/hayes_command.h"
#include "doordrv/line/line.h"

namespace torniq::doordrv {

enum class ConnectReport { kHeld, kLost };

struct SimOptions {
  std::string caller_number = "6125550142";  // ten digits: area code, exchange, line
  std::vector<std::string> extra_numbers;    // also ring the caller
  std::vector<std::string> busy_numbers;     // answer BUSY
  bool unrouted_busy = false;                // other numbers: BUSY, else NO ANSWER
  std::string rate = "14400";                // what follows CONNECT for the callback
  int answer_after_rings = 2;                // the caller's S0 at the start; 0: ATA
  int64_t dial_ms = 1500;                    // dialling until the first ring
  int64_t ring_ms = 2000;                    // from one RING to the next
  int64_t handshake_ms = 1500;               // from answer to CONNECT
  int64_t carrier_wait_ms = 40000;           // S7: give up and report
  int64_t guard_ms = 1000;                   // the "+++" guard time
  ConnectReport report = ConnectReport::kHeld;
  // The door's modem's connect report exactly as sent, line ends included;
  // empty: its result code for CONNECT and the rate.
  std::string connect_bytes;
  // The caller's modem places the first call: the line starts idle and the
  // caller dials bbs_number (or a number that ends with it).
  bool caller_dials = false;
  std::string bbs_number = "5550100";
};

class SimLine : public Line {
 public:
  SimLine(Clock& clock, Caller& caller, const SimOptions& options);

  bool Open(const PortRequest& request, std::string* error) override;
  void Close() override {}
  bool Carrier() override;
  void HangUp() override;
  size_t Read(std::string* out, size_t max_bytes, int timeout_ms) override;
  void Write(std::string_view bytes) override;
  void Purge() override;
  bool SwitchState() override { return switch_on_; }
  void SwitchToggle() override { switch_on_ = !switch_on_; }
  void Idle() override { Advance(); }
  int IdleWaitMs() override;
  void Finish() override { caller_.Finish(); }

  // With caller_dials: lets the caller's modem work for up to timeout_ms
  // (-1: until a connection stands) and returns true once the caller's
  // call to the BBS is connected.
  bool AwaitCall(int timeout_ms);

  // The line's settings, live: the door's S0 and S7 land in them, and a
  // test may change any of them between calls.
  SimOptions& options() { return options_; }

  // What the network made of a dialled number: "caller", "busy" or "none".
  std::string Route(const std::string& digits) const;

  // For tests and the driver's log.
  enum class DoorMode { kOnline, kCommand, kOnlineCommand, kDialling };
  DoorMode door_mode() const { return door_mode_; }
  bool connected() const { return connected_; }

 private:
  // kIncoming: the caller's call to the BBS, before the host's modem answers.
  enum class CallStage { kNone, kDialling, kRinging, kHandshake, kIncoming };

  void Advance();
  void TakeCallerKeys(const std::string& keys);
  void CallerCommands(const std::vector<CallerCommand>& commands);
  void CallerDials(const std::string& digits);
  void DoorCommandByte(char c);
  void DoorCommand(const std::string& line);
  void StartDial(const std::string& dial);
  void EndCall(const char* result);
  void Connect();
  void Drop(bool tell_caller = true);
  void Result(const char* text);
  int64_t NextEventMs() const;

  Clock& clock_;
  Caller& caller_;
  SimOptions options_;
  CallerModem caller_modem_;

  bool connected_ = true;
  bool switch_on_ = true;
  bool awaiting_call_ = false;  // caller_dials: no call has reached the BBS yet
  DoorMode door_mode_ = DoorMode::kOnline;
  std::string to_door_;      // bytes the door has yet to read
  std::string held_report_;  // a connect report kept back (ConnectReport::kHeld)
  ModemSettings door_settings_;
  std::string command_;  // the door's command line being typed
  EscapeGuard door_escape_;

  CallStage call_ = CallStage::kNone;
  std::string route_;         // of the call under way
  int64_t call_next_ms_ = 0;  // next step of the call
  int64_t call_start_ms_ = 0;
  int rings_ = 0;
  bool skip_lf_ = false;  // the LF of the CR LF that ended a dial command

  bool caller_was_hung_up_ = false;
};

}  // namespace torniq::doordrv
