// The run-time's text file over the DOS seam, as the door's own text files
// (torniq.cfg, exclude.cfg, the sysop texts) are read and written.
//
// Reading is buffered.  A byte 1Ah ends the file wherever it stands.  A line
// ends at 0Dh, at 0Ah, or at both together: a 0Ah directly after a 0Dh
// belongs to that line end, and a 0Ah alone ends a line of its own, so a
// file saved with LF line ends reads as one saved with CR LF.  Every
// operation after a successful open is checked at once: a failure ends the
// program with the run-time's I/O error report (RuntimeError), and an
// operation on a file that is not open is error 103.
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
  static constexpr uint8_t kCr = 0x0D;
  static constexpr uint8_t kLf = 0x0A;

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
  // True at Eof or when the next byte is 0Dh or 0Ah.
  bool Eoln();
  // The next byte without taking it; 1Ah at Eof.
  uint8_t Peek();
  // Takes the next byte; 1Ah at Eof (and then stays at Eof).
  uint8_t ReadByte();
  // Takes the characters up to the line end (not taking it) or Eof, keeping
  // at most `max` of them; the rest of the line stays unread.
  Bytes ReadText(std::size_t max);
  // Skips the rest of the line and its line end (0Dh and a 0Ah after it, or
  // a 0Ah alone).
  void SkipLine();
  // ReadText(max) then SkipLine() in one step: false at Eof (nothing read);
  // otherwise *line holds the line's first `max` characters until the next
  // call on this file.  Whole lines are cut out of the buffer in place, so a
  // long file costs a scan of its bytes and no work per character.
  bool ReadLine(std::size_t max, std::string_view* line);

  // After OpenAppend: writes `bytes` at the write position and cuts the file
  // after them, so that whatever followed an overwritten 1Ah is gone.  When
  // a write fails or is short, or the cut fails, the file is first put back
  // as it was (its old length, and the bytes from the write position to its
  // old end), then the program ends with the run-time error report: the
  // file holds either all of `bytes` or none of them.
  void AppendWhole(std::string_view bytes);
  // Closes; a failure is a run-time error.  Harmless when not open.
  void Close();

  bool is_open() const { return open_; }
  const std::string& name() const { return name_; }

 private:
  [[noreturn]] void Fail(uint16_t code, std::string_view what);
  bool Fill();                                // refills the buffer; false at the end of the data
  uint16_t WriteAll(std::string_view bytes);  // 0, the DOS error, or 101 when short
  void RestoreAppend();

  Dos& dos_;
  LocalConsole& console_;
  std::string name_;
  uint16_t handle_ = 0;
  bool open_ = false;
  std::vector<uint8_t> buffer_;
  std::size_t pos_ = 0;
  bool at_end_ = false;
  Bytes line_;  // a line that ReadLine could not cut out of the buffer
  // Append mode: where writing starts, the file's length at the open, and
  // the bytes that stood from the write position to that length.
  int byte_before_append_ = -1;
  uint32_t append_at_ = 0;
  uint32_t old_length_ = 0;
  Bytes overwritten_;
};

}  // namespace torniq
