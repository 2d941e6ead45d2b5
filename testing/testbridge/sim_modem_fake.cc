/*
 * Plays the telephone line behind the fake driver. Each driver call lands in OnCall, which turns
 * it into an operation on the simulated line and then brings the carrier state up to date. Bytes
 * from the door go through Send to Record, which files them as speech to the person or as modem
 * commands, depending on line_. Speech moves the script forward in CheckSteps, and the script's
 * keys return through Keys during a key-waiting call. A hang-up sets line_ to kDown; the next
 * carrier sets it to kCallback.
 */
#include "testing/testbridge/sim_modem_fake.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace torniq {

namespace {
bool IsDial(const std::string& line) {
  if (line.size() < 3) return false;
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; };
  return up(line[0]) == 'A' && up(line[1]) == 'T' && up(line[2]) == 'D';
}

// Callers pass what follows "ATD", so the tone letter and punctuation drop out: "T1,555" gives
// "1555".
std::string Digits(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits.push_back(c);
  return digits;
}
}  // namespace

// LineOptions() reads options_ while sim_ is being built, so options_ and line_clock_ must stay
// declared before sim_. The hook captures this, so the modem must outlive the driver's calls.
SimModem::SimModem(FakeDriver& driver, VirtualClock& clock, Options options)
    : driver_(driver),
      clock_(clock),
      options_(std::move(options)),
      line_clock_(clock),
      sim_(line_clock_, *this, LineOptions()) {
  driver_.on_call = [this](FakeDriver&, DriverCall& call) { OnCall(call); };
}

// The callee's modem answers on the first ring, with no handshake: the
// carrier rises answer_after_micros after the dial command.
doordrv::SimOptions SimModem::LineOptions() const {
  doordrv::SimOptions o;
  o.answer_after_rings = 1;
  o.dial_ms = options_.answer_after_micros / 1000;
  o.handshake_ms = 0;
  // Keeps the wait longer than the dial: a 20000 ms dial needs at least 20001 ms here.
  o.carrier_wait_ms = std::max<int64_t>(o.carrier_wait_ms, o.dial_ms + 1);
  o.report =
      options_.report_with_carrier ? doordrv::ConnectReport::kLost : doordrv::ConnectReport::kHeld;
  o.connect_bytes = options_.connect_report;
  return o;
}

void SimModem::WhenSent(std::string text, std::string keys) {
  steps_.push_back(Step{std::move(text), std::move(keys), false});
}

void SimModem::DropWhenSent(std::string text) { steps_.push_back(Step{std::move(text), "", true}); }

// One call can fire several steps, but it halts at a step with keys until those are typed. The
// search resumes behind the last match, so two steps with the same text need that text to arrive
// twice.
void SimModem::CheckSteps() {
  while (keys_pending_.empty() && next_step_ < steps_.size()) {
    const Step& step = steps_[next_step_];
    std::size_t at = to_person.find(step.text, search_from_);
    if (at == std::string::npos) return;
    search_from_ = at + step.text.size();
    ++next_step_;
    if (step.drop) {
      dropped_ = true;
    } else {
      keys_pending_ = step.keys;
    }
  }
}

void SimModem::Keys(std::string* out, int) {
  // key_poll_ is set only around the read in kKeyWaiting, so keys are never handed over while
  // another operation runs the line.
  if (!key_poll_ || line_ == Line::kDown || keys_pending_.empty()) return;
  out->append(keys_pending_);
  keys_pending_.clear();
  // The next step's text may have arrived while these keys were still waiting, so the script is
  // looked at again.
  CheckSteps();
}

// Away for every dial command but the answered one; down once a step put
// the phone down, until the door hangs up.
bool SimModem::HungUp() {
  // With answer_dial 2, the first dial finds nobody, the second is answered and a third finds
  // nobody again. At zero dials the original caller is still there.
  int dials = static_cast<int>(dial_lines.size());
  return dropped_ || (dials > 0 && dials != options_.answer_dial);
}

void SimModem::NoteCarrier() {
  // Only the first rise after a hang-up sets the time; line_ then stays kCallback until the next
  // hang-up, even if the carrier falls.
  if (line_ == Line::kDown && sim_.connected()) {
    line_ = Line::kCallback;
    connected_micros = clock_.now_micros();
  }
  driver_.carrier = sim_.connected() && CarrierAllowed();
}

void SimModem::Record(const std::string& bytes) {
  if (line_ != Line::kDown) {
    to_person += bytes;
    if (line_ == Line::kCallback) after_callback += bytes;
    CheckSteps();
    return;
  }
  to_modem += bytes;
  for (char c : bytes) {
    // Every number dialled rings the callee; the line hears the dial
    // command at its CR.
    if (c == '\r' && IsDial(command_line_))
      sim_.options().extra_numbers.push_back(Digits(command_line_.substr(3)));
    command_line_.push_back(c);
    // A command may come one character per call, so command_line_ keeps the partial line between
    // calls. For "ATD555" CR LF, the number is taken at the CR and the line is logged at the LF.
    if (command_line_.size() >= 2 && command_line_.ends_with("\r\n")) {
      command_line_.resize(command_line_.size() - 2);
      command_lines.push_back(command_line_);
      if (IsDial(command_line_)) {
        dial_lines.push_back(command_line_);
        dial_micros.push_back(clock_.now_micros());
      }
      command_line_.clear();
    }
  }
}

void SimModem::Send(const std::string& bytes) {
  sim_.Idle();
  // Checked before filing, so bytes sent once the carrier is up count as speech and not as
  // commands. Record then runs ahead of Write, so the number and the dial count are in place when
  // the line gets the command.
  NoteCarrier();
  Record(bytes);
  sim_.Write(bytes);
}

void SimModem::Watch() {
  // The 20000th empty poll in a row trips it. Once stuck is set, later polls leave the first
  // message as it was.
  if (++empty_polls_ < kStuckPolls || !stuck.empty()) return;
  const std::size_t tail = std::min<std::size_t>(to_person.size(), 120);
  stuck = "the door polled " + std::to_string(kStuckPolls) +
          " times for a key that never came; the script ";
  stuck += next_step_ < steps_.size()
               ? "waits for \"" + steps_[next_step_].text + "\" (step " +
                     std::to_string(next_step_ + 1) + " of " + std::to_string(steps_.size()) + ")"
               : "has no step left";
  stuck += "; the last bytes the person got: \"" + to_person.substr(to_person.size() - tail) + "\"";
}

void SimModem::OnCall(DriverCall& call) {
  call_micros.push_back(clock_.now_micros());
  std::string error;
  using enum wire::DriverFunction;
  switch (static_cast<wire::DriverFunction>(call.in.ax)) {
    case kOpenPort:
      sim_.Open(doordrv::PortRequest{call.in.bx, static_cast<int16_t>(call.in.cx), call.in.dx,
                                     static_cast<int16_t>(call.in.si)},
                &error);
      break;
    case kClosePort:
      sim_.Close();
      break;
    case kCarrier:
      call.out.bx = sim_.Carrier() && CarrierAllowed() ? 1 : 0;
      break;
    case kHangUp:
      line_ = Line::kDown;
      hangup_micros.push_back(clock_.now_micros());
      command_line_.clear();
      dropped_ = false;
      // Fresh options discard the numbers gathered from earlier dials and take in changes made to
      // options_ since construction.
      sim_.options() = LineOptions();
      sim_.HangUp();
      break;
    case kKeyWaiting: {
      std::string got;
      key_poll_ = true;
      sim_.Read(&got, std::numeric_limits<std::size_t>::max(), 0);
      key_poll_ = false;
      driver_.Type(got);
      // Looks at the driver's whole key queue, so keys left from an earlier poll count as well as
      // those just read.
      call.out.bx = driver_.keys.empty() ? 0 : 1;
      if (call.out.bx == 0) Watch();
      break;
    }
    case kGetKey:
      empty_polls_ = 0;
      break;
    case kSendChar:
      empty_polls_ = 0;
      Send(std::string(1, static_cast<char>(call.in.bx & 0xFF)));
      break;
    case kPurgeInput:
      sim_.Purge();
      break;
    case kSendBlock:
      empty_polls_ = 0;
      Send(call.block);
      break;
    default:
      sim_.Idle();
      break;
  }
  NoteCarrier();
}

}  // namespace torniq
