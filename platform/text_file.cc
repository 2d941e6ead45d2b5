#include "platform/text_file.h"

#include <algorithm>

#include "base/line_end_scan.h"
#include "platform/program_end.h"

namespace torniq {

namespace {
// The largest read the DOS seam takes is 65535 bytes; a multiple of the
// page size below it.
constexpr uint16_t kBufferSize = 60 * 1024;
constexpr uint32_t kCtrlZSearch = 128;  // the tail of a file searched for 1Ah on append
}  // namespace

TextFile::~TextFile() {
  if (open_) dos_.Close(handle_);
}

void TextFile::Fail(uint16_t code, std::string_view what) {
  RuntimeError(console_, code, name_ + " (" + std::string(what) + ")");
}

uint16_t TextFile::TryOpenRead() {
  if (open_) Close();
  uint16_t code = dos_.Open(name_, open_mode::kRead, &handle_);
  if (code != 0) return code;
  open_ = true;
  buffer_.assign(kBufferSize + kLineEndScanSlack, 0);
  filled_ = 0;
  pos_ = 0;
  at_end_ = false;
  return 0;
}

void TextFile::OpenRead() {
  uint16_t code = TryOpenRead();
  if (code != 0) Fail(code, "open");
}

void TextFile::OpenAppend() { OpenAppend({}); }

void TextFile::OpenAppend(const std::function<void(uint16_t handle)>& guard) {
  if (open_) Close();
  uint16_t code = dos_.Open(name_, open_mode::kReadWrite, &handle_);
  if (code != 0) Fail(code, "open");
  open_ = true;
  if (guard) guard(handle_);
  at_end_ = true;
  uint32_t length = 0;
  if ((code = dos_.Length(handle_, &length)) != 0) Fail(code, "length");
  uint32_t tail_start = length > kCtrlZSearch ? length - kCtrlZSearch : 0;
  uint8_t tail[kCtrlZSearch + 1];
  uint16_t got = 0;
  // One byte before the tail as well, for byte_before_append().
  uint32_t read_from = tail_start > 0 ? tail_start - 1 : 0;
  uint16_t want = static_cast<uint16_t>(length - read_from);
  if ((code = dos_.Seek(handle_, read_from)) != 0) Fail(code, "seek");
  if ((code = dos_.Read(handle_, tail, want, &got)) != 0) Fail(code, "read");
  if (got != want) Fail(dos_error::kDiskReadError, "read");
  uint32_t position = length;
  for (uint32_t i = tail_start; i < length; ++i) {
    if (tail[i - read_from] == kCtrlZ) {
      position = i;
      break;
    }
  }
  byte_before_append_ = position > 0 ? tail[position - 1 - read_from] : -1;
  append_at_ = position;
  old_length_ = length;
  overwritten_.assign(reinterpret_cast<const char*>(tail) + (position - read_from),
                      length - position);
  if ((code = dos_.Seek(handle_, position)) != 0) Fail(code, "seek");
}

bool TextFile::Fill() {
  if (at_end_) return false;
  if (!open_) Fail(dos_error::kFileNotOpen, "read");
  uint16_t got = 0;
  uint16_t code = dos_.Read(handle_, buffer_.data(), kBufferSize, &got);
  if (code != 0) Fail(code, "read");
  filled_ = got;
  pos_ = 0;
  if (got == 0) at_end_ = true;
  return got > 0;
}

uint8_t TextFile::Peek() {
  if (!open_) Fail(dos_error::kFileNotOpen, "read");
  if (pos_ >= filled_ && !Fill()) return kCtrlZ;
  return buffer_[pos_];
}

bool TextFile::Eof() { return Peek() == kCtrlZ; }

bool TextFile::Eoln() {
  uint8_t c = Peek();
  return c == kCtrlZ || c == kCr || c == kLf;
}

uint8_t TextFile::ReadByte() {
  uint8_t c = Peek();
  if (c != kCtrlZ) ++pos_;
  return c;
}

Bytes TextFile::ReadText(std::size_t max) {
  Bytes out;
  while (out.size() < max && !Eoln()) {
    // Take what the buffer holds of the line at once.
    const uint8_t* from = buffer_.data() + pos_;
    const uint8_t* stop = FindLineEnd(from, buffer_.data() + filled_);
    std::size_t n = std::min(Span(from, stop), max - out.size());
    out.append(reinterpret_cast<const char*>(from), n);
    pos_ += n;
  }
  return out;
}

void TextFile::SkipLine() {
  while (!Eoln()) {
    const uint8_t* from = buffer_.data() + pos_;
    pos_ += Span(from, FindLineEnd(from, buffer_.data() + filled_));
  }
  uint8_t c = Peek();
  if (c == kCr) {
    ReadByte();
    if (Peek() == kLf) ReadByte();
  } else if (c == kLf) {
    ReadByte();
  }
}

bool TextFile::ReadLine(std::size_t max, std::string_view* line) {
  if (Eof()) return false;
  const uint8_t* from = buffer_.data() + pos_;
  const uint8_t* end = buffer_.data() + filled_;
  const uint8_t* stop = FindLineEnd(from, end);
  // A line that runs past the buffer, or a 0Dh whose 0Ah may stand in the
  // next one, takes the byte-wise way across the refill.
  if (stop == end || (*stop == kCr && stop + 1 == end)) {
    line_ = ReadText(max);
    SkipLine();
    *line = line_;
    return true;
  }
  *line = std::string_view(reinterpret_cast<const char*>(from), std::min(Span(from, stop), max));
  pos_ = Span(buffer_.data(), stop);
  if (*stop == kCr) {
    ++pos_;
    if (stop[1] == kLf) ++pos_;
  } else if (*stop == kLf) {
    ++pos_;
  }  // a 1Ah stays: the file is at its end
  return true;
}

uint16_t TextFile::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    uint16_t n = static_cast<uint16_t>(std::min<std::size_t>(bytes.size(), 0xFFFF));
    uint16_t done = 0;
    uint16_t code = dos_.Write(handle_, bytes.data(), n, &done);
    if (code != 0) return code;
    if (done != n) return dos_error::kDiskWriteError;
    bytes.remove_prefix(n);
  }
  return 0;
}

void TextFile::AppendWhole(std::string_view bytes) {
  if (!open_) Fail(dos_error::kFileNotOpen, "write");
  uint16_t code = WriteAll(bytes);
  uint16_t done = 0;
  // A write of no bytes sets the file's length to the position.
  if (code == 0) code = dos_.Write(handle_, "", 0, &done);
  if (code == 0) return;
  RestoreAppend();
  Fail(code, "write");
}

// Best effort: the error reported is the append's.  The overwritten bytes go
// back into space the file already had, so a full disk does not stop them;
// then the cut at the old length drops anything the append added.
void TextFile::RestoreAppend() {
  if (dos_.Seek(handle_, append_at_) != 0) return;
  if (WriteAll(overwritten_) != 0) return;
  if (dos_.Seek(handle_, old_length_) != 0) return;
  uint16_t done = 0;
  dos_.Write(handle_, "", 0, &done);
}

void TextFile::Close() {
  if (!open_) return;
  open_ = false;
  uint16_t code = dos_.Close(handle_);
  if (code != 0) Fail(code, "close");
}

}  // namespace torniq
