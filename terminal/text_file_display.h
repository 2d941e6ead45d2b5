// The sysop's text files (intro.txt, calldat.txt, validate.txt): shown on
// the local console and sent to the caller byte by byte, with the door's
// colour codes working inside them.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos.h"
#include "terminal/colour_output.h"

namespace torniq {

class TextFileDisplay {
 public:
  TextFileDisplay(ColourOutput& out, Dos& dos) : out_(out), dos_(dos) {}

  // Starts a new line on both screens, then opens the file and shows it to
  // its end or its first 1Ah.  Each byte has its top bit cleared; 0Dh ends a
  // line on both screens, and so does a 0Ah that does not follow a 0Dh (a
  // byte 8Ah stays dropped); a backslash and the next two bytes as they stand
  // (1Ah past the end) go to ShowText as one colour code; other bytes below
  // 20h are dropped.  A file that cannot be opened shows nothing more and
  // reports nothing: LastFileStatus tells.  The carrier is tested before
  // every byte; on loss the door ends.  A read error after the open is the
  // run-time's I/O error report.  The name is used as given; the file layer
  // finds the file without regard to letter case.
  void ShowFile(std::string_view name);

  // The outcome of the last ShowFile's open: 0 when opened, otherwise the
  // DOS error code (2 when the file does not exist).
  int16_t LastFileStatus() const { return last_status_; }

 private:
  ColourOutput& out_;
  Dos& dos_;
  int16_t last_status_ = 0;
};

}  // namespace torniq
