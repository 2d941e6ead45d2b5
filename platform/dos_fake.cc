/*
 * Forwards DOS file calls to an underlying file layer, letting a test make chosen calls fail, fall
 * short or report an error once the work is done. Each file operation first takes a number from
 * the switch, which counts per kind of operation, and a rule matching that number decides the
 * outcome. Append handles are remembered between calls because short writes treat them
 * differently.
 */
#include "platform/dos_fake.h"

#include <algorithm>

namespace torniq {

using Op = FaultSwitch::Op;

// Calls are counted whether or not a rule matches, and Clear keeps the counts, so a rule added
// later must number on from calls(op). Of several matching rules the one added first wins. The
// pointer goes stale once rules_ changes.
const FaultSwitch::Rule* FaultSwitch::Next(Op op) {
  int n = ++counts_[op];
  for (const Rule& rule : rules_) {
    if (rule.op == op && (n == rule.n || (rule.from_n_on && n > rule.n))) return &rule;
  }
  return nullptr;
}

int FaultSwitch::calls(Op op) const {
  auto it = counts_.find(op);
  return it == counts_.end() ? 0 : it->second;
}

void FaultSwitch::RunAfter(Op op) {
  // Read once before the loop: an action that itself reads through the fake raises the count, yet
  // the hooks still match the call that triggered them.
  const int n = calls(op);
  for (const Hook& hook : hooks_) {
    if (hook.op == op && hook.n == n) hook.action();
  }
}

std::optional<std::string> FakeDos::GetEnv(std::string_view name) {
  auto it = env.find(std::string(name));
  if (it == env.end()) return std::nullopt;
  return it->second;
}

uint16_t FakeDos::FindFile(std::string_view path, uint8_t attributes, uint32_t* size) {
  if (auto* rule = faults.Next(Op::kFind)) return rule->code;
  return files_.FindFile(path, attributes, size);
}

uint16_t FakeDos::Open(std::string_view path, uint8_t mode, uint16_t* handle) {
  if (auto* rule = faults.Next(Op::kOpen)) return rule->code;
  return files_.Open(path, mode, handle);
}

uint16_t FakeDos::Create(std::string_view path, uint16_t* handle) {
  if (auto* rule = faults.Next(Op::kCreate)) return rule->code;
  return files_.Create(path, handle);
}

uint16_t FakeDos::Seek(uint16_t handle, uint32_t offset) {
  if (auto* rule = faults.Next(Op::kSeek)) return rule->code;
  return files_.Seek(handle, offset);
}

uint16_t FakeDos::Read(uint16_t handle, void* buffer, uint16_t count, uint16_t* done) {
  if (auto* rule = faults.Next(Op::kRead)) {
    if (rule->short_count < 0) {
      *done = 0;
      return rule->code;
    }
    count = static_cast<uint16_t>(std::min<int>(count, rule->short_count));
  }
  uint16_t code = files_.Read(handle, buffer, count, done);
  faults.RunAfter(Op::kRead);
  return code;
}

uint16_t FakeDos::Write(uint16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
  if (auto* rule = faults.Next(Op::kWrite)) {
    if (rule->after) {
      uint16_t code = files_.Write(handle, buffer, count, done);
      // A real error from the file layer outranks the rule's code.
      return code != 0 ? code : rule->code;
    }
    if (rule->short_count < 0) {
      *done = 0;
      return rule->code;
    }
    // An append that does not fit takes nothing, as the file layer's do.
    const bool cut = rule->short_count < count;
    // With 12 bytes asked and short_count 5, a plain handle writes 5 and an append handle none;
    // with short_count 20 both write all 12.
    count = static_cast<uint16_t>(std::min<int>(count, rule->short_count));
    if (count == 0 || (cut && appends_.count(handle) != 0)) {
      // A zero count would truncate; a short write of 0 writes nothing.
      *done = 0;
      return 0;
    }
  }
  return files_.Write(handle, buffer, count, done);
}

uint16_t FakeDos::Length(uint16_t handle, uint32_t* length) {
  if (auto* rule = faults.Next(Op::kLength)) return rule->code;
  return files_.Length(handle, length);
}

uint16_t FakeDos::OpenAppend(std::string_view path, std::string_view like, uint16_t* handle,
                             int* last_byte) {
  if (auto* rule = faults.Next(Op::kOpenAppend)) return rule->code;
  const uint16_t code = files_.OpenAppend(path, like, handle, last_byte);
  if (code == 0) appends_.insert(*handle);
  return code;
}

uint16_t FakeDos::Close(uint16_t handle) {
  // Forgotten even when a rule fails the close, so a later plain handle with the same number is
  // not taken for an append.
  appends_.erase(handle);
  if (auto* rule = faults.Next(Op::kClose)) {
    if (rule->after) files_.Close(handle);
    return rule->code;
  }
  return files_.Close(handle);
}

uint16_t FakeDos::LockRegion(uint16_t handle, uint8_t mode, uint32_t offset, uint32_t length) {
  uint16_t result;
  if (auto* rule = faults.Next(mode == 0 ? Op::kLock : Op::kUnlock)) {
    if (rule->after) files_.LockRegion(handle, mode, offset, length);
    result = rule->code;
  } else {
    result = files_.LockRegion(handle, mode, offset, length);
  }
  // Calls stopped by a rule are logged too, with the code the caller got.
  lock_calls.push_back(LockCall{handle, mode, offset, length, result});
  return result;
}

}  // namespace torniq
