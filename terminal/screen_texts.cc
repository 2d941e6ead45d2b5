#include "terminal/screen_texts.h"

namespace torniq {
namespace screen_text {

namespace {

constexpr char kShade = '\xB2';
constexpr char kDoubleTopLeft = '\xC9';
constexpr char kDoubleTopRight = '\xBB';
constexpr char kDoubleBottomLeft = '\xC8';
constexpr char kDoubleBottomRight = '\xBC';
constexpr char kDoubleHorizontal = '\xCD';
constexpr char kDoubleVertical = '\xBA';
constexpr char kFullBlock = '\xDB';
constexpr char kLowerHalf = '\xDC';
constexpr char kUpperHalf = '\xDF';

constexpr std::size_t kTitleWidth = 77;  // the shaded field
constexpr std::size_t kBoxInner = 71;    // inside the double-line box

// Line 6 of the header up to the credit, in each layout.
constexpr std::string_view kLayoutALine6Start = "!|FB5190E|FC11L0E|c01|Y00000100|@5Y1S    ";
constexpr std::string_view kLayoutBLine6Start =
    "!|F901I0E|FA91J0E|FB5190E|FC11L0E|c01|Y00000100|@5Y1S    ";
// Layout A closes line 6 with a one-cell text window before the ending.
constexpr std::string_view kOneCellWindow = "|w0000000000";

// The banner as a picture of 12 pixel rows: each text row holds two of them,
// a cell showing its upper pixel, its lower pixel, both or neither.  Letters
// are 10 pixels high (pixel rows 1-10), strokes two pixels wide.
constexpr std::array<std::string_view, 12> kBannerPixels = {
    "                                                                       ",
    "  ##########   ########   #########   ###     ##  ######   ########    ",
    "  ##########  ##########  ##########  ####    ##  ######  ##########   ",
    "      ##      ##      ##  ##      ##  #####   ##    ##    ##      ##   ",
    "      ##      ##      ##  ##      ##  ## ###  ##    ##    ##      ##   ",
    "      ##      ##      ##  ##########  ##  ### ##    ##    ##      ##   ",
    "      ##      ##      ##  #########   ##   #####    ##    ##      ##   ",
    "      ##      ##      ##  ##   ##     ##    ####    ##    ##   ## ##   ",
    "      ##      ##      ##  ##    ##    ##     ###    ##    ##    ####   ",
    "      ##      ##########  ##     ##   ##      ##  ######  #########    ",
    "      ##       ########   ##      ##  ##      ##  ######   ######  ##  ",
    "                                                                       ",
};

Bytes Repeat(char c, std::size_t n) { return Bytes(n, c); }

// A row of the box between its two vertical sides: `inner` in `colour`,
// then the shadow column.
Bytes BoxRow(std::string_view colour, std::string_view inner) {
  Bytes row = "\\cr" + Repeat(kShade, 2) + "\\rd" + kDoubleVertical;
  row += colour;
  row += inner;
  row += "\\rd";
  row += kDoubleVertical;
  row += "\\dg";
  row += kShade;
  row += "\\gy";
  row += kShade;
  return row;
}

// `text` centred in the box's inner width; an odd remainder puts the extra
// blank on the right.
Bytes Centred(std::string_view text) {
  std::size_t left = (kBoxInner - text.size()) / 2;
  std::size_t right = kBoxInner - text.size() - left;
  return Repeat(' ', left) + Bytes(text) + Repeat(' ', right);
}

}  // namespace

Bytes LayoutALine6(std::string_view ending) {
  return Bytes(kLayoutALine6Start) + Bytes(kCredit) + Bytes(kOneCellWindow) + Bytes(ending);
}

Bytes LayoutBLine6(std::string_view ending) {
  return Bytes(kLayoutBLine6Start) + Bytes(kCredit) + Bytes(ending);
}

std::array<Bytes, 6> BannerRows() {
  std::array<Bytes, 6> rows;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string_view upper = kBannerPixels[2 * r];
    std::string_view lower = kBannerPixels[2 * r + 1];
    for (std::size_t x = 0; x < kBoxInner; ++x) {
      bool up = upper[x] == '#';
      bool down = lower[x] == '#';
      rows[r] += up && down ? kFullBlock : up ? kUpperHalf : down ? kLowerHalf : ' ';
    }
  }
  return rows;
}

std::array<Bytes, 14> TextTitleRows() {
  std::array<Bytes, 14> rows;
  const Bytes shadow_end = Bytes("\\dg") + kShade + "\\gy" + kShade;
  rows[0] = "\\gy" + Repeat(kShade, kTitleWidth);
  rows[1] = "\\cr" + Repeat(kShade, 2) + "\\rd" + kDoubleTopLeft +
            Repeat(kDoubleHorizontal, kBoxInner) + kDoubleTopRight + "\\gy" + Repeat(kShade, 2);
  const std::array<Bytes, 6> banner = BannerRows();
  for (std::size_t i = 0; i < banner.size(); ++i) rows[2 + i] = BoxRow("\\ye", banner[i]);
  // The blank row keeps the box's red for its right side as well.
  rows[8] = "\\cr" + Repeat(kShade, 2) + "\\rd" + kDoubleVertical + Repeat(' ', kBoxInner) +
            kDoubleVertical + shadow_end;
  rows[9] = BoxRow("\\ye", Centred(kVersionWords));
  rows[10] = BoxRow("\\lc", Centred(kCredit));
  rows[11] = "\\cr" + Repeat(kShade, 2) + "\\rd" + kDoubleBottomLeft +
             Repeat(kDoubleHorizontal, kBoxInner) + kDoubleBottomRight + shadow_end;
  rows[12] = "\\cr" + Repeat(kShade, 4) + "\\dg" + Repeat(kShade, 72) + "\\gy" + kShade;
  rows[13] = "\\cr" + Repeat(kShade, kTitleWidth) + "\\cr\\cr\\cr";
  return rows;
}

}  // namespace screen_text
}  // namespace torniq
