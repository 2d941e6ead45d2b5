// A caller on Debian's telnet in an ordinary UTF-8 terminal (tmux, 80x25)
// with `--charset utf8`: the title's blocks and box appear as drawn, and
// each screen starts at the top left, read back with tmux capture-pane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "base/test_kit_test.h"
#include "testing/e2e/outside_run.h"

namespace torniq::e2e {
namespace {

using test_kit::HasSubstr;

namespace fs = std::filesystem;

// A tmux server of the test's own (its own socket), one 80x25 window.
class Tmux {
 public:
  explicit Tmux(const std::string& command) : socket_("torniq-test-" + std::to_string(::getpid())) {
    ok_ = Run("-f /dev/null new-session -d -x 80 -y 25 " + Quote(command)) == 0;
  }
  ~Tmux() { Run("kill-server"); }
  bool ok() const { return ok_; }

  void Keys(const std::string& keys) { Run("send-keys -t 0 " + keys); }

  // The window's 25 rows as text.
  std::vector<std::string> Screen() {
    std::string text;
    if (std::FILE* p = ::popen(("tmux -u -L " + socket_ + " capture-pane -p -t 0").c_str(), "r")) {
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
      ::pclose(p);
    }
    std::vector<std::string> rows;
    std::istringstream in(text);
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    return rows;
  }

  // Waits until the screen shows `text` and not `gone`; the screen then.
  std::vector<std::string> WaitFor(const std::string& text, const std::string& gone = "\x01") {
    std::vector<std::string> rows;
    for (int i = 0; i < 200; ++i) {
      rows = Screen();
      std::string all;
      for (const std::string& r : rows) all += r + "\n";
      if (all.find(text) != std::string::npos && all.find(gone) == std::string::npos) {
        ::usleep(200 * 1000);  // the rest of the screen
        return Screen();
      }
      ::usleep(50 * 1000);
    }
    return rows;
  }

 private:
  int Run(const std::string& args) {
    return std::system(("tmux -u -L " + socket_ + " " + args + " >/dev/null 2>&1").c_str());
  }
  std::string socket_;
  bool ok_ = false;
};

std::string Joined(const std::vector<std::string>& rows) {
  std::string all;
  for (const std::string& r : rows) all += r + "\n";
  return all;
}

TEST(TelnetUtf8EndToEnd, TitleDrawnAndEachScreenAtTheTopLeft) {
  ASSERT_EQ(std::system("command -v telnet >/dev/null && command -v tmux >/dev/null"), 0)
      << "needs Debian's telnet and tmux (apt-get install telnet tmux)";
  const TempDir temp("torniq-tmux");
  const fs::path dir = temp.path();
  ASSERT_TRUE(MakeSampleNode(dir));
  const int port = FreeLoopbackPort();
  BackgroundDoordrv run({"-C", dir.string(), "--telnet", std::to_string(port), "--charset", "utf8",
                         "--door-output", (dir / "sysop.txt").string()},
                        dir / "doordrv.err");
  ASSERT_TRUE(
      BackgroundDoordrv::WaitForText(dir / "doordrv.err", "waiting for a telnet caller", 5000));

  Tmux tmux("telnet 127.0.0.1 " + std::to_string(port));
  ASSERT_TRUE(tmux.ok());
  const auto title = tmux.WaitFor("RETURN]");
  const std::string why = Joined(title) + "\ndoordrv: " + Slurp(dir / "doordrv.err");
  // The banner's half blocks, the shaded frame and the double-line box.
  for (const char* glyph : {"▀", "▄", "█", "▓", "╔", "═", "╗", "║", "╚", "╝"})
    EXPECT_THAT(Joined(title), HasSubstr(glyph)) << glyph << "\n" << why;
  EXPECT_THAT(Joined(title), HasSubstr("version 10C")) << why;

  tmux.Keys("Enter");
  tmux.WaitFor("Welcome to the Sample Node");
  tmux.Keys("Enter");
  tmux.WaitFor("(Q)uit:");
  tmux.Keys("C");
  tmux.WaitFor("Choose (1-3):");
  tmux.Keys("2");
  const auto notice = tmux.WaitFor("(Q)uit:", "Choose (1-3):");
  ASSERT_FALSE(notice.empty());
  EXPECT_EQ(notice[0].rfind("  TORNIQ is about to hang up", 0), 0u) << Joined(notice);
  tmux.Keys("Q");

  EXPECT_EQ(run.Wait(20000), 0) << Slurp(dir / "doordrv.err");
}

}  // namespace
}  // namespace torniq::e2e
