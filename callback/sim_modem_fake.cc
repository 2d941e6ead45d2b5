/*
 * Driver calls enter OnCall, which first lets a due answer raise the carrier and then acts on the
 * call's number. Bytes the door sends go through Receive: to the command line splitter while the
 * line is down, otherwise to the person's transcript, where CheckSteps looks for the next script
 * text. A matched step leaves its keys pending until a key poll types them into the driver.
 */
#include "callback/sim_modem_fake.h"

#include <algorithm>

namespace torniq {

namespace {
bool IsDial(const std::string& line) {
  if (line.size() < 3) return false;
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; };
  return up(line[0]) == 'A' && up(line[1]) == 'T' && up(line[2]) == 'D';
}
}  // namespace

SimModem::SimModem(FakeDriver& driver, VirtualClock& clock, Options options)
    : driver_(driver), clock_(clock), options_(std::move(options)) {
  // The hook keeps a plain pointer to this object, so the driver must make no call after the model
  // is destroyed.
  driver_.on_call = [this](FakeDriver&, DriverCall& call) { OnCall(call); };
}

void SimModem::WhenSent(std::string text, std::string keys) {
  steps_.push_back(Step{std::move(text), std::move(keys), false});
}

void SimModem::DropWhenSent(std::string text) { steps_.push_back(Step{std::move(text), "", true}); }

void SimModem::CheckSteps() {
  // Pending keys hold the script back; a drop step leaves none, so several steps can fire in one
  // call.
  while (keys_pending_.empty() && next_step_ < steps_.size()) {
    const Step& step = steps_[next_step_];
    std::size_t at = to_person.find(step.text, search_from_);
    if (at == std::string::npos) return;
    // Searching resumes after the match, so one prompt cannot satisfy two steps: "Name?" found at
    // 0 moves the start to 5.
    search_from_ = at + step.text.size();
    ++next_step_;
    if (step.drop) {
      driver_.carrier = false;
    } else {
      keys_pending_ = step.keys;
    }
  }
}

void SimModem::Receive(const std::string& bytes) {
  if (line_ != Line::kDown) {
    to_person += bytes;
    if (line_ == Line::kCallback) after_callback += bytes;
    CheckSteps();
    return;
  }
  to_modem += bytes;
  for (char c : bytes) {
    command_line_.push_back(c);
    if (command_line_.size() >= 2 && command_line_.ends_with("\r\n")) {
      command_line_.resize(command_line_.size() - 2);
      command_lines.push_back(command_line_);
      if (IsDial(command_line_)) {
        dial_lines.push_back(command_line_);
        dial_micros.push_back(clock_.now_micros());
        // The dial just stored is counted, so the size is at least 1 here and an answer_dial of 0
        // never matches.
        if (static_cast<int>(dial_lines.size()) == options_.answer_dial) {
          answer_at_ = clock_.now_micros() + options_.answer_after_micros;
        }
      }
      command_line_.clear();
    }
  }
}

void SimModem::Watch() {
  if (++empty_polls_ < kStuckPolls || !stuck.empty()) return;
  const std::size_t tail = std::min<std::size_t>(to_person.size(), 120);
  stuck = "the door polled " + std::to_string(kStuckPolls) +
          " times for a key that never came; the script ";
  stuck += next_step_ < steps_.size()
               ? "waits for \"" + steps_[next_step_].text + "\" (step " +
                     std::to_string(next_step_ + 1) + " of " + std::to_string(steps_.size()) + ")"
               : "has no step left";
  stuck += "; the last bytes the person got: \"" + to_person.substr(to_person.size() - tail) + "\"";
  driver_.carrier = false;
}

void SimModem::OnCall(DriverCall& call) {
  call_micros.push_back(clock_.now_micros());
  // The callee picks up.
  if (line_ == Line::kDown && answer_at_ >= 0 && clock_.now_micros() >= answer_at_) {
    answer_at_ = -1;
    line_ = Line::kCallback;
    connected_micros = clock_.now_micros();
    driver_.carrier = true;
    if (options_.report_with_carrier) {
      driver_.Type(options_.connect_report);
    } else {
      report_pending_ = true;
    }
  }
  switch (call.in.ax) {
    case 2:
      call.out.bx = driver_.carrier ? 1 : 0;
      break;
    case 3:
      line_ = Line::kDown;
      hangup_micros.push_back(clock_.now_micros());
      command_line_.clear();
      break;
    case 4:
      // The report is queued ahead of scripted keys, so the door reads it first.
      if (line_ == Line::kCallback && report_pending_) {
        report_pending_ = false;
        driver_.Type(options_.connect_report);
      }
      if (line_ != Line::kDown && !keys_pending_.empty()) {
        driver_.Type(keys_pending_);
        // Cleared before CheckSteps, whose loop does nothing while keys are pending; the next
        // step's text may already have arrived.
        keys_pending_.clear();
        CheckSteps();
      }
      call.out.bx = driver_.keys.empty() ? 0 : 1;
      if (call.out.bx == 0) Watch();
      break;
    case 5:
      empty_polls_ = 0;
      break;
    case 6:
      empty_polls_ = 0;
      Receive(std::string(1, static_cast<char>(call.in.bx & 0xFF)));
      break;
    case 15:
      empty_polls_ = 0;
      Receive(call.block);
      break;
    default:
      break;
  }
}

}  // namespace torniq
