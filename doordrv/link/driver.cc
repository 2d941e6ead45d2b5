/*
 * Turns the register words of one driver call into operations on the Line and writes the results
 * into a copy of those words. Functions 4, 5 and 9 share a small input buffer: TakeInput refills
 * it once it is used up, function 4 looks at the waiting byte without consuming it, and function 5
 * steps past it. Interrupt also tallies the calls, and the two text methods build their summaries
 * from that tally.
 */
#include "doordrv/link/driver.h"

#include <ostream>

#include "doordrv/line/log_text.h"

namespace torniq::doordrv {

namespace {
// One byte at a time: what the door has not taken stays in the line, which
// drops it when the caller leaves.
constexpr std::size_t kReadChunk = 1;
}  // namespace

FarPtr Driver::ReadVector(uint8_t vector) const {
  return vector == kVector ? kSignature : FarPtr{};
}

bool Driver::TakeInput(int timeout_ms) {
  if (input_pos_ < input_.size()) return true;
  input_.clear();
  input_pos_ = 0;
  return line_.Read(&input_, kReadChunk, timeout_ms) > 0;
}

Regs Driver::Interrupt(uint8_t number, const Regs& in, std::string_view block) {
  Regs out = in;
  if (number != kInterrupt) return out;
  // Counted before the dispatch, so function 7, which has no case below, still shows in
  // CallsInWords; 300 lies past the table and is not counted.
  if (in.ax < counts_.size()) ++counts_[in.ax];
  using enum wire::DriverFunction;
  switch (static_cast<wire::DriverFunction>(in.ax)) {
    case kOpenPort: {
      PortRequest request;
      request.port = in.bx;
      // The cast restores the sign: 0xFFF7 becomes -9.
      request.rate_code = static_cast<int16_t>(in.cx);
      request.setting = in.dx;
      request.rate_locked = static_cast<int16_t>(in.si);
      std::string error;
      // Open stands left of the flag, so each call tries the line again and only the message is
      // held back.
      if (!line_.Open(request, &error) && !open_error_reported_) {
        errors_ << "doordrv: the line cannot be opened: " << LogText(error) << "\n";
        open_error_reported_ = true;
      }
      break;
    }
    case kClosePort:
      line_.Close();
      break;
    case kCarrier:
      out.bx = line_.Carrier() ? 1 : 0;
      break;
    case kHangUp:
      line_.HangUp();
      break;
    case kKeyWaiting: {
      // Must be read before TakeInput, after which a new byte and an old one look alike.
      const bool fetched_before = input_pos_ < input_.size();
      out.bx = TakeInput(options_.key_wait_ms) ? 1 : 0;
      if (out.bx == 1 && !fetched_before && options_.key_answered) options_.key_answered();
      break;
    }
    case kGetKey:
      // Without the cast a signed char 0xFF would give BX = FFFFh instead of 00FFh.
      out.bx = TakeInput(0) ? static_cast<uint8_t>(input_[input_pos_++]) : 0;
      break;
    case kSendChar: {
      char c = static_cast<char>(in.bx & 0xFF);
      line_.Write(std::string_view(&c, 1));
      break;
    }
    case kPurgeInput:
      // A byte already fetched has left the line, so line_.Purge() alone would not drop it.
      input_.clear();
      input_pos_ = 0;
      line_.Purge();
      break;
    case kSwitchState:
      out.bx = line_.SwitchState() ? 1 : 0;
      break;
    case kSwitchToggle:
      line_.SwitchToggle();
      break;
    case kSendBlock:
      line_.Write(block);
      break;
    case kDriverInfo:
      out.ax = options_.data_area.seg;
      out.bx = options_.data_area.off;
      out.cx = kSignature.off;
      break;
    default:
      break;
  }
  return out;
}

std::string Driver::CallCounts() const {
  std::string counts;
  for (wire::DriverFunction f : wire::kDriverFunctions) {
    const uint16_t number = wire::Number(f);
    if (CallCount(number) == 0) continue;
    // Appended piece by piece: g++ 12 at -O3 sees a false overlap in a
    // chain of + on temporaries.
    counts += ' ';
    counts += std::to_string(number);
    counts += ':';
    counts += std::to_string(CallCount(number));
  }
  return counts;
}

std::string Driver::CallsInWords() const {
  std::string words;
  for (std::size_t function = 0; function < counts_.size(); ++function) {
    if (counts_[function] == 0) continue;
    if (!words.empty()) words += ", ";
    words += std::to_string(counts_[function]);
    words += ' ';
    words += wire::FunctionName(static_cast<uint16_t>(function));
  }
  return words.empty() ? "none" : words;
}

void Driver::WriteByte(FarPtr at, uint8_t value) {
  // Far addresses are compared as real-mode linear addresses, so every
  // segment:offset spelling of a byte of the area reaches it.
  auto linear = [](FarPtr p) { return (static_cast<uint32_t>(p.seg) << 4) + p.off; };
  uint32_t base = linear(options_.data_area), addr = linear(at);
  // The first test keeps the unsigned subtraction from wrapping. With the default area, 9FC1:0002
  // is 9FC12h, less base 9FC10h gives byte 2.
  if (addr >= base && addr - base < data_area_.size()) data_area_[addr - base] = value;
}

}  // namespace torniq::doordrv
