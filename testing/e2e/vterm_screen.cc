/*
 * Draws caller output with libvterm and reads the result back as text. Feed turns code page 437
 * bytes into UTF-8 and makes a clear home the cursor; Lines and Text then read the emulator's
 * cells. CallerScreens replays a whole log through one emulator, so colours and cursor state carry
 * over from screen to screen. ScreenPieces cuts the raw bytes instead and tries each piece on a
 * fresh emulator.
 */
#include "testing/e2e/vterm_screen.h"

#include <vterm.h>

#include "base/cp437.h"

namespace torniq::e2e {

namespace {

// Appends one code point as one to four UTF-8 bytes, picked by its size: U+2554 takes the
// three-byte branch and gives E2 95 94.
void PutUtf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | c >> 6));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | c >> 12));
    out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | c >> 18));
    out->push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

struct VtermScreen::Impl {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  int rows = 0, cols = 0;
};

VtermScreen::VtermScreen(int rows, int cols) : impl_(std::make_unique<Impl>()) {
  impl_->rows = rows;
  impl_->cols = cols;
  impl_->vt = vterm_new(rows, cols);
  vterm_set_utf8(impl_->vt, 1);
  impl_->screen = vterm_obtain_screen(impl_->vt);
  vterm_screen_reset(impl_->screen, 1);
}

// Frees the screen too, since libvterm's screen layer belongs to its VTerm.
VtermScreen::~VtermScreen() { vterm_free(impl_->vt); }

void VtermScreen::Feed(std::string_view bytes) {
  static constexpr std::string_view kClear = "\x1b[2J";
  std::string utf8;
  for (char c : bytes) {
    // The count outlives the call, so a clear split between two Feeds is still found. After a
    // mismatch an ESC counts as the first byte of a new match.
    clear_matched_ = c == kClear[clear_matched_] ? clear_matched_ + 1 : (c == '\x1b' ? 1 : 0);
    if (clear_matched_ == kClear.size()) {
      // ESC [ 2 has already been passed on, perhaps by an earlier call, so only the J is due
      // before the added cursor home.
      utf8 += "J\x1b[H";
      clear_matched_ = 0;
      continue;
    }
    auto u = static_cast<uint8_t>(c);
    if (u >= 0x80)
      utf8 += Cp437Glyph(u);
    else
      utf8.push_back(c);
  }
  vterm_input_write(impl_->vt, utf8.data(), utf8.size());
}

std::vector<std::string> VtermScreen::Lines() const {
  std::vector<std::string> lines;
  for (int row = 0; row < impl_->rows; ++row) {
    std::string line;
    for (int col = 0; col < impl_->cols; ++col) {
      VTermScreenCell cell;
      VTermPos pos{row, col};
      if (!vterm_screen_get_cell(impl_->screen, pos, &cell) || cell.chars[0] == 0) {
        // A cell never written becomes a space, so that text to its right keeps its column.
        line.push_back(' ');
        continue;
      }
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
        PutUtf8(cell.chars[i], &line);
      // A character two columns wide is read once; its second column is skipped.
      if (cell.width > 1) col += cell.width - 1;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string VtermScreen::Text() const {
  std::vector<std::string> lines = Lines();
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

std::vector<std::string> CallerScreens(std::string_view log, int rows, int cols) {
  static constexpr std::string_view kClear = "\x1b[2J";
  std::vector<std::string> screens;
  VtermScreen screen(rows, cols);
  std::size_t at = 0;
  for (;;) {
    std::size_t clear = log.find(kClear, at);
    screen.Feed(log.substr(at, clear == std::string_view::npos ? clear : clear - at));
    std::string text = screen.Text();
    if (!text.empty()) screens.push_back(text);
    if (clear == std::string_view::npos) break;
    // The clear goes in only after the old screen was read. Two clears in a row leave an empty
    // screen between them, which is dropped.
    screen.Feed(kClear);
    at = clear + kClear.size();
  }
  return screens;
}

std::vector<std::string> ScreenPieces(std::string_view log) {
  static constexpr std::string_view kClear = "\x1b[2J";
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < log.size()) {
    // The search starts behind the piece's own clear; otherwise it would find that one again and
    // start would never advance.
    std::size_t next = log.find(kClear, start + (log.substr(start, 4) == kClear ? 4 : 0));
    std::string_view piece =
        log.substr(start, next == std::string_view::npos ? next : next - start);
    VtermScreen screen;
    screen.Feed(piece);
    if (!screen.Text().empty()) pieces.emplace_back(piece);
    if (next == std::string_view::npos) break;
    start = next;
  }
  return pieces;
}

}  // namespace torniq::e2e
