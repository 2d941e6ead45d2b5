// A modem and the people on the phone line, for whole runs of the door on
// the fake driver.
//
// The line starts connected to the caller.  After DoorHangUp the line is
// down and the modem is in command mode: every character the door sends
// goes to the modem, and a line ending in CR LF is a command: one that
// begins with ATD (in either case) dials.  The
// callee picks up a chosen dial command (or none) a set virtual time after
// it; the carrier rises and the line is connected again.
//
// The door purges its input throughout every 45-second window and reads
// the modem's connect report only after the last one, so the model queues
// the report on the first key-ready poll after the carrier rose: that poll
// is the door's reading of the report, after the last purge.  (A report
// queued at the moment of the connection, while the window still purges, is
// lost; report_with_carrier models such a modem.)
//
// The person at the other end is a script: each step waits until a text has
// reached them and then types keys at the door's next key-ready poll (after
// any purge of the input that follows the text), or drops the carrier.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/driver_fake.h"
#include "platform/virtual_clock_fake.h"

namespace torniq {

class SimModem {
 public:
  enum class Line { kCaller, kDown, kCallback };

  struct Options {
    // The dial command (1-based) the callee answers; 0: none is answered.
    int answer_dial = 1;
    // From the end of that dial command to the carrier.
    int64_t answer_after_micros = 20'000'000;
    // What the modem reports on connecting.
    std::string connect_report = "CONNECT 2400\r\n";
    // Queue the report as the carrier rises (it then meets the purges).
    bool report_with_carrier = false;
  };

  SimModem(FakeDriver& driver, VirtualClock& clock) : SimModem(driver, clock, Options{}) {}
  SimModem(FakeDriver& driver, VirtualClock& clock, Options options);
  SimModem(const SimModem&) = delete;
  SimModem& operator=(const SimModem&) = delete;

  // May be changed until the first dial command.
  Options& options() { return options_; }

  // When `text` has reached the person on the line (since the previous step
  // fired), type `keys` at the door's next key-ready poll.
  void WhenSent(std::string text, std::string keys);
  // When `text` has reached the person on the line, drop the carrier.
  void DropWhenSent(std::string text);
  bool AllStepsDone() const { return next_step_ == steps_.size(); }

  Line line() const { return line_; }

  // What reached the caller, then the callee, in order (bytes sent while
  // the line was up).
  std::string to_person;
  // What the modem got in command mode (bytes sent while the line was down).
  std::string to_modem;
  // Every command line, without its CR LF.
  std::vector<std::string> command_lines;
  // The dial commands among them, and when each one ended.
  std::vector<std::string> dial_lines;
  std::vector<int64_t> dial_micros;
  // When the carrier of the callback rose (-1: never).
  int64_t connected_micros = -1;
  // What was sent on the callback connection, the closing strings included.
  std::string after_callback;
  // The time of every DoorHangUp.
  std::vector<int64_t> hangup_micros;
  // The virtual time of every driver call, in the order of driver.calls.
  std::vector<int64_t> call_micros;

  // The watchdog: a door that polls for a key kStuckPolls times in a row
  // with none coming (nothing shown, no key taken in between) is stuck at a
  // key wait its script never answers.  The carrier then drops, so the run
  // ends through EndDoor instead of spinning, and `stuck` says where it
  // was; the fixtures fail a test that leaves it set.
  static constexpr int kStuckPolls = 20000;
  std::string stuck;

 private:
  struct Step {
    std::string text;
    std::string keys;
    bool drop;
  };
  void OnCall(DriverCall& call);
  void Receive(const std::string& bytes);
  void CheckSteps();
  // Counts a key poll that found no key; trips the watchdog.
  void Watch();

  FakeDriver& driver_;
  VirtualClock& clock_;
  Options options_;
  Line line_ = Line::kCaller;
  std::string command_line_;
  int64_t answer_at_ = -1;
  bool report_pending_ = false;
  std::vector<Step> steps_;
  std::size_t next_step_ = 0;
  std::size_t search_from_ = 0;
  std::string keys_pending_;
  int empty_polls_ = 0;
};

}  // namespace torniq
