// The run-time's text file over the DOS seam, as the door's own text files
// (torniq.cfg, exclude.cfg, the sysop texts) are read and written.
//
// Reading is buffered.  A byte 1Ah ends the file wherever it stands.  Lines
// end at 0Dh; a 0Ah directly after it belongs to the line end, a 0Ah alone
// is an ordinary character.  Every operation after a successful open is
// checked at once: a failure ends the program with the run-time's I/O error
// report (RuntimeError), and an operation on a file that is not open is
// error 103.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/local_console.h"
#include "platform/types.h"

namespace torniq {

class TextFile {
 public:
  static constexpr uint8_t kCtrlZ = 0x1A;

  TextFile(Dos& dos, LocalConsole& console, std::string name)
      : dos_(dos), console_(console), name_(std::move(name)) {}
  ~TextFile();  // closes a file still open, ignoring errors
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Opens the file for reading; returns the DOS error of the open (0 when
  // opened) and reports nothing.
  uint16_t TryOpenRead();
  // Opens for reading, or ends the program with the run-time error report.
  void OpenRead();
  // Opens an existing file for appending: writing starts at its end, or at
  // the first 1Ah among its last 128 bytes, which is overwritten.  Ends the
  // program with the run-time error report when the file cannot be opened.
  void OpenAppend();
  // After OpenAppend: the byte just before the write position, or -1 when
  // the write position is the start of the file.
  int byte_before_append() const { return byte_before_append_; }

  // True at the end of the data or when the next byte is 1Ah.
  bool Eof();
  // True at Eof or when the next byte is 0Dh.
  bool Eoln();
  // The next byte without taking it; 1Ah at Eof.
  uint8_t Peek();
  // Takes the next byte; 1Ah at Eof (and then stays at Eof).
  uint8_t ReadByte();
  // Takes the characters up to the line end (not taking the 0Dh) or Eof,
  // keeping at most `max` of them; the rest of the line stays unread.
  Bytes ReadText(std::size_t max);
  // Skips the rest of the line and its line end (0Dh, and a 0Ah after it).
  void SkipLine();

  // Writes bytes at the write position (append mode).
  void Write(std::string_view bytes);
  // Cuts the file at the write position (a write of zero bytes).
  void Truncate();
  // Closes; a failure is a run-time error.  Harmless when not open.
  void Close();

  bool is_open() const { return open_; }
  const std::string& name() const { return name_; }

 private:
  [[noreturn]] void Fail(uint16_t code, std::string_view what);
  bool Fill();  // refills the buffer; false at the end of the data

  Dos& dos_;
  LocalConsole& console_;
  std::string name_;
  uint16_t handle_ = 0;
  bool open_ = false;
  std::vector<uint8_t> buffer_;
  std::size_t pos_ = 0;
  bool at_end_ = false;
  int byte_before_append_ = -1;
};

}  // namespace torniq
