// The system log for tests: the lines sent, and a chosen UTC offset.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/system_log.h"

namespace torniq {

class FakeSystemLog : public SystemLog {
 public:
  void Send(std::string_view line) override { lines.emplace_back(line); }
  int UtcOffsetMinutes() override { return offset_minutes; }

  std::vector<std::string> lines;
  int offset_minutes = 60;
};

}  // namespace torniq
