// The findings of a node check, one plain line each, in the order found.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torniq::nodetool {

// `text` with every byte a sysop cannot see as <XX>: control bytes, DEL,
// bytes that are no UTF-8, and the invisible UTF-8 marks (the byte-order
// mark EF BB BF, the zero-width spaces and joiners).  With `all_high`, every
// byte of 80h and above too (the bytes of a DOS file, which are no UTF-8).
std::string Visible(std::string_view text, bool all_high);

enum class Level { kOk, kNote, kWarning, kError };

struct Finding {
  Level level = Level::kOk;
  std::string text;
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
  // Every finding goes out with its invisible bytes shown (a path or a
  // file's bytes can hold them).
  void Add(Level level, std::string text) { findings_.push_back({level, Visible(text, false)}); }
  std::vector<Finding> findings_;
};

}  // namespace torniq::nodetool
