// The phone line for whole runs of the door on the fake driver: doordrv's
// simulated line (the door's modem, the network and the caller's modem) on
// the virtual clock, with the people on the line played by a script.
//
// The line starts connected to the caller.  After DoorHangUp the door's
// modem is in command mode; every number the door dials rings the callee,
// who picks up a chosen dial command (or none) a set virtual time after it;
// the carrier rises and the line is connected again.  The other dial
// commands ring until the modem gives up.
//
// The door purges its input throughout every 45-second window and reads
// the modem's connect report only after the last one, so the line holds
// the report back until the first key-ready poll after the carrier rose:
// that poll is the door's reading of the report, after the last purge.  (A
// report sent at the moment of the connection, while the window still
// purges, is lost; report_with_carrier models such a modem.)
//
// The person at the other end is a script: each step waits until a text has
// reached them and then types keys at the door's next key-ready poll (after
// any purge of the input that follows the text), or puts the phone down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "doordrv/line/caller.h"
#include "doordrv/line/clock.h"
#include "doordrv/line/sim_line.h"
#include "platform/driver_fake.h"
#include "platform/virtual_clock_fake.h"

namespace torniq {

class SimModem : private doordrv::Caller {
 public:
  enum class Line { kCaller, kDown, kCallback };

  struct Options {
    // The dial command (1-based) the callee answers; 0: none is answered.
    int answer_dial = 1;
    // From the end of that dial command to the carrier.
    int64_t answer_after_micros = 20'000'000;
    // What the modem reports on connecting, exactly.
    std::string connect_report = "CONNECT 2400\r\n";
    // Queue the report as the carrier rises (it then meets the purges).
    bool report_with_carrier = false;
  };

  SimModem(FakeDriver& driver, VirtualClock& clock) : SimModem(driver, clock, Options{}) {}
  SimModem(FakeDriver& driver, VirtualClock& clock, Options options);
  SimModem(const SimModem&) = delete;
  SimModem& operator=(const SimModem&) = delete;

  // May be changed until the door's first hang-up.
  Options& options() { return options_; }

  // When `text` has reached the person on the line (since the previous step
  // fired), type `keys` at the door's next key-ready poll.
  void WhenSent(std::string text, std::string keys);
  // When `text` has reached the person on the line, drop the carrier.
  void DropWhenSent(std::string text);
  bool AllStepsDone() const { return next_step_ == steps_.size(); }
  // The person puts the phone down now, as a DropWhenSent step does.
  void DropCarrier() { dropped_ = true; }

  Line line() const { return line_; }

  // What reached the caller, then the callee, in order (bytes the door sent
  // before its first hang-up and after the callback's carrier rose).
  std::string to_person;
  // What the modem got in command mode (bytes sent between a hang-up and the
  // callback's carrier).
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
  // The virtual clock in the milliseconds the line counts.
  class LineClock : public doordrv::Clock {
   public:
    explicit LineClock(VirtualClock& clock) : clock_(clock) {}
    int64_t NowMs() override { return clock_.now_micros() / 1000; }
    void SleepMs(int64_t ms) override {
      if (ms > 0) clock_.Advance(ms * 1000);
    }

   private:
    VirtualClock& clock_;
  };

  // The person on the line, as the caller's modem sees them.
  void Show(std::string_view) override {}
  void Keys(std::string* out, int timeout_ms) override;
  bool HungUp() override;

  doordrv::SimOptions LineOptions() const;
  void OnCall(DriverCall& call);
  void Send(const std::string& bytes);
  void Record(const std::string& bytes);
  void CheckSteps();
  void NoteCarrier();
  // Counts a key poll that found no key; trips the watchdog.
  void Watch();
  // A tripped watchdog keeps the carrier down, so the run ends.
  bool CarrierAllowed() const { return stuck.empty(); }

  FakeDriver& driver_;
  VirtualClock& clock_;
  Options options_;
  LineClock line_clock_;
  doordrv::SimLine sim_;
  Line line_ = Line::kCaller;
  std::string command_line_;
  bool key_poll_ = false;  // the door is polling for a key (function 4)
  bool dropped_ = false;   // a step put the phone down
  std::vector<Step> steps_;
  std::size_t next_step_ = 0;
  std::size_t search_from_ = 0;
  std::string keys_pending_;
  int empty_polls_ = 0;
};

}  // namespace torniq
