// The local console on Linux.  The ScreenModel is the truth; after each
// operation the console writes what brings its mirror in line with it.
//
// Terminal mode: the 80x25 screen sits at the terminal's top left.  A drawn
// byte is written as its glyph at its cell in the cell's colours; a scroll
// or a clear redraws the whole screen from the model.  Every escape
// sequence that reaches the terminal is built here (cursor position and
// colours), plus one BEL for a 07h; no byte of the text itself ever acts on
// the terminal.
//
// Text mode (output to a file or a pipe): glyphs as UTF-8, one "\n" per
// line feed and one where a line wraps at column 80.  A bare 0Dh and 08h
// only move the model's cursor (the text keeps running on), a bell writes
// nothing, and a clear ends any partial line and writes one blank line
// (none when nothing was written since the previous clear).
#include "platform/console_posix.h"

#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "base/types.h"

namespace torniq {

namespace {

void AppendNumber(int n, std::string& out) {
  if (n >= 10) AppendNumber(n / 10, out);
  out.push_back(static_cast<char>('0' + n % 10));
}

// PC colour bits are blue 1, green 2, red 4; ANSI's are red 1, green 2,
// blue 4.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

PosixConsole::PosixConsole(int fd, bool terminal) : fd_(fd), terminal_(terminal) {
  // Only a pipe or a socket whose reader went away raises SIGPIPE; a file or
  // a terminal reports its errors without it, and needs no guard.
  struct stat st {};
  bool may_raise = ::fstat(fd_, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
  struct sigaction current {};
  bool ignored = ::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
  guard_sigpipe_ = may_raise && !ignored;
  out_.reserve(8192);
  if (terminal_) {
    out_ = "\x1b[0m\x1b[H\x1b[2J";
    Redraw();
    MoveCursor(0, 0);
    Flush();  // a failure here shows again at the first write
  }
}

PosixConsole::~PosixConsole() {
  // Appended to the emptied buffer, not assigned: an assignment from a
  // literal here makes g++ 12 at -O3 see a memcpy that may overlap itself
  // (-Wrestrict), which it cannot.
  out_.clear();
  if (terminal_) {
    // Default colours again, and the cursor on the line below the screen.
    out_.append("\x1b[0m");
    term_x_ = term_y_ = -1;
    MoveCursor(0, ScreenModel::kRows - 1);
    out_.append("\r\n");
  } else if (text_column_ > 0) {
    out_.push_back('\n');
  }
  Flush();
}

uint16_t PosixConsole::SetForeground(uint8_t colour) {
  screen_.SetForeground(colour);
  return 0;
}

uint16_t PosixConsole::SetBackground(uint8_t colour) {
  screen_.SetBackground(colour);
  return 0;
}

uint16_t PosixConsole::SetAttribute(uint8_t attribute) {
  screen_.SetAttribute(attribute);
  return 0;
}

uint16_t PosixConsole::ClearWindow() {
  screen_.Clear();
  if (terminal_) {
    Redraw();
    MoveCursor(0, 0);
  } else {
    // One blank line between screens; a clear of a screen that is still
    // blank in the log adds nothing.
    if (text_column_ > 0) out_.push_back('\n');
    if (text_since_clear_) out_.push_back('\n');
    text_column_ = 0;
    text_since_clear_ = false;
  }
  return Flush();
}

uint16_t PosixConsole::WriteChar(uint8_t c) {
  Apply(c);
  if (terminal_) MoveCursor(screen_.cursor_x(), screen_.cursor_y());
  return Flush();
}

uint16_t PosixConsole::WriteLineEnd() {
  Apply(0x0D);
  Apply(0x0A);
  if (terminal_) MoveCursor(screen_.cursor_x(), screen_.cursor_y());
  return Flush();
}

uint16_t PosixConsole::WriteMessage(std::string_view text) {
  if (terminal_) return Console::WriteMessage(text);
  if (text_column_ > 0) {  // after a prompt: the message starts a line
    out_.push_back('\n');
    text_column_ = 0;
  }
  in_message_ = true;
  for (char c : text) Apply(static_cast<uint8_t>(c));
  in_message_ = false;
  Apply(0x0D);
  Apply(0x0A);
  return Flush();
}

void PosixConsole::Apply(uint8_t c) {
  int x = screen_.cursor_x();
  int y = screen_.cursor_y();
  ScreenModel::Effect effect = screen_.WriteChar(c);
  if (terminal_) {
    switch (effect) {
      case ScreenModel::Effect::kBell:
        out_.push_back('\a');
        break;
      case ScreenModel::Effect::kMoved:
        break;  // the cursor follows at the end of the operation
      case ScreenModel::Effect::kDrawn:
        DrawCell(x, y);
        break;
      case ScreenModel::Effect::kScrolled:
        Redraw();
        break;
    }
    return;
  }
  switch (c) {
    case 0x07:
    case 0x08:
    case 0x0D:
      return;
    case 0x0A:
      out_.push_back('\n');
      text_column_ = 0;
      text_since_clear_ = true;
      return;
    default:
      AppendCp437Glyph(c, out_);
      ++text_column_;
      text_since_clear_ = true;
      if (screen_.cursor_x() == 0 && !in_message_) {  // the line wrapped at the right edge
        out_.push_back('\n');
        text_column_ = 0;
      }
  }
}

void PosixConsole::UseAttribute(uint8_t attribute) {
  if (attribute == term_attr_) return;
  int fg = attribute & 0x0F;
  int bg = (attribute >> 4) & 0x07;  // the blink bit is not shown
  out_ += "\x1b[0;";
  AppendNumber((fg < 8 ? 30 : 90) + kPcToAnsi[fg & 7], out_);
  out_.push_back(';');
  AppendNumber(40 + kPcToAnsi[bg], out_);
  out_.push_back('m');
  term_attr_ = attribute;
}

void PosixConsole::MoveCursor(int x, int y) {
  if (x == term_x_ && y == term_y_) return;
  out_ += "\x1b[";
  AppendNumber(y + 1, out_);
  out_.push_back(';');
  AppendNumber(x + 1, out_);
  out_.push_back('H');
  term_x_ = x;
  term_y_ = y;
}

void PosixConsole::DrawCell(int x, int y) {
  const ScreenCell& cell = screen_.cell(x, y);
  MoveCursor(x, y);
  UseAttribute(cell.attr);
  AppendCp437Glyph(cell.ch, out_);
  if (x + 1 < ScreenModel::kColumns) {
    term_x_ = x + 1;
  } else {
    // After the last column terminals differ (a pending wrap); the next
    // write positions the cursor explicitly.
    term_x_ = term_y_ = -1;
  }
}

void PosixConsole::Redraw() {
  for (int y = 0; y < ScreenModel::kRows; ++y) {
    for (int x = 0; x < ScreenModel::kColumns; ++x) DrawCell(x, y);
  }
}

uint16_t PosixConsole::Flush() {
  uint16_t code = out_.empty() ? 0 : Emit(out_);
  out_.clear();
  return code;
}

uint16_t PosixConsole::Emit(const std::string& bytes) {
  // A reader that went away must give an error the door reports, not a
  // signal that ends it: SIGPIPE is held back for the write, and one that
  // the write raised is taken off again.
  sigset_t pipe_signal;
  sigset_t old_mask;
  bool was_pending = false;
  if (guard_sigpipe_) {
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
    // With SIGPIPE unblocked until now, none can be pending; only a caller
    // that held it blocked may have one waiting, which must stay.
    sigset_t pending;
    if (sigismember(&old_mask, SIGPIPE) == 1 && sigpending(&pending) == 0) {
      was_pending = sigismember(&pending, SIGPIPE) == 1;
    }
  }
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  uint16_t code = 0;
  int error = 0;
  while (left > 0) {
    ssize_t n = ::write(fd_, at, left);
    if (n > 0) {
      at += n;
      left -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd_, POLLOUT, 0};
      if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    error = n < 0 ? errno : EIO;
    code = dos_error::kDiskWriteError;
    break;
  }
  if (guard_sigpipe_) {
    if (error == EPIPE && !was_pending) {
      const timespec no_wait{0, 0};
      while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  }
  return code;
}

}  // namespace torniq
