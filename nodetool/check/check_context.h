// What the parts of a node check share: the door's own DOS layer rooted at
// the node directory (so paths resolve exactly as the door resolves them),
// a console that keeps what the door's readers would have printed, the
// report, and what the host files said.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "callback/number_plan.h"
#include "hostdata/host_config_record.h"
#include "nodetool/check/check_report.h"
#include "platform/console.h"
#include "platform/dos_posix.h"
#include "platform/local_console.h"

namespace torniq::nodetool {

// A console that keeps its text, for the lines the door's readers print
// ("Runtime error 106 at torniq.cfg (number)").
class KeptConsole : public Console {
 public:
  uint16_t SetForeground(uint8_t) override { return 0; }
  uint16_t SetBackground(uint8_t) override { return 0; }
  uint16_t SetAttribute(uint8_t) override { return 0; }
  uint16_t ClearWindow() override { return 0; }
  uint16_t WriteChar(uint8_t c) override;
  uint16_t WriteLineEnd() override;
  uint8_t Attribute() const override { return 0x07; }
  // The text written since the last call, line ends as "; ".
  std::string Take();

 private:
  std::string text_;
};

// A file the door or doordrv opens, and how.
struct DoorFileUse {
  DoorFileUse(std::string file, std::string what, bool writing)
      : unix_path(std::move(file)), label(std::move(what)), writes(writing) {}

  std::string unix_path;
  std::string label;
  bool writes = false;
  bool write_only = false;       // opened for writing only (read access not needed)
  bool made_if_missing = false;  // made when missing: its directory must take new files
  bool directory = false;        // a directory files are made in
  Level level = Level::kError;   // of the finding that the user may not use it
  std::string refused;           // what a refusal leads to; "": the door stops
};

struct CheckContext {
  PosixDos& dos;
  LocalConsole& console;
  KeptConsole& kept;
  CheckReport& report;
  std::string dir;  // the node directory as given

  bool host_loaded = false;  // CONFIG.SL2 was found, opened and passed
  HostConfig host;
  std::string config_dir;  // DOS directory of CONFIG.SL2; empty: the node directory
  std::vector<DoorFileUse> files;
  bool add_to_exclude = false;  // torniq.cfg line 10: the door writes exclude.cfg
  bool limits_counted = false;  // limits.cfg sets a count: the door counts in torniq.log
  DialPlan dial_plan =
      DefaultDialPlan();  // the plan the door dials by (dialplan.cfg or the default)

  // The Unix path a DOS path resolves to, or "" (with the DOS error in
  // *code) when it resolves to nothing.
  std::string Unix(const std::string& dos_path, uint16_t* code = nullptr);
  // Opens a file by its Unix path as the door opens it: without waiting
  // (a FIFO with no writer does not block) and regular files only (a FIFO,
  // device or directory is refused, as the door's open refuses it with DOS
  // error 5).  The descriptor, or -1 with the reason in *why.
  static int OpenAsDoor(const std::string& unix_path, std::string* why);
  // Reads a whole file opened so; false when it cannot be read (the reason
  // in *why when given).
  static bool Slurp(const std::string& unix_path, std::string* bytes, std::string* why = nullptr);
  // Reads up to `count` bytes at `offset` of a file opened so, and its
  // length, without reading the rest; false when it cannot be read.
  static bool ReadPart(const std::string& unix_path, uint64_t offset, std::size_t count,
                       std::string* bytes, uint64_t* length, std::string* why = nullptr);
};

// "612-555 0100" as the text between quotes, control bytes as <0D> and so on.
std::string Quoted(const std::string& text);

}  // namespace torniq::nodetool
