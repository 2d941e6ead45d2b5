// The Linux console on a pipe: the text written when the output is a log,
// and the terminal mirror, read back by a small terminal that understands
// only the sequences the console may send.
#include "platform/console_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/test_kit_test.h"

namespace torniq {
namespace {

using test_kit::HasSubstr;
using test_kit::Not;

// --- a console writing into a pipe ----------------------------------------------

class PipeConsole {
 public:
  explicit PipeConsole(bool terminal) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    ::fcntl(read_fd_, F_SETFL, O_NONBLOCK);
    console = std::make_unique<PosixConsole>(write_fd_, terminal);
  }
  ~PipeConsole() {
    console.reset();
    if (read_fd_ >= 0) ::close(read_fd_);
    ::close(write_fd_);
  }
  // Everything written since the last Take.
  std::string Take() {
    Drain();
    std::string out;
    out.swap(taken_);
    return out;
  }
  // Each byte as one WriteChar; the pipe is emptied after each, so long
  // texts never fill it.
  void Write(std::string_view bytes) {
    for (char c : bytes) {
      ASSERT_EQ(console->WriteChar(static_cast<uint8_t>(c)), 0);
      Drain();
    }
  }
  // Ends the console (its destructor writes) and gives what it wrote last.
  std::string Finish() {
    console.reset();
    return Take();
  }
  void CloseReader() {
    ::close(read_fd_);
    read_fd_ = -1;
  }

  std::unique_ptr<PosixConsole> console;

 private:
  void Drain() {
    char buf[4096];
    for (;;) {
      ssize_t n = read_fd_ < 0 ? -1 : ::read(read_fd_, buf, sizeof buf);
      if (n <= 0) break;
      taken_.append(buf, static_cast<std::size_t>(n));
    }
  }
  int read_fd_ = -1;
  int write_fd_ = -1;
  std::string taken_;
};

// --- text mode ------------------------------------------------------------------

TEST(PosixConsoleTextTest, BytesBecomeUtf8Lines) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"escape sequence shown, not obeyed", "AB\x1b[2J\r\n", "AB\u2190[2J\n"},
      {"form feed, NUL, tab, DEL as glyphs", std::string("\x0c\x00\x09\x7f", 4),
       "\u2640 \u25CB\u2302"},
      {"bell writes nothing", "a\ab", "ab"},
      {"bare carriage return keeps writing", "abc\rX", "abcX"},
      {"backspace keeps writing", "ab\bc", "abc"},
      {"line feed alone ends the line", "a\nb", "a\nb"},
      {"box drawing", "\xb0\xc9\xcd\xbb\xdb", "\u2591\u2554\u2550\u2557\u2588"},
      {"a full line wraps, then the line end adds a blank line", std::string(80, 'x') + "\r\ny",
       std::string(80, 'x') + "\n\ny"},
      {"81 characters wrap after the 80th", std::string(81, 'q'), std::string(80, 'q') + "\nq"},
  };
  for (const auto& c : cases) {
    PipeConsole pipe(false);
    pipe.Write(c.in);
    EXPECT_EQ(pipe.Take(), c.out) << c.name;
  }
}

// The door's own messages in the log: each on a line of its own, after a
// prompt as after a full line, and never broken where the screen wraps, so
// a search for a message's words finds them.
TEST(PosixConsoleTextTest, AMessageStandsWholeOnALineOfItsOwn) {
  const std::string long_message =
      "torniq.log cannot be read (DOS error 5): the callback limits are not applied.";
  struct Case {
    const char* name;
    std::string before;
    std::string message;
    std::string out;
  } cases[] = {
      {"at the start of a line", "", "CONNECT 14400", "CONNECT 14400\n"},
      {"after a prompt", "Password: ", long_message, "Password: \n" + long_message + "\n"},
      {"longer than a screen line", "", std::string(100, 'm'), std::string(100, 'm') + "\n"},
      {"after a full screen line", std::string(80, 'x'), "note", std::string(80, 'x') + "\nnote\n"},
  };
  for (const auto& c : cases) {
    PipeConsole pipe(false);
    pipe.Write(c.before);
    ASSERT_EQ(pipe.console->WriteMessage(c.message), 0) << c.name;
    EXPECT_EQ(pipe.Take(), c.out) << c.name;
  }
  // The screen itself wraps the message as any text (two rows here).
  PipeConsole pipe(false);
  ASSERT_EQ(pipe.console->WriteMessage(std::string(100, 'm')), 0);
  EXPECT_EQ(pipe.console->screen().cursor_y(), 2);
}

TEST(PosixConsoleTextTest, EachWriteIsOutWhenItReturns) {
  PipeConsole pipe(false);
  ASSERT_EQ(pipe.console->WriteChar('A'), 0);
  EXPECT_EQ(pipe.Take(), "A");
  ASSERT_EQ(pipe.console->WriteLineEnd(), 0);
  EXPECT_EQ(pipe.Take(), "\n");
}

TEST(PosixConsoleTextTest, ClearEndsThePartialLineAndWritesOneBlankLine) {
  PipeConsole pipe(false);
  ASSERT_EQ(pipe.console->ClearWindow(), 0);  // nothing shown yet: nothing to separate
  EXPECT_EQ(pipe.Take(), "");
  pipe.Write("ab");
  ASSERT_EQ(pipe.console->ClearWindow(), 0);
  EXPECT_EQ(pipe.Take(), "ab\n\n");
  ASSERT_EQ(pipe.console->ClearWindow(), 0);  // a second clear of a blank screen
  EXPECT_EQ(pipe.Take(), "");
  pipe.Write("cd\r\n");
  ASSERT_EQ(pipe.console->ClearWindow(), 0);
  EXPECT_EQ(pipe.Take(), "cd\n\n");
  pipe.Write("\r\n");  // a blank line is something shown
  ASSERT_EQ(pipe.console->ClearWindow(), 0);
  EXPECT_EQ(pipe.Take(), "\n\n");
}

TEST(PosixConsoleTextTest, ColoursWriteNothingButReachTheScreen) {
  PipeConsole pipe(false);
  ASSERT_EQ(pipe.console->SetForeground(14), 0);
  ASSERT_EQ(pipe.console->SetBackground(1), 0);
  pipe.Write("x");
  EXPECT_EQ(pipe.Take(), "x");
  EXPECT_EQ(pipe.console->screen().cell(0, 0).attr, 0x1E);
}

TEST(PosixConsoleTextTest, EndingTheConsoleEndsAPartialLine) {
  PipeConsole pipe(false);
  pipe.Write("last");
  EXPECT_EQ(pipe.Finish(), "last\n");
}

// --- terminal mode --------------------------------------------------------------

// A terminal that knows only what the console is allowed to send: cursor
// position (CSI row;col H), colours (CSI 0;fg;bg m and CSI 0 m), erase
// display (CSI 2J, allowed only at start-up), BEL, and UTF-8 text.  Any other
// byte or sequence, and any character written past the last column, is
// recorded as a fault.
class MiniTerminal {
 public:
  struct Cell {
    std::string glyph = " ";
    int fg = 37, bg = 40;
  };

  void Feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B) {
        i = Sequence(bytes, i);
      } else if (b == 0x07) {
        ++bells;
        ++i;
      } else if (b == '\r' || b == '\n') {
        // Only the closing line end of the console may use these.
        line_ends += static_cast<char>(b);
        ++i;
      } else if (b < 0x20 || b == 0x7F) {
        faults.push_back("raw control byte " + std::to_string(b));
        ++i;
      } else {
        std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        Put(bytes.substr(i, n));
        i += n;
      }
    }
  }

  std::array<std::array<Cell, 80>, 25> cells;
  int x = 0, y = 0;
  int bells = 0;
  int clears = 0;
  std::string line_ends;
  std::vector<std::string> faults;

 private:
  std::size_t Sequence(const std::string& s, std::size_t i) {
    if (i + 1 >= s.size() || s[i + 1] != '[') {
      faults.push_back("ESC not followed by [");
      return i + 1;
    }
    std::size_t j = i + 2;
    std::vector<int> params{0};
    while (j < s.size() && (isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';')) {
      if (s[j] == ';') {
        params.push_back(0);
      } else {
        params.back() = params.back() * 10 + (s[j] - '0');
      }
      ++j;
    }
    if (j >= s.size()) {
      faults.push_back("unfinished sequence");
      return j;
    }
    char final = s[j];
    if (final == 'H') {
      int row = params.size() > 0 && params[0] > 0 ? params[0] : 1;
      int col = params.size() > 1 && params[1] > 0 ? params[1] : 1;
      y = row - 1;
      x = col - 1;
      pending_wrap_ = false;
      if (y >= 25 || x >= 80) faults.push_back("cursor outside the screen");
    } else if (final == 'm') {
      if (params.size() == 1 && params[0] == 0) {
        fg_ = 37;
        bg_ = 40;
      } else if (params.size() == 3 && params[0] == 0) {
        fg_ = params[1];
        bg_ = params[2];
      } else {
        faults.push_back("unexpected colours");
      }
    } else if (final == 'J' && params.size() == 1 && params[0] == 2) {
      ++clears;
      for (auto& row : cells) row.fill(Cell{" ", fg_, bg_});
    } else {
      faults.push_back(std::string("unexpected sequence ending ") + final);
    }
    return j + 1;
  }

  void Put(const std::string& glyph) {
    if (pending_wrap_ || y >= 25 || x >= 80) {
      faults.push_back("character written past the last column: " + glyph);
      return;
    }
    cells[y][x] = Cell{glyph, fg_, bg_};
    if (x == 79) {
      pending_wrap_ = true;
    } else {
      ++x;
    }
  }

  int fg_ = 37, bg_ = 40;
  bool pending_wrap_ = false;
};

// The SGR colours of the PC palette: the hue bits of a PC colour are blue 1,
// green 2, red 4; bright colours use the 90-97 range.
constexpr int kForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
constexpr int kBackground[8] = {40, 44, 42, 46, 41, 45, 43, 47};

// Checks that the terminal shows exactly the console's screen.
void ExpectMirrors(const MiniTerminal& term, const ScreenModel& screen) {
  EXPECT_TRUE(term.faults.empty()) << term.faults.front();
  for (int y = 0; y < 25; ++y) {
    for (int x = 0; x < 80; ++x) {
      const ScreenCell& cell = screen.cell(x, y);
      const MiniTerminal::Cell& shown = term.cells[y][x];
      ASSERT_EQ(shown.glyph, Cp437Glyph(cell.ch)) << x << "," << y;
      ASSERT_EQ(shown.fg, kForeground[cell.attr & 0x0F]) << x << "," << y;
      ASSERT_EQ(shown.bg, kBackground[(cell.attr >> 4) & 7]) << x << "," << y;
    }
  }
  EXPECT_EQ(term.x, screen.cursor_x());
  EXPECT_EQ(term.y, screen.cursor_y());
}

TEST(PosixConsoleTerminalTest, StartsWithABlankScreenInLightGreyOnBlack) {
  PipeConsole pipe(true);
  MiniTerminal term;
  term.Feed(pipe.Take());
  EXPECT_EQ(term.clears, 1);
  ExpectMirrors(term, pipe.console->screen());
}

TEST(PosixConsoleTerminalTest, EscapeFromTheTextIsDrawnAsItsGlyph) {
  PipeConsole pipe(true);
  pipe.Take();
  pipe.Write("\x1b[2J");
  std::string out = pipe.Take();
  EXPECT_THAT(out, Not(HasSubstr("\x1b[2J")));
  // Without the console's own cursor and colour sequences, what is left is
  // the text: the glyph of 1Bh and "[2J".
  MiniTerminal term;
  term.Feed(out);
  EXPECT_TRUE(term.faults.empty());
  EXPECT_EQ(term.clears, 0);
  std::string shown;
  for (int x = 0; x < 4; ++x) shown += term.cells[0][x].glyph;
  EXPECT_EQ(shown, "\u2190[2J");
}

TEST(PosixConsoleTerminalTest, EveryControlByteButTheFourIsAGlyph) {
  PipeConsole pipe(true);
  MiniTerminal term;
  term.Feed(pipe.Take());
  for (int c = 0; c < 0x20; ++c) {
    if (c == 0x07 || c == 0x08 || c == 0x0A || c == 0x0D) continue;
    ASSERT_EQ(pipe.console->WriteChar(static_cast<uint8_t>(c)), 0);
  }
  ASSERT_EQ(pipe.console->WriteChar(0x7F), 0);
  std::string out = pipe.Take();
  term.Feed(out);
  EXPECT_EQ(term.line_ends, "");
  ExpectMirrors(term, pipe.console->screen());
}

TEST(PosixConsoleTerminalTest, BellSendsOneBelAndDrawsNothing) {
  PipeConsole pipe(true);
  pipe.Take();
  pipe.Write("\a");
  EXPECT_EQ(pipe.Take(), "\a");
}

TEST(PosixConsoleTerminalTest, EveryColourPairIsShownInItsAnsiColours) {
  PipeConsole pipe(true);
  MiniTerminal term;
  term.Feed(pipe.Take());
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      ASSERT_EQ(pipe.console->SetForeground(static_cast<uint8_t>(fg)), 0);
      ASSERT_EQ(pipe.console->SetBackground(static_cast<uint8_t>(bg)), 0);
      pipe.Write("#");
    }
  }
  // Blinking is not shown: the colours stay those of the low seven bits.
  ASSERT_EQ(pipe.console->SetAttribute(0x9E), 0);
  pipe.Write("b");
  term.Feed(pipe.Take());
  EXPECT_EQ(term.cells[1][48].fg, 93);
  EXPECT_EQ(term.cells[1][48].bg, 44);
  ExpectMirrors(term, pipe.console->screen());
}

TEST(PosixConsoleTerminalTest, MirrorFollowsCursorMovesWrapScrollAndClear) {
  PipeConsole pipe(true);
  MiniTerminal term;
  term.Feed(pipe.Take());
  PosixConsole& console = *pipe.console;
  console.SetForeground(11);
  pipe.Write("Title line\r\n");
  console.SetForeground(7);
  pipe.Write("abc\b\bX\rY\n");  // backspace, return, bare line feed
  term.Feed(pipe.Take());
  ExpectMirrors(term, console.screen());

  console.SetAttribute(0x1F);
  pipe.Write(std::string(200, '*'));  // wraps twice
  term.Feed(pipe.Take());
  ExpectMirrors(term, console.screen());

  for (int i = 0; i < 30; ++i) {  // scrolls the screen
    console.SetForeground(static_cast<uint8_t>(i % 16));
    pipe.Write("line " + std::to_string(i));
    ASSERT_EQ(console.WriteLineEnd(), 0);
    term.Feed(pipe.Take());
  }
  ExpectMirrors(term, console.screen());

  console.SetForeground(14);
  console.SetBackground(4);
  pipe.Write(std::string(24 * 80, 'w'));
  pipe.Write(std::string(85, 'e'));  // wraps on the bottom line, and scrolls
  term.Feed(pipe.Take());
  ExpectMirrors(term, console.screen());

  console.SetBackground(2);
  ASSERT_EQ(console.ClearWindow(), 0);
  term.Feed(pipe.Take());
  ExpectMirrors(term, console.screen());
  EXPECT_EQ(term.cells[24][79].bg, 42);  // cleared in the current colours
  EXPECT_EQ(term.line_ends, "");
}

TEST(PosixConsoleTerminalTest, EndingTheConsoleRestoresColoursAndLeavesTheScreen) {
  PipeConsole pipe(true);
  pipe.console->SetForeground(12);
  pipe.Write("bye");
  pipe.Take();
  std::string out = pipe.Finish();
  MiniTerminal term;
  term.Feed(out);
  EXPECT_TRUE(term.faults.empty());
  EXPECT_THAT(out, HasSubstr("\x1b[0m"));
  EXPECT_EQ(term.y, 24);  // on the bottom line, then a line end below it
  EXPECT_EQ(term.line_ends, "\r\n");
}

// --- write errors ---------------------------------------------------------------

TEST(PosixConsoleTest, WriteToClosedPipeReportsAnError) {
  for (bool terminal : {false, true}) {
    PipeConsole pipe(terminal);
    pipe.CloseReader();
    EXPECT_NE(pipe.console->WriteChar('x'), 0) << "terminal " << terminal;
    EXPECT_NE(pipe.console->WriteLineEnd(), 0) << "terminal " << terminal;
    EXPECT_NE(pipe.console->ClearWindow(), 0) << "terminal " << terminal;
    // The broken pipe was reported, not left pending as a signal.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "terminal " << terminal;
  }
}

TEST(PosixConsoleTest, BrokenOutputsReportWriteError101) {
  struct Case {
    const char* name;
    std::function<int()> open;
  } cases[] = {
      {"a full disk", [] { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }},
      {"a socket whose peer has gone",
       [] {
         int fds[2];
         EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
         ::close(fds[1]);
         return fds[0];
       }},
      {"no descriptor", [] { return -1; }},
  };
  for (const auto& c : cases) {
    int fd = c.open();
    {
      PosixConsole console(fd, false);
      EXPECT_EQ(console.WriteChar('x'), 101) << c.name;
      EXPECT_EQ(console.WriteLineEnd(), 101) << c.name;
    }
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << c.name;
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace
}  // namespace torniq
