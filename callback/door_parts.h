// The parts of one run of the door, as the stages of the main sequence see
// them.  The Door (door.h) owns every part; a stage holds a DoorParts& and
// reaches the others through it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/types.h"
#include "callback/door_config.h"

namespace torniq {

class Dos;
class LocalConsole;
class ExitChain;
class Multitask;
class SharedAccess;
class HostFiles;
class UserData;
class DoorLink;
class ColourOutput;
class LineInput;
class TextFileDisplay;
class Screens;
class DoorEnd;
class Dialer;

// How a run ended, for the verification log: the outcome word and its
// details (key, value) in the order they are written.  A stage that knows
// why the run ends sets it before it ends the door; an empty word leaves it
// to the door to tell from how the run ended (carrier, signal, exit code).
struct RunOutcome {
  // The write-back failed and what the host's files hold of it could not be
  // learned: the sysop must look (the details say at what).
  static constexpr std::string_view kUnknown = "unknown";
  std::string word;
  std::vector<std::pair<std::string, std::string>> detail;
};

// What the main sequence carries from stage to stage.
struct RunState {
  bool CallbackPlaced = false;      // true from the moment the dialer drops the line
  Bytes DialString;                 // digits only, at most 15
  DoorConfig config;                // torniq.cfg
  uint8_t DialForm = 0;             // the key of the chosen dial form, '1' to '3'
  bool RecordRead = false;          // the caller's record has been read: the run is logged
  std::string_view Step = "start";  // the stage running now, for the log
  int DialTries = 0;                // dial commands sent
  bool Answered = false;            // a carrier came in a dial window
  int UtcOffsetMinutes = 0;         // the offset of the run's local time from UTC (at its start)
  bool LimitsIgnored = false;       // limits.cfg was there but not taken whole
  RunOutcome outcome;
};

struct DoorParts {
  Dos& dos;
  LocalConsole& console;
  ExitChain& exits;
  Multitask& multitask;
  SharedAccess& shared;
  HostFiles& host;
  UserData& user;
  DoorLink& link;
  ColourOutput& out;
  LineInput& input;
  TextFileDisplay& files;
  Screens& screens;
  DoorEnd& end;
  RunState& state;
};

}  // namespace torniq
