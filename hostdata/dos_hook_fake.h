// A Dos that forwards every call to another one, with hooks a test sets to
// act between the door's calls: after each lock call (to let another node
// release its lock after a chosen number of the door's attempts), or in
// place of a length query (to show a handle a stale length).
#pragma once

#include <functional>

#include "platform/dos.h"

namespace torniq {

class DosHook : public Dos {
 public:
  explicit DosHook(Dos& base) : base_(base) {}

  // Called after every LockRegion with its arguments and result.
  std::function<void(uint16_t handle, uint8_t mode, uint32_t offset, uint32_t length,
                     uint16_t result)>
      after_lock;
  // When set, answers Length in place of the base; `base_length` is what
  // the base said.
  std::function<uint16_t(uint16_t handle, uint32_t base_length, uint32_t* length)> length;

  DosVersion Version() override { return base_.Version(); }
  DosDate GetDate() override { return base_.GetDate(); }
  void SetDate(DosDate date) override { base_.SetDate(date); }
  DosTime GetTime() override { return base_.GetTime(); }
  std::optional<std::string> GetEnv(std::string_view name) override { return base_.GetEnv(name); }
  FarPtr GetVector(uint8_t vector) override { return base_.GetVector(vector); }
  bool CallInterrupt(uint8_t intno, Regs& regs, std::span<const uint8_t> block) override {
    return base_.CallInterrupt(intno, regs, block);
  }
  bool WriteFarByte(FarPtr at, uint8_t value) override { return base_.WriteFarByte(at, value); }
  uint16_t FindFile(std::string_view path, uint8_t attributes, uint32_t* size) override {
    return base_.FindFile(path, attributes, size);
  }
  uint16_t Open(std::string_view path, uint8_t mode, uint16_t* handle) override {
    return base_.Open(path, mode, handle);
  }
  uint16_t Create(std::string_view path, uint16_t* handle) override {
    return base_.Create(path, handle);
  }
  uint16_t Seek(uint16_t handle, uint32_t offset) override { return base_.Seek(handle, offset); }
  uint16_t Read(uint16_t handle, void* buffer, uint16_t count, uint16_t* done) override {
    return base_.Read(handle, buffer, count, done);
  }
  uint16_t Write(uint16_t handle, const void* buffer, uint16_t count, uint16_t* done) override {
    return base_.Write(handle, buffer, count, done);
  }
  uint16_t Length(uint16_t handle, uint32_t* length_out) override {
    uint32_t real = 0;
    uint16_t code = base_.Length(handle, &real);
    if (code != 0 || !length) {
      *length_out = real;
      return code;
    }
    return length(handle, real, length_out);
  }
  uint16_t Close(uint16_t handle) override { return base_.Close(handle); }
  uint16_t LockRegion(uint16_t handle, uint8_t mode, uint32_t offset, uint32_t length) override {
    uint16_t result = base_.LockRegion(handle, mode, offset, length);
    if (after_lock) after_lock(handle, mode, offset, length, result);
    return result;
  }

 private:
  Dos& base_;
};

}  // namespace torniq
