// The DOS seam for tests: files are real (a base Dos, normally a PosixDos
// rooted at a temporary directory) behind a fault switch; the clock is a
// DosClock over a VirtualClock; the environment is a map; the door driver is
// a FakeDriver.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_clock.h"
#include "platform/driver_fake.h"

namespace torniq {

// Fails chosen file operations: the Nth call of an operation (1-based),
// once or from N on, with a DOS code; or makes a read or write short.
class FaultSwitch {
 public:
  enum class Op {
    kFind,
    kOpen,
    kCreate,
    kSeek,
    kRead,
    kWrite,
    kLength,
    kClose,
    kLock,
    kUnlock,
    kOpenAppend
  };
  struct Rule {
    Op op;
    int n;                 // the Nth call of op
    bool from_n_on;        // and every later call
    uint16_t code;         // returned instead of doing the call (0 with short_count)
    int short_count = -1;  // read/write: do the call with at most this many bytes, code 0
    bool after = false;    // do the call, then return `code` (a flush that failed)
  };
  void Fail(Op op, int n, uint16_t code, bool from_n_on = false) {
    rules_.push_back(Rule{op, n, from_n_on, code});
  }
  // The call is made in full and then fails with `code`: a write or a
  // close whose flush to the file system failed, an unlock that did unlock.
  void FailAfter(Op op, int n, uint16_t code, bool from_n_on = false) {
    rules_.push_back(Rule{op, n, from_n_on, code, -1, true});
  }
  void Short(Op op, int n, int short_count, bool from_n_on = false) {
    rules_.push_back(Rule{op, n, from_n_on, 0, short_count});
  }
  // Runs `action` right after the Nth call of `op` was made (a writer that
  // ignores the locks, say, between two steps of the door).
  void After(Op op, int n, std::function<void()> action) {
    hooks_.push_back(Hook{op, n, std::move(action)});
  }
  void Clear() {
    rules_.clear();
    hooks_.clear();
  }
  // Counts the call; returns the rule that applies to it, or nullptr.
  const Rule* Next(Op op);
  int calls(Op op) const;
  // Runs the actions due after the call of `op` just counted.
  void RunAfter(Op op);

 private:
  struct Hook {
    Op op;
    int n;
    std::function<void()> action;
  };
  std::vector<Rule> rules_;
  std::vector<Hook> hooks_;
  std::map<Op, int> counts_;
};

class FakeDos : public Dos {
 public:
  FakeDos(Dos& files, DosClock& clock, FakeDriver& driver)
      : files_(files), clock_(clock), driver_(driver) {}

  DosVersion Version() override { return version; }
  DosDate GetDate() override { return clock_.GetDate(); }
  void SetDate(DosDate date) override {
    date_sets.push_back(date);
    clock_.SetDate(date);
  }
  DosTime GetTime() override { return clock_.GetTime(); }
  std::optional<std::string> GetEnv(std::string_view name) override;

  FarPtr GetVector(uint8_t vector) override { return driver_.GetVector(vector); }
  bool CallInterrupt(uint8_t intno, Regs& regs, std::span<const uint8_t> block) override {
    return driver_.Call(intno, regs, block);
  }
  bool WriteFarByte(FarPtr at, uint8_t value) override { return driver_.WriteFarByte(at, value); }

  uint16_t FindFile(std::string_view path, uint8_t attributes, uint32_t* size) override;
  uint16_t Open(std::string_view path, uint8_t mode, uint16_t* handle) override;
  uint16_t Create(std::string_view path, uint16_t* handle) override;
  uint16_t Seek(uint16_t handle, uint32_t offset) override;
  uint16_t Read(uint16_t handle, void* buffer, uint16_t count, uint16_t* done) override;
  uint16_t Write(uint16_t handle, const void* buffer, uint16_t count, uint16_t* done) override;
  uint16_t Length(uint16_t handle, uint32_t* length) override;
  uint16_t OpenAppend(std::string_view path, std::string_view like, uint16_t* handle,
                      int* last_byte) override;
  uint16_t Close(uint16_t handle) override;
  uint16_t LockRegion(uint16_t handle, uint8_t mode, uint32_t offset, uint32_t length) override;

  DosVersion version{7, 10};
  std::map<std::string, std::string> env;
  FaultSwitch faults;
  std::vector<DosDate> date_sets;
  // Every lock call that reached the file layer: handle, mode, offset, length.
  struct LockCall {
    uint16_t handle;
    uint8_t mode;
    uint32_t offset, length;
    uint16_t result;
  };
  std::vector<LockCall> lock_calls;

 private:
  Dos& files_;
  DosClock& clock_;
  FakeDriver& driver_;
  // Handles of OpenAppend: a short write of one takes nothing, as the file
  // layer's appends do.
  std::set<uint16_t> appends_;
};

}  // namespace torniq
