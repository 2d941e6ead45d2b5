// vtrender: shows what a caller saw, from doordrv's caller log, as a real
// terminal (libvterm, 80x25) drew it.
//   vtrender LOG          the screen at the end
//   vtrender --all LOG    every screen the caller saw (one per clear-screen)
//   vtrender --split PREFIX LOG   writes those screens' bytes to PREFIX-01.ans,
//                         PREFIX-02.ans ... for an ANSI renderer, one a screen
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "testing/e2e/vterm_screen.h"

int main(int argc, char** argv) {
  bool all = argc == 3 && std::string(argv[1]) == "--all";
  bool split = argc == 4 && std::string(argv[1]) == "--split";
  if (argc != 2 && !all && !split) {
    std::cerr << "usage: vtrender [--all | --split PREFIX] CALLER_LOG\n";
    return 2;
  }
  std::ifstream in(argv[argc - 1], std::ios::binary);
  if (!in) {
    std::cerr << "vtrender: cannot read " << argv[argc - 1] << "\n";
    return 1;
  }
  std::stringstream s;
  s << in.rdbuf();
  std::string log = s.str();
  const std::string rule(80, '-');
  if (split) {
    int n = 0;
    for (const std::string& piece : torniq::e2e::ScreenPieces(log)) {
      char name[16];
      std::snprintf(name, sizeof name, "-%02d.ans", ++n);
      std::ofstream out(std::string(argv[2]) + name, std::ios::binary);
      out << piece;
      if (!out) {
        std::cerr << "vtrender: cannot write " << argv[2] << name << "\n";
        return 1;
      }
    }
    std::cout << n << "\n";
  } else if (all) {
    int n = 0;
    for (const std::string& screen : torniq::e2e::CallerScreens(log))
      std::cout << "-- caller's screen " << ++n << " " << rule.substr(22) << "\n" << screen;
    std::cout << rule << "\n";
  } else {
    torniq::e2e::VtermScreen screen;
    screen.Feed(log);
    std::cout << rule << "\n" << screen.Text() << rule << "\n";
  }
  return 0;
}
