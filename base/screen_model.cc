/*
 * Applies bytes to the cell grid one at a time. WriteChar acts on four control bytes and draws the
 * others in the current attribute; its line feeds and its wraps both go through LineFeed, which
 * scrolls at the bottom row.
 */
#include "base/screen_model.h"

namespace torniq {

ScreenModel::ScreenModel() { Clear(); }

void ScreenModel::SetForeground(uint8_t colour) {
  // Mask 70h also drops bit 7, the blink bit, which SetBackground's 8Fh keeps.
  attr_ = static_cast<uint8_t>((attr_ & 0x70) | (colour & 0x0F));
}

void ScreenModel::SetBackground(uint8_t colour) {
  attr_ = static_cast<uint8_t>((attr_ & 0x8F) | ((colour & 0x07) << 4));
}

void ScreenModel::Clear() {
  for (auto& row : cells_) row.fill(ScreenCell{' ', attr_});
  x_ = 0;
  y_ = 0;
}

void ScreenModel::LineFeed() {
  if (y_ < kRows - 1) {
    ++y_;
    return;
  }
  // Going from the top down, each row is copied before it is overwritten.
  for (std::size_t y = 0; y + 1 < cells_.size(); ++y) cells_[y] = cells_[y + 1];
  cells_[kRows - 1].fill(ScreenCell{' ', attr_});
}

ScreenModel::Effect ScreenModel::WriteChar(uint8_t c) {
  switch (c) {
    case 0x07:
      ++bells_;
      return Effect::kBell;
    case 0x08:
      if (x_ > 0) --x_;
      return Effect::kMoved;
    case 0x0D:
      x_ = 0;
      return Effect::kMoved;
    case 0x0A: {
      // Must be read before LineFeed, which leaves y_ on the bottom row whether it scrolled or
      // only arrived there.
      bool scroll = y_ == kRows - 1;
      LineFeed();
      return scroll ? Effect::kScrolled : Effect::kMoved;
    }
    default:
      break;
  }
  cells_[Index(y_)][Index(x_)] = ScreenCell{c, attr_};
  if (++x_ < kColumns) return Effect::kDrawn;
  x_ = 0;
  bool scroll = y_ == kRows - 1;
  LineFeed();
  return scroll ? Effect::kScrolled : Effect::kDrawn;
}

std::string ScreenModel::RowText(int y) const {
  std::string s;
  for (const auto& cell : cells_[Index(y)]) s.push_back(static_cast<char>(cell.ch));
  return s;
}

}  // namespace torniq
