// A whole run of the door on the fake platform: real files in a temporary
// node directory, the virtual clock, the modem and the callee played by
// SimModem, and a caller whose keys, connect report and line come from the
// input.  Whatever the caller does: the run ends with exit code 0 (2 when the
// driver link breaks); USER.SL2 changes only in the caller's record, only in
// the door's fields, and only to the configured access values; exclude.cfg
// keeps every entry and grows only by one line of digits after an upgrade
// with the switch on; no lock is left; an opened port is closed; a run that
// placed the callback ends with the modem on hook.
//
// Input: byte 0 = flags (bit 0 ANSI caller, 1 RIP caller, 2 AddToExclude,
// 3 two nodes, 4 no driver signature, 5 no driver at all, 6 the connect
// report comes with the carrier, 7 the driver's switch starts off); byte 1 = the dial command the
// callee answers (0-4, 0 none) and after how many seconds (byte / 5); byte 2 = the driver call at
// which the link breaks (top bit set: (byte & 7Fh) * 50 + 1); then the connect report up to a zero
// byte; then the caller's keys, one per key-ready poll, FFh standing for a poll that finds no key.
// When the keys run out the caller hangs up.
#include <cstddef>
#include <cstdint>

#include "callback/door.h"
#include "fuzz/fuzz_rig.h"
#include "hostdata/node_fixture_fake.h"
#include "testing/testbridge/sim_modem_fake.h"

using namespace torniq;
using namespace torniq::fuzz;

namespace {

constexpr char kTorniqCfg[] = "100\r\n200\r\n30\r\n400\r\n500\r\n30\r\nATDT\r\n+++\r\nATH0\r\n";

bool DoorOwned(std::size_t in_record) {
  return (in_record >= 123 && in_record < 136) || (in_record >= 206 && in_record < 220);
}

uint16_t Word(const std::string& s, std::size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  const std::string rest = Str(data + 3, size - 3);
  const std::size_t zero = rest.find('\0');
  const std::string report = rest.substr(0, std::min<std::size_t>(zero, 40));
  const std::string keys = zero == std::string::npos ? "" : rest.substr(zero + 1);

  FakePlatform p;
  // Coarser clock steps: the waits of a run pass in fewer polls.
  p.clock.poll_step_micros = 10'000;
  fixture::Node node;
  node.config.com_port = 1;
  node.config.connect_rate = 3;
  node.config.caller_ansi = flags & 1;
  node.config.caller_rip = (flags >> 1) & 1;
  node.config.node_count = (flags & 8) ? 2 : 1;
  node.users.records[0].phone_number = "612-234-4567";
  node.users.records[0].password_hash = {0x98, 0xDA, 0x54};  // "SECRET"
  fixture::WriteNode(p.dir, node);
  p.WriteFile("torniq.cfg", std::string(kTorniqCfg) + ((flags & 4) ? "TRUE\r\n" : "FALSE\r\n"));
  const std::string exclude_before = "999\r\n";
  p.WriteFile("exclude.cfg", exclude_before);
  p.WriteFile("intro.txt", "\\cyWelcome.\r\n");
  p.WriteFile("validate.txt", "\\ye You are validated.\r\n");
  const std::string user_before = fixture::ReadBytes(p.Path("USER.SL2"));

  if (flags & 16) p.driver.answer_signature = false;
  if (flags & 32) p.driver.vector79 = FarPtr{0, 0};
  if (flags & 128) p.driver.switch_state = false;
  if (data[2] & 0x80) p.driver.break_at_call = (data[2] & 0x7F) * 50 + 1;

  SimModem::Options options;
  options.answer_dial = data[1] % 5;
  options.answer_after_micros = int64_t{data[1] / 5} * 1'000'000;
  options.connect_report = report;
  options.report_with_carrier = flags & 64;
  SimModem modem(p.driver, p.clock, options);
  auto modem_call = p.driver.on_call;
  std::size_t next_key = 0;
  p.driver.on_call = [&](FakeDriver& d, DriverCall& call) {
    modem_call(d, call);
    if (!call.Is(wire::DriverFunction::kKeyWaiting) || modem.line() == SimModem::Line::kDown ||
        !d.keys.empty())
      return;
    if (next_key >= keys.size()) {
      modem.DropCarrier();  // the caller hangs up
      return;
    }
    const uint8_t key = static_cast<uint8_t>(keys[next_key++]);
    if (key == 0xFF) return;
    d.keys.push_back(key);
    call.out.bx = 1;
  };

  Door door(p.platform);
  const int code = door.Run();
  // A link that breaks ends the run with its own code; every other end is 0.
  FUZZ_CHECK(
      code == 0 || (p.driver.broken && code == DoorLink::kLinkLostExit),
      "the run ended with " + std::to_string(code) + "; console: " +
          Shown(p.console.log.substr(p.console.log.size() > 300 ? p.console.log.size() - 300 : 0)));

  // USER.SL2: record 1 (offset 12, 256 bytes) and only the door's fields.
  const std::string user_after = fixture::ReadBytes(p.Path("USER.SL2"));
  FUZZ_CHECK(user_after.size() == user_before.size(), "USER.SL2 changed its length");
  bool upgraded = false;
  for (std::size_t i = 0; i < user_after.size(); ++i) {
    if (user_after[i] == user_before[i]) continue;
    const bool in_record = i >= 12 && i < 12 + 256 && DoorOwned(i - 12);
    FUZZ_CHECK(in_record, "USER.SL2 byte " + std::to_string(i) + " changed");
    upgraded = true;
  }
  if (upgraded) {
    const std::size_t r = 12;
    FUZZ_CHECK(Word(user_after, r + 206) == 100 && Word(user_after, r + 208) == 200 &&
                   static_cast<uint8_t>(user_after[r + 210]) == 30 &&
                   Word(user_after, r + 211) == 400 && Word(user_after, r + 213) == 500 &&
                   Word(user_after, r + 218) == 400,
               "the record holds access values other than the configured ones");
  }

  // exclude.cfg: the old entries, then at most the one new dial string.
  const std::string exclude_after = p.ReadFile("exclude.cfg");
  FUZZ_CHECK(exclude_after.rfind(exclude_before, 0) == 0, "exclude.cfg lost its entries");
  if (exclude_after != exclude_before) {
    FUZZ_CHECK((flags & 4) && upgraded, "a number excluded without an upgrade with the switch on");
    const std::string added = exclude_after.substr(exclude_before.size());
    FUZZ_CHECK(added.size() >= 3 && added.ends_with("\r\n") &&
                   added.find_first_not_of("0123456789") == added.size() - 2,
               "exclude.cfg got " + Shown(added));
  }

  uint16_t h = 0;
  FUZZ_CHECK(p.files->Open("USER.SL2", 0x42, &h) == 0, "USER.SL2 cannot be opened after the run");
  FUZZ_CHECK(p.files->LockRegion(h, 0, 0, 12) == 0, "a lock on USER.SL2 was left behind");
  p.files->Close(h);

  if (!p.driver.broken) {
    using enum wire::DriverFunction;
    const std::vector<uint16_t> f = p.driver.Functions();
    std::size_t last_open = f.size(), last_close = f.size();
    for (std::size_t i = 0; i < f.size(); ++i) {
      if (f[i] == wire::Number(kOpenPort)) last_open = i;
      if (f[i] == wire::Number(kClosePort)) last_close = i;
    }
    if (last_open != f.size()) {
      FUZZ_CHECK(last_close != f.size() && last_close > last_open, "the port was left open");
    }
    if (p.driver.Count(wire::Number(kHangUp)) > 0)
      FUZZ_CHECK(f.back() == wire::Number(kHangUp), "the callback ended with the modem off hook");
  }
  return 0;
}
