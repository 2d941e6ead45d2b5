/*
 * Answers driver interrupts from in-memory line state and logs each answered call. Call picks the
 * answer by AX, and bytes sent to the caller pass through Sent, which may fire rules that queue
 * keys or drop the carrier before that same call returns. The door's next poll therefore already
 * sees the scripted reaction.
 */
#include "platform/driver_fake.h"

#include "platform/virtual_clock_fake.h"

namespace torniq {

FarPtr FakeDriver::GetVector(uint8_t vector) {
  ++vector_reads;
  if (vector != wire::kDriverVector) return FarPtr{};
  return vector79;
}

bool FakeDriver::Call(uint8_t intno, Regs& regs, std::span<const uint8_t> block) {
  if (broken) return false;
  // calls holds only answered calls, so size() + 1 is this call's number: with break_at_call = 3,
  // two succeed and the third fails, unlogged and with regs untouched.
  if (break_at_call > 0 && static_cast<int>(calls.size()) + 1 >= break_at_call) {
    broken = true;
    return false;
  }
  DriverCall call;
  call.intno = intno;
  call.in = regs;
  call.block.assign(block.begin(), block.end());
  // The answer starts as an echo of the request, so a function without a result changes only the
  // flags.
  call.out = regs;
  Regs& out = call.out;
  using enum wire::DriverFunction;
  switch (static_cast<wire::DriverFunction>(regs.ax)) {
    case kCarrier:
      out.bx = carrier ? 1 : 0;
      break;
    case kHangUp:
      ++hangups;
      carrier = false;
      break;
    case kKeyWaiting:
      out.bx = keys.empty() ? 0 : 1;
      if (clock_) clock_->Advance(key_poll_micros);
      break;
    case kGetKey:
      out.bx = 0;
      if (!keys.empty()) {
        out.bx = keys.front();
        keys.pop_front();
      }
      break;
    case kSendChar:
      Sent(std::string(1, static_cast<char>(regs.bx & 0xFF)));
      break;
    case kPurgeInput:
      keys.clear();
      break;
    case kSwitchState:
      out.bx = switch_state ? 1 : 0;
      break;
    case kSwitchToggle:
      switch_state = !switch_state;
      break;
    case kSendBlock:
      Sent(call.block);
      break;
    case kDriverInfo:
      if (answer_signature) {
        out.ax = data_area.seg;
        out.bx = data_area.off;
        out.cx = wire::kSignatureWord;
      } else {
        out.cx = 0;
      }
      break;
    default:
      break;
  }
  out.flags = flags_out;
  // Runs after the flags are set, so the hook can override them too; this call is not yet in
  // calls.
  if (on_call) on_call(*this, call);
  regs = call.out;
  calls.push_back(std::move(call));
  return true;
}

bool FakeDriver::WriteFarByte(FarPtr at, uint8_t value) {
  if (broken) return false;
  byte_writes.emplace_back(at, value);
  return true;
}

void FakeDriver::When(std::string text, std::string keys_to_type) {
  rules_.push_back(Rule{std::move(text), std::move(keys_to_type), false});
}

void FakeDriver::DropWhen(std::string text) { rules_.push_back(Rule{std::move(text), "", true}); }

void FakeDriver::Type(std::string_view keys_to_type) {
  for (char c : keys_to_type) keys.push_back(static_cast<uint8_t>(c));
}

void FakeDriver::Sent(std::string_view bytes) {
  sent.append(bytes);
  // One send can fire several rules. With "Name" scripted twice and "Name? Name?" sent, the
  // matches at 0 and 6 move rule_from_ to 4, then 10, so no byte serves two rules.
  while (next_rule_ < rules_.size()) {
    const Rule& rule = rules_[next_rule_];
    std::size_t at = sent.find(rule.text, rule_from_);
    if (at == std::string::npos) break;
    rule_from_ = at + rule.text.size();
    ++next_rule_;
    if (rule.drop) {
      carrier = false;
    } else {
      Type(rule.keys);
    }
  }
}

int FakeDriver::Count(uint16_t function) const {
  int n = 0;
  // Tests the request's AX, since an answer may overwrite it.
  for (const auto& c : calls) n += c.in.ax == function;
  return n;
}

std::vector<uint16_t> FakeDriver::Functions() const {
  std::vector<uint16_t> out;
  for (const auto& c : calls) out.push_back(c.in.ax);
  return out;
}

}  // namespace torniq
