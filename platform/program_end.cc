#include "platform/program_end.h"

#include <cstdio>
#include <string>

#include "platform/local_console.h"

namespace torniq {

void Halt(int code) { throw ProgramEnd{code}; }

void ExitChain::Run() {
  while (!handlers_.empty()) {
    Handler handler = std::move(handlers_.back());
    handlers_.pop_back();
    try {
      handler();
    } catch (const ProgramEnd&) {
      // A handler that ends the program ends only itself.
    }
  }
}

void RuntimeError(LocalConsole& console, int code, std::string_view where) {
  std::string line = "Runtime error " + std::to_string(code) + " at " + std::string(where);
  try {
    console.Line(line);
  } catch (const ProgramEnd&) {
    // The console itself failed; the report still reaches the sysop's log.
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  Halt(code);
}

}  // namespace torniq
