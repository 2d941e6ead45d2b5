// A caller that writes down everything the caller's screen was sent, byte
// for byte, and passes every call on to the caller it wraps.  The log is the
// raw stream a caller's terminal received (ANSI sequences and code page 437
// bytes as they came), ready for a terminal emulator or an ANSI renderer.
// It is written as the run goes (before every wait for keys, and at least
// every tenth of a second while the line is busy), so it can be followed.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "doordrv/line/caller.h"

namespace torniq::doordrv {

class CallerLog : public Caller {
 public:
  // Takes ownership of file (opened for writing), closing it at Finish.
  CallerLog(Caller& inner, std::FILE* file) : inner_(inner), file_(file) {}
  ~CallerLog() override { Close(); }

  void Show(std::string_view bytes) override {
    if (file_) {
      std::fwrite(bytes.data(), 1, bytes.size(), file_);
      unflushed_ = true;
    }
    inner_.Show(bytes);
  }
  void Keys(std::string* out, int timeout_ms) override {
    auto now = std::chrono::steady_clock::now();
    if (file_ && (timeout_ms > 0 || now - flushed_ >= kFlushEvery)) {
      std::fflush(file_);
      flushed_ = now;
      unflushed_ = false;
    }
    inner_.Keys(out, timeout_ms);
  }
  // What was shown reaches the file within about kFlushEvery however long
  // the door and the caller stay quiet.
  int64_t WaitMs() override {
    int64_t wait = inner_.WaitMs();
    if (!unflushed_) return wait;
    auto since = std::chrono::steady_clock::now() - flushed_;
    int64_t left = std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(kFlushEvery - since).count());
    return wait < 0 ? left : std::min(wait, left);
  }
  bool HungUp() override { return inner_.HungUp(); }
  void LineDropped() override { inner_.LineDropped(); }
  void Finish() override {
    inner_.Finish();
    Close();
  }

 private:
  void Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
  }
  static constexpr std::chrono::milliseconds kFlushEvery{100};
  Caller& inner_;
  std::FILE* file_;
  std::chrono::steady_clock::time_point flushed_{};
  bool unflushed_ = false;
};

// A CallerLog that also owns the caller it wraps.
class CallerLogOwner : public CallerLog {
 public:
  CallerLogOwner(std::unique_ptr<Caller> inner, std::FILE* file)
      : CallerLog(*inner, file), owned_(std::move(inner)) {}

 private:
  std::unique_ptr<Caller> owned_;
};

}  // namespace torniq::doordrv
