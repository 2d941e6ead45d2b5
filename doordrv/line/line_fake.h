// A Line for tests: records every call, hands out bytes the test queued.
#pragma once

#include <string>
#include <vector>

#include "doordrv/line/line.h"

namespace torniq::doordrv {

class FakeLine : public Line {
 public:
  bool Open(const PortRequest& request, std::string* error) override {
    log_.push_back("open");
    opened_.push_back(request);
    if (!open_error_.empty()) *error = open_error_;
    return open_error_.empty();
  }
  void Close() override { log_.push_back("close"); }
  bool Carrier() override { return carrier_; }
  void HangUp() override { log_.push_back("hangup"); }
  size_t Read(std::string* out, size_t max_bytes, int timeout_ms) override {
    read_timeouts_.push_back(timeout_ms);
    size_t n = incoming_.size() < max_bytes ? incoming_.size() : max_bytes;
    out->append(incoming_, 0, n);
    incoming_.erase(0, n);
    return n;
  }
  void Write(std::string_view bytes) override { written_.append(bytes); }
  void Purge() override {
    log_.push_back("purge");
    incoming_.clear();
  }
  bool SwitchState() override { return switch_; }
  void SwitchToggle() override { switch_ = !switch_; }
  void Idle() override { ++idles_; }

  bool carrier_ = true;
  bool switch_ = true;
  std::string open_error_;
  std::string incoming_;
  std::string written_;
  std::vector<std::string> log_;
  std::vector<PortRequest> opened_;
  std::vector<int> read_timeouts_;
  int idles_ = 0;
};

}  // namespace torniq::doordrv
