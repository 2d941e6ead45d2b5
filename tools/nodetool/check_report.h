// The findings of a node check, one plain line each, in the order found.
#pragma once

#include <string>
#include <vector>

namespace torniq::nodetool {

enum class Level { kOk, kNote, kWarning, kError };

struct Finding {
  Level level_ = Level::kOk;
  std::string text_;
};

class CheckReport {
 public:
  // A fact that is as the door needs it.
  void Ok(std::string text) { Add(Level::kOk, std::move(text)); }
  // Worth knowing; nothing is wrong.
  void Note(std::string text) { Add(Level::kNote, std::move(text)); }
  // The door runs, but not as the sysop may expect (a text wraps, a code
  // vanishes).
  void Warning(std::string text) { Add(Level::kWarning, std::move(text)); }
  // Something that stops the door or makes it do the wrong thing.
  void Error(std::string text) { Add(Level::kError, std::move(text)); }

  const std::vector<Finding>& findings() const { return findings_; }
  int Count(Level level) const;
  // Every finding as "ok      text" and so on, then a summary line.
  std::string Format() const;

 private:
  void Add(Level level, std::string text) { findings_.push_back({level, std::move(text)}); }
  std::vector<Finding> findings_;
};

}  // namespace torniq::nodetool
