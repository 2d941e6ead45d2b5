// A caller played by a script: keys typed when the caller's screen shows a
// text, pauses, and putting the phone down.
//
// One step per line; blank lines and lines starting with # are skipped:
//   expect TEXT   wait until TEXT appears on the caller's screen after what
//                 the previous expect matched (ANSI escape sequences are
//                 taken out of the screen's bytes before matching)
//   send TEXT     type TEXT, after the think time since the previous step
//   pause MS      let MS milliseconds pass
//   drop          put the phone down: the connection drops
//   pickup        lift it again (a later call can be answered)
//   think MS      think time before each following send (default 300)
//   timeout MS    how long each following expect waits (default 180000)
// TEXT is the rest of the line after one blank, with the escapes \r \n \t
// \e (ESC) \s (blank) \\ and \xHH.
//
// The think time matters: the door purges its input when a prompt has been
// shown, and keys typed at the very moment the prompt appears can fall into
// that purge, as they would for a person who types ahead.
//
// An expect that times out ends the script: the failure is written to the
// report stream and the phone is put down, so the run ends.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "doordrv/line/caller.h"
#include "doordrv/line/clock.h"

namespace torniq::doordrv {

struct ScriptStep {
  enum class Kind { kExpect, kSend, kPause, kDrop, kPickup, kThink, kTimeout };
  Kind kind = Kind::kExpect;
  std::string text;
  int64_t ms = 0;
  int line = 0;
};

// False with a message naming the line when the script is malformed.
bool ParseScript(std::string_view script, std::vector<ScriptStep>* steps, std::string* error);

// Removes ANSI escape sequences from a byte stream fed in pieces.
class AnsiStripper {
 public:
  std::string Feed(std::string_view bytes);

 private:
  enum class State { kText, kEscape, kCsi };
  State state_ = State::kText;
};

class ScriptCaller : public Caller {
 public:
  ScriptCaller(Clock& clock, std::vector<ScriptStep> steps, std::ostream& report);

  void Show(std::string_view bytes) override;
  void Keys(std::string* out, int timeout_ms) override;
  int64_t WaitMs() override;
  bool HungUp() override { return hung_up_; }
  void Finish() override;

  bool finished() const { return pc_ >= steps_.size(); }
  const std::string& failure() const { return failure_; }

 private:
  // Runs the steps that can run now; returns when one has to wait.
  void Run(std::string* out);
  // When the waiting step can next change its mind.
  int64_t WakeMs() const;
  void Next(int64_t now);

  Clock& clock_;
  std::vector<ScriptStep> steps_;
  std::ostream& report_;
  std::size_t pc_ = 0;
  int64_t step_start_ms_ = 0;
  bool started_ = false;
  int64_t think_ms_ = 300;
  int64_t timeout_ms_ = 180000;
  AnsiStripper stripper_;
  std::string seen_;
  bool hung_up_ = false;
  std::string failure_;
};

}  // namespace torniq::doordrv
