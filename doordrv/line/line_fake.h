// A Line for tests: records every call, hands out bytes the test queued.
#pragma once

#include <string>
#include <vector>

#include "doordrv/line/line.h"

namespace torniq::doordrv {

// Stands in for a real line so that driver code can run without a port or a wait. A test sets the
// public fields beforehand and reads them afterwards; Open, Close, HangUp and Purge share one log,
// which shows their order.
class FakeLine : public Line {
 public:
  bool Open(const PortRequest& request, std::string* error) override {
    log.push_back("open");
    opened.push_back(request);
    // A non-empty open_error makes Open fail with that text; the request is recorded either way.
    if (!open_error.empty()) *error = open_error;
    return open_error.empty();
  }
  void Close() override { log.push_back("close"); }
  bool Carrier() override { return carrier; }
  void HangUp() override { log.push_back("hangup"); }
  size_t Read(std::string* out, size_t max_bytes, int timeout_ms) override {
    read_timeouts.push_back(timeout_ms);
    // With 5 bytes queued and max_bytes 3, the first 3 go out and 2 stay for the next call.
    size_t n = incoming.size() < max_bytes ? incoming.size() : max_bytes;
    out->append(incoming, 0, n);
    incoming.erase(0, n);
    return n;
  }
  void Write(std::string_view bytes) override { written.append(bytes); }
  void Purge() override {
    log.push_back("purge");
    incoming.clear();
  }
  bool SwitchState() override { return switch_on; }
  void SwitchToggle() override { switch_on = !switch_on; }
  void Idle() override { ++idles; }
  int IdleWaitMs() override { return idle_wait_ms; }

  bool carrier = true;
  bool switch_on = true;
  std::string open_error;
  std::string incoming;
  std::string written;
  std::vector<std::string> log;
  std::vector<PortRequest> opened;
  std::vector<int> read_timeouts;
  int idles = 0;
  int idle_wait_ms = kIdleBound;
};

}  // namespace torniq::doordrv
