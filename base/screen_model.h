// The local console as data: an 80x25 grid of cells, a cursor and the
// current attribute.  Bytes go in, cells come out; nothing is drawn here.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace torniq {

struct ScreenCell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const ScreenCell&) const = default;
};

class ScreenModel {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  ScreenModel();

  void SetForeground(uint8_t colour);
  void SetBackground(uint8_t colour);
  void SetAttribute(uint8_t attribute) { attr_ = attribute; }
  void Clear();
  // What happened to the screen for one byte, so a mirror can follow.
  enum class Effect { kDrawn, kBell, kMoved, kScrolled };
  Effect WriteChar(uint8_t c);

  uint8_t attribute() const { return attr_; }
  int cursor_x() const { return x_; }  // 0-based column
  int cursor_y() const { return y_; }  // 0-based row
  const ScreenCell& cell(int x, int y) const { return cells_[Index(y)][Index(x)]; }
  int bells() const { return bells_; }
  // The characters of one row (trailing blanks kept), for tests and logs.
  std::string RowText(int y) const;

 private:
  void LineFeed();
  // A column or row, which the model keeps on the screen, as an index.
  static std::size_t Index(int v) { return static_cast<std::size_t>(v); }

  std::array<std::array<ScreenCell, kColumns>, kRows> cells_;
  int x_ = 0, y_ = 0;
  uint8_t attr_ = 0x07;
  int bells_ = 0;
};

}  // namespace torniq
