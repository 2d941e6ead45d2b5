/*
 * Turns script text into a list of steps and plays them against the text shown to the caller.
 * ParseScript() checks and unescapes the whole script first, so the player meets only well-formed
 * steps. Show() just collects stripped text in seen_; steps advance only inside Keys(), through
 * Run(), which times each wait from step_start_ms_. WakeMs() and WaitMs() predict from the same
 * fields when a step can run, so their limits must stay in agreement with the tests in Run().
 */
#include "doordrv/callers/script_caller.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ostream>

#include "doordrv/line/log_text.h"

namespace torniq::doordrv {

namespace {

// Past 65536 bytes Show() cuts the kept text to its newest 32768, so a long stretch without a
// match stays bounded and the cut is not repeated on every call.
constexpr std::size_t kSeenMax = 1 << 16;

// On false, `out` holds what was decoded before the bad escape.
bool Unescape(std::string_view in, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out->push_back(in[i]);
      continue;
    }
    if (++i >= in.size()) return false;
    switch (in[i]) {
      case 'r':
        out->push_back('\r');
        break;
      case 'n':
        out->push_back('\n');
        break;
      case 't':
        out->push_back('\t');
        break;
      case 'e':
        out->push_back('\x1b');
        break;
      case 's':
        out->push_back(' ');
        break;
      case '\\':
        out->push_back('\\');
        break;
      case 'x': {
        // Checked before from_chars, which would otherwise read past the end: in \x4 the x is at 1
        // and the size is 3, so 1 + 2 >= 3 fails.
        if (i + 2 >= in.size()) return false;
        unsigned v = 0;
        auto r = std::from_chars(in.data() + i + 1, in.data() + i + 3, v, 16);
        // from_chars stops at the first byte that is no hex digit; the pointer test refuses \x4g,
        // where it took one digit of two.
        if (r.ec != std::errc() || r.ptr != in.data() + i + 3) return false;
        out->push_back(static_cast<char>(v));
        i += 2;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// The number must fill the whole text: "5s" leaves a rest, and an empty or overflowing one sets
// ec. from_chars accepts a minus sign here, hence the range test.
bool Millis(std::string_view s, int64_t* ms) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), *ms);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && *ms >= 0;
}

}  // namespace

// Stops at the first bad line; `steps` then holds the steps before it.
bool ParseScript(std::string_view script, std::vector<ScriptStep>* steps, std::string* error) {
  steps->clear();
  int number = 0;
  while (!script.empty()) {
    std::size_t end = script.find('\n');
    std::string_view line = script.substr(0, end);
    script = end == std::string_view::npos ? std::string_view() : script.substr(end + 1);
    // Counted before blank and comment lines are skipped, so messages give the line's place in the
    // script.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    // Only the first blank separates; further ones belong to the text, so "send" followed by two
    // blanks and x types a blank and x.
    std::size_t blank = line.find(' ');
    std::string_view word = line.substr(0, blank);
    std::string_view arg =
        blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    ScriptStep step;
    step.line = number;
    auto fail = [&](const std::string& why) {
      *error = "script line " + std::to_string(number) + ": " + why;
      return false;
    };
    if (word == "expect" || word == "send") {
      step.kind = word == "expect" ? ScriptStep::Kind::kExpect : ScriptStep::Kind::kSend;
      if (!Unescape(arg, &step.text)) return fail("bad escape in \"" + std::string(arg) + "\"");
      // An empty expect would be met by any screen, since find() of an empty text succeeds at
      // once.
      if (step.text.empty()) return fail(std::string(word) + " needs a text");
    } else if (word == "pause" || word == "think" || word == "timeout") {
      step.kind = word == "pause"   ? ScriptStep::Kind::kPause
                  : word == "think" ? ScriptStep::Kind::kThink
                                    : ScriptStep::Kind::kTimeout;
      if (!Millis(arg, &step.ms)) return fail(std::string(word) + " needs milliseconds");
    } else if (word == "drop" || word == "pickup") {
      step.kind = word == "drop" ? ScriptStep::Kind::kDrop : ScriptStep::Kind::kPickup;
      if (!arg.empty()) return fail(std::string(word) + " takes nothing after it");
    } else {
      return fail("unknown step \"" + std::string(word) + "\"");
    }
    steps->push_back(step);
  }
  return true;
}

// state_ outlives the call, so a sequence cut between two pieces is still removed.
std::string AnsiStripper::Feed(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kText:
        if (u == 0x1B)
          state_ = State::kEscape;
        else
          text.push_back(c);
        break;
      case State::kEscape:
        // Without a [ the sequence is taken as two bytes long, and this second byte is dropped
        // too.
        state_ = u == '[' ? State::kCsi : State::kText;
        break;
      case State::kCsi:
        // Parameters such as 0;1;33 lie below 40h; the first byte from 40h to 7Eh, such as m, ends
        // the sequence and is dropped with it.
        if (u >= 0x40 && u <= 0x7E) state_ = State::kText;
        break;
    }
  }
  return text;
}

ScriptCaller::ScriptCaller(Clock& clock, std::vector<ScriptStep> steps, std::ostream& report)
    : clock_(clock), steps_(std::move(steps)), report_(report) {}

void ScriptCaller::Show(std::string_view bytes) {
  seen_ += stripper_.Feed(bytes);
  if (seen_.size() > kSeenMax) seen_.erase(0, seen_.size() - kSeenMax / 2);
}

// Run() passes the time it read on entry, so steps completed in one run share one start time.
void ScriptCaller::Next(int64_t now) {
  ++pc_;
  step_start_ms_ = now;
}

void ScriptCaller::Run(std::string* out) {
  int64_t now = clock_.NowMs();
  // The first step's wait counts from the first run, not from construction.
  if (!started_) {
    started_ = true;
    step_start_ms_ = now;
  }
  while (pc_ < steps_.size()) {
    const ScriptStep& step = steps_[pc_];
    switch (step.kind) {
      case ScriptStep::Kind::kExpect: {
        std::size_t at = seen_.find(step.text);
        if (at != std::string::npos) {
          // Text after the match stays for the next expect: "onetwo" meets expect one and expect
          // two in a single run.
          seen_.erase(0, at + step.text.size());
          Next(now);
          break;
        }
        // Tested after the search, so a text already on the screen counts even if this run comes
        // late.
        if (now - step_start_ms_ >= timeout_ms_) {
          failure_ = "script line " + std::to_string(step.line) + ": \"" + LogText(step.text) +
                     "\" not seen within " + std::to_string(timeout_ms_) + " ms";
          report_ << "doordrv: " << failure_ << "\n";
          hung_up_ = true;
          // Skips the remaining steps, so a later pickup cannot lift the phone again.
          pc_ = steps_.size();
        }
        return;
      }
      case ScriptStep::Kind::kSend:
        if (now - step_start_ms_ < think_ms_) return;
        out->append(step.text);
        Next(now);
        break;
      case ScriptStep::Kind::kPause:
        if (now - step_start_ms_ < step.ms) return;
        Next(now);
        break;
      case ScriptStep::Kind::kDrop:
      case ScriptStep::Kind::kPickup:
        hung_up_ = step.kind == ScriptStep::Kind::kDrop;
        Next(now);
        break;
      case ScriptStep::Kind::kThink:
        think_ms_ = step.ms;
        Next(now);
        break;
      case ScriptStep::Kind::kTimeout:
        timeout_ms_ = step.ms;
        Next(now);
        break;
    }
  }
}

int64_t ScriptCaller::WakeMs() const {
  // Makes Keys() sleep its full timeout once the script is over.
  if (pc_ >= steps_.size()) return INT64_MAX;
  const ScriptStep& step = steps_[pc_];
  switch (step.kind) {
    case ScriptStep::Kind::kExpect:
      return step_start_ms_ + timeout_ms_;
    case ScriptStep::Kind::kSend:
      return step_start_ms_ + think_ms_;
    case ScriptStep::Kind::kPause:
      return step_start_ms_ + step.ms;
    default:
      // Both callers clamp a time in the past to a wait of zero.
      return 0;  // runs at once
  }
}

int64_t ScriptCaller::WaitMs() {
  // step_start_ms_ is not set yet; a wait of 0 asks for the Keys() call that starts the timing.
  if (!started_) return 0;
  if (pc_ >= steps_.size()) return -1;
  // A text shown since the last run of the steps may already meet the
  // expect; only the next run can tell.
  const ScriptStep& step = steps_[pc_];
  if (step.kind == ScriptStep::Kind::kExpect && seen_.find(step.text) != std::string::npos)
    return 0;
  return std::max<int64_t>(0, WakeMs() - clock_.NowMs());
}

void ScriptCaller::Keys(std::string* out, int timeout_ms) {
  // `out` may already hold keys, so typing is detected by growth, not by its being non-empty.
  std::size_t before = out->size();
  Run(out);
  if (out->size() != before || timeout_ms <= 0) return;
  // Nothing to type yet: let time pass up to the next step that can run
  // (the screen changes only between calls, so an expect cannot be met
  // while this waits).
  int64_t now = clock_.NowMs();
  // Sleeps once at most, so the call can return early with nothing typed: at the start of "pause
  // 100" then "send x", a timeout of 1000 sleeps 100, and the send then still has its think time
  // to wait.
  clock_.SleepMs(std::min<int64_t>(timeout_ms, std::max<int64_t>(0, WakeMs() - now)));
  Run(out);
}

// Silent after a time-out, which Run() has already reported, and after a completed script.
void ScriptCaller::Finish() {
  if (failure_.empty() && pc_ < steps_.size()) {
    const ScriptStep& step = steps_[pc_];
    report_ << "doordrv: the run ended at script line " << step.line << "\n";
  }
}

}  // namespace torniq::doordrv
