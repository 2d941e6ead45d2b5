// The parts of one run of the door, as the stages of the main sequence see
// them.  The Door (door.h) owns every part; a stage holds a DoorParts& and
// reaches the others through it.
#pragma once

#include "callback/door_config.h"
#include "platform/types.h"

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

// What the main sequence carries from stage to stage.
struct RunState {
  bool CallbackPlaced = false;  // true from the moment the dialer drops the line
  Bytes DialString;             // digits only, at most 15
  DoorConfig config;            // torniq.cfg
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
