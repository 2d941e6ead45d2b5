// A scripted door driver that records every interrupt call at register level.
//
// It plays the caller's line: carrier, the keys waiting, and every byte sent
// to the caller (function 6 and function 15) in order.  Rules fire when the
// bytes sent so far show a text: they type keys or drop the carrier.  A
// test adds a modem or anything else through on_call.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/driver_wire.h"
#include "base/types.h"

namespace torniq {

class VirtualClock;

struct DriverCall {
  uint8_t intno = 0;
  Regs in;            // registers as the door raised the interrupt
  Regs out;           // registers as the driver answered
  std::string block;  // function 15: the bytes sent with the call
  uint16_t function() const { return in.ax; }
  bool Is(wire::DriverFunction f) const { return in.ax == wire::Number(f); }
};

class FakeDriver {
 public:
  explicit FakeDriver(VirtualClock* clock = nullptr) : clock_(clock) {}

  // The seam's entry points (FakeDos forwards to them).
  FarPtr GetVector(uint8_t vector);
  bool Call(uint8_t intno, Regs& regs, std::span<const uint8_t> block);
  bool WriteFarByte(FarPtr at, uint8_t value);

  // --- what the door sees ---
  FarPtr vector79 = wire::kSignature;
  bool answer_signature = true;  // function 199 answers CX with the signature word
  FarPtr data_area{0x1234, 0x0010};
  bool carrier = true;
  bool switch_state = true;     // function 11; function 12 flips it
  std::deque<uint8_t> keys;     // waiting for the door
  uint16_t flags_out = 0x0202;  // the flags word every answer carries
  // The link breaks at the Nth interrupt call (1-based); 0 = never.
  int break_at_call = 0;
  bool broken = false;
  // Each key-ready poll (function 4) moves the virtual clock on by this much,
  // as a real driver paces a waiting door.
  int64_t key_poll_micros = 1000;
  // Called after the default handling of every call; may change `call.out`
  // (which becomes the answer) and the line state.
  std::function<void(FakeDriver&, DriverCall& call)> on_call;

  // --- what the door did ---
  std::vector<DriverCall> calls;
  std::string sent;  // every byte sent to the caller, in order
  std::vector<std::pair<FarPtr, uint8_t>> byte_writes;
  int vector_reads = 0;
  int hangups = 0;

  // --- the scripted caller ---
  // When the bytes sent since the previous rule fired contain `text`, type
  // `keys`.  Rules fire one after another, in the order given.
  void When(std::string text, std::string keys_to_type);
  // The same, but drop the carrier instead.
  void DropWhen(std::string text);
  void Type(std::string_view keys_to_type);
  bool AllRulesFired() const { return next_rule_ == rules_.size(); }

  int Count(uint16_t function) const;
  std::vector<uint16_t> Functions() const;

 private:
  struct Rule {
    std::string text;
    std::string keys;
    bool drop;
  };
  void Sent(std::string_view bytes);

  VirtualClock* clock_;
  std::vector<Rule> rules_;
  std::size_t next_rule_ = 0;
  std::size_t rule_from_ = 0;  // index into sent_ where the next rule looks
};

}  // namespace torniq
