// A Dos that forwards every call to another one, with hooks a test sets to
// act between the door's calls: after each lock call (to let another node
// release its lock after a chosen number of the door's attempts), or in
// place of a length query (to show a handle a stale length).
#pragma once

#include <functional>

#include "platform/dos_wrapper.h"

namespace torniq {

class DosHook : public DosWrapper {
 public:
  explicit DosHook(Dos& base) : DosWrapper(base) {}

  // Called after every LockRegion with its arguments and result.
  std::function<void(uint16_t handle, uint8_t mode, uint32_t offset, uint32_t length,
                     uint16_t result)>
      after_lock;
  // When set, answers Length in place of the base; `base_length` is what
  // the base said.
  std::function<uint16_t(uint16_t handle, uint32_t base_length, uint32_t* length)> length;

  uint16_t Length(uint16_t handle, uint32_t* length_out) override {
    uint32_t real = 0;
    uint16_t code = DosWrapper::Length(handle, &real);
    if (code != 0 || !length) {
      *length_out = real;
      return code;
    }
    return length(handle, real, length_out);
  }
  uint16_t LockRegion(uint16_t handle, uint8_t mode, uint32_t offset, uint32_t length) override {
    uint16_t result = DosWrapper::LockRegion(handle, mode, offset, length);
    if (after_lock) after_lock(handle, mode, offset, length, result);
    return result;
  }
};

}  // namespace torniq
