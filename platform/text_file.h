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

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_end_scan.h"
#include "base/types.h"
#include "platform/dos.h"
#include "platform/local_console.h"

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
  // The same, calling `guard` with the DOS handle between the open and the
  // first look at the file's length (a lock that makes the append one step
  // among several writers); the guard's result is not looked at.
  void OpenAppend(const std::function<void(uint16_t handle)>& guard);
  // The DOS handle while open (for the unlock of such a guard).
  uint16_t handle() const { return handle_; }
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
  // call on this file.  A line that lies whole in the buffer is cut out in
  // place; one that runs past it is copied across the refill.
  bool ReadLine(std::size_t max, std::string_view* line);
  // Reads line after line as ReadLine does and hands each to `visit`, a
  // call of bool(std::string_view line), until it returns true (then true,
  // the file positioned after that line) or the file is at its end (false).
  // The lines of each buffer are cut out in one pass; only a line that runs
  // past the buffer goes the byte-wise way.
  template <typename Visit>
  bool ScanLines(std::size_t max, Visit&& visit);
  // ScanLines, but a line that does not begin with `first` followed by
  // `second` or by its line end may be passed over unseen (`visit` must
  // still judge every line it is given).  Each buffer is sifted 64 bytes at
  // a time and only the lines that pass are cut out.
  template <typename Visit>
  bool ScanLinesBeginningWith(std::size_t max, uint8_t first, uint8_t second, Visit&& visit);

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
  // The bytes from one place in the buffer to a later one.
  static std::size_t Span(const uint8_t* from, const uint8_t* to) {
    return static_cast<std::size_t>(to - from);  // to never lies before from
  }

  Dos& dos_;
  LocalConsole& console_;
  std::string name_;
  uint16_t handle_ = 0;
  bool open_ = false;
  // The data read, then kLineEndScanSlack bytes that line scans may read.
  std::vector<uint8_t> buffer_;
  std::size_t filled_ = 0;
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

template <typename Visit>
bool TextFile::ScanLines(std::size_t max, Visit&& visit) {
  // Each round starts at a line's first byte, which is not 1Ah.
  while (!Eof()) {
    const uint8_t* data = buffer_.data();
    const uint8_t* end = data + filled_;
    const uint8_t* p = data + pos_;
    LineEndScanner ends(p, end);
    const uint8_t* stop;
    // The whole lines of the buffer; a 0Dh as its last byte may have its
    // 0Ah in the next one.
    while ((stop = ends.Next()) != end && !(*stop == kCr && stop + 1 == end)) {
      std::string_view line(reinterpret_cast<const char*>(p), std::min(Span(p, stop), max));
      if (*stop == kCtrlZ) {  // the end of the file; a line before it is the last
        pos_ = Span(data, stop);
        return stop != p && visit(line);
      }
      p = stop + 1;
      if (*stop == kCr && *p == kLf) ++p;
      if (visit(line)) {
        pos_ = Span(data, p);
        return true;
      }
    }
    pos_ = Span(data, p);
    // A line that runs past the buffer goes the byte-wise way.
    std::string_view line;
    if (p != end && ReadLine(max, &line) && visit(line)) return true;
  }
  return false;
}

template <typename Visit>
bool TextFile::ScanLinesBeginningWith(std::size_t max, uint8_t first, uint8_t second,
                                      Visit&& visit) {
  if (IsLineEndByte(first)) return ScanLines(max, visit);
  // Each round starts at a line's first byte, which is not 1Ah.
  while (!Eof()) {
    const uint8_t* data = buffer_.data();
    const uint8_t* end = data + filled_;
    const uint8_t* start = data + pos_;
    // The last line of the buffer begins after its last line-end byte but
    // one (a 0Dh as the last byte may have its 0Ah in the next buffer).
    const uint8_t* last_start = end - 1;
    while (last_start > start && !IsLineEndByte(last_start[-1])) --last_start;
    uint64_t end_before = 1;
    for (const uint8_t* block = start; block < end; block += 64) {
      const LineBlock bits = ScanLineBlock(block, end - block, &end_before, first, second);
      uint64_t candidates = bits.candidates;
      if (bits.ctrl_z != 0) candidates &= (uint64_t{1} << std::countr_zero(bits.ctrl_z)) - 1;
      for (; candidates != 0; candidates &= candidates - 1) {
        const uint8_t* from = block + std::countr_zero(candidates);
        const uint8_t* stop = FindLineEnd(from, end);
        if (stop == end || (*stop == kCr && stop + 1 == end)) break;  // the last line
        std::string_view line(reinterpret_cast<const char*>(from), std::min(Span(from, stop), max));
        if (visit(line)) {
          pos_ = Span(data, stop);
          if (*stop != kCtrlZ) pos_ += (*stop == kCr && stop[1] == kLf) ? 2 : 1;
          return true;
        }
      }
      if (bits.ctrl_z != 0) {  // the file ends at its 1Ah
        pos_ = Span(data, block + std::countr_zero(bits.ctrl_z));
        return false;
      }
    }
    pos_ = filled_;
    // A last line that runs past the buffer, or ends in a 0Dh there, goes
    // the byte-wise way.
    if (end[-1] != kLf) {
      pos_ = Span(data, last_start);
      std::string_view line;
      if (ReadLine(max, &line) && visit(line)) return true;
    }
  }
  return false;
}

}  // namespace torniq
