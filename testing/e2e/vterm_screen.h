// The caller's terminal for tests and the demo: a real terminal emulator
// (libvterm) fed with what the caller's screen was sent.  Bytes 80h-FFh are
// code page 437 characters, handed to the emulator as their Unicode glyphs,
// as a caller's terminal program that knows the PC character set shows them.
// Like the ANSI terminals of BBS callers (and unlike a VT100), the clear
// screen sequence ESC [ 2 J also moves the cursor to the top left.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace torniq::e2e {

class VtermScreen {
 public:
  explicit VtermScreen(int rows = 25, int cols = 80);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void Feed(std::string_view bytes);
  // The screen's rows as UTF-8, blanks at the right end removed.
  std::vector<std::string> Lines() const;
  // Lines() joined with line feeds, blank rows at the bottom removed.
  std::string Text() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::size_t clear_matched_ = 0;  // bytes of ESC [ 2 J seen so far
};

// The screens a caller saw, one per clear-screen sequence (ESC [ 2 J): the
// screen just before each clear, then the screen at the end.  Screens with
// nothing on them are left out.
std::vector<std::string> CallerScreens(std::string_view log, int rows = 25, int cols = 80);

// The log cut at every clear-screen sequence, the sequence kept at the start
// of the piece it begins; pieces that draw nothing visible are left out.
// Each piece can be rendered on its own (an ANSI renderer draws one screen).
std::vector<std::string> ScreenPieces(std::string_view log);

}  // namespace torniq::e2e
