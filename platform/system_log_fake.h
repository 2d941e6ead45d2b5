// The system log for tests: the lines sent with their severities, and a
// chosen UTC offset.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/system_log.h"

namespace torniq {

class FakeSystemLog : public SystemLog {
 public:
  void Send(std::string_view line, LogSeverity severity) override {
    lines.emplace_back(line);
    severities.push_back(severity);
  }
  int UtcOffsetMinutes() override { return offset_minutes; }

  std::vector<std::string> lines;
  std::vector<LogSeverity> severities;  // of each line
  int offset_minutes = 60;
};

}  // namespace torniq
