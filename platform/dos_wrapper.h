// A Dos that forwards every call to another one.  A wrapper that changes a
// few calls (ends from outside, test hooks) derives from it and overrides
// only those.
#pragma once

#include "platform/dos.h"

namespace torniq {

// Holds nothing but a reference to the wrapped Dos; each override hands its arguments over
// untouched and returns the target's result as it comes. Wrappers can therefore be stacked, a call
// passing through each layer to the innermost Dos. Calls the target makes on itself do not come
// back through a derived class's overrides.
class DosWrapper : public Dos {
 public:
  // The target is borrowed, not owned, so it must outlive the wrapper.
  explicit DosWrapper(Dos& target) : target_(target) {}

  DosVersion Version() override { return target_.Version(); }
  DosDate GetDate() override { return target_.GetDate(); }
  void SetDate(DosDate date) override { target_.SetDate(date); }
  DosTime GetTime() override { return target_.GetTime(); }
  std::optional<std::string> GetEnv(std::string_view name) override { return target_.GetEnv(name); }
  FarPtr GetVector(uint8_t vector) override { return target_.GetVector(vector); }
  // regs goes through by reference, so what the target stores is in the caller's registers on
  // return; an override can alter the request before forwarding or the answer after.
  bool CallInterrupt(uint8_t intno, Regs& regs, std::span<const uint8_t> block) override {
    return target_.CallInterrupt(intno, regs, block);
  }
  bool WriteFarByte(FarPtr at, uint8_t value) override { return target_.WriteFarByte(at, value); }
  uint16_t FindFile(std::string_view path, uint8_t attributes, uint32_t* size) override {
    return target_.FindFile(path, attributes, size);
  }
  uint16_t Open(std::string_view path, uint8_t mode, uint16_t* handle) override {
    return target_.Open(path, mode, handle);
  }
  uint16_t Create(std::string_view path, uint16_t* handle) override {
    return target_.Create(path, handle);
  }
  uint16_t Seek(uint16_t handle, uint32_t offset) override { return target_.Seek(handle, offset); }
  uint16_t Read(uint16_t handle, void* buffer, uint16_t count, uint16_t* done) override {
    return target_.Read(handle, buffer, count, done);
  }
  uint16_t Write(uint16_t handle, const void* buffer, uint16_t count, uint16_t* done) override {
    return target_.Write(handle, buffer, count, done);
  }
  uint16_t Length(uint16_t handle, uint32_t* length) override {
    return target_.Length(handle, length);
  }
  uint16_t OpenAppend(std::string_view path, std::string_view like, uint16_t* handle,
                      int* last_byte) override {
    return target_.OpenAppend(path, like, handle, last_byte);
  }
  uint16_t Close(uint16_t handle) override { return target_.Close(handle); }
  uint16_t LockRegion(uint16_t handle, uint8_t mode, uint32_t offset, uint32_t length) override {
    return target_.LockRegion(handle, mode, offset, length);
  }

 protected:
  // An override forwards through this; calling its own method by plain name would dispatch back to
  // itself and recurse.
  Dos& target() { return target_; }

 private:
  Dos& target_;
};

}  // namespace torniq
