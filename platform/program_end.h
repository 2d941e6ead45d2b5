// How a run of the door ends.
//
// Nothing below main() calls exit(): Halt() throws ProgramEnd, which unwinds
// to the code that runs the door (main, or a test).  That code then runs the
// exit-handler chain, in reverse order of installation, on every end.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

namespace torniq {

struct ProgramEnd {
  int code;
};

// Ends the program with `code`.
[[noreturn]] void Halt(int code);

// The program's exit-handler chain.  A handler installed later runs earlier,
// then hands on to the one it replaced.  Each runs once.
class ExitChain {
 public:
  using Handler = std::function<void()>;
  void Install(Handler handler) { handlers_.push_back(std::move(handler)); }
  // Runs every handler, newest first.  A handler that itself ends the
  // program (Halt) stops only itself; the rest of the chain still runs.
  void Run();

 private:
  std::vector<Handler> handlers_;
};

class LocalConsole;

// The run-time's I/O error report: one line "Runtime error N at WHERE" on
// the local console, then the program ends with exit code N.
[[noreturn]] void RuntimeError(LocalConsole& console, int code, std::string_view where);

}  // namespace torniq

namespace torniq {

// The door's common exit path (EndDoor), as the modules below the main
// sequence see it: every Quit, loss of carrier and normal end leaves here.
class DoorEnd {
 public:
  virtual ~DoorEnd() = default;
  [[noreturn]] virtual void EndDoor() = 0;
};

}  // namespace torniq
