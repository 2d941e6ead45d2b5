#include "platform/text_file.h"

#include <algorithm>

#include "platform/program_end.h"

namespace torniq {

namespace {
constexpr uint16_t kBufferSize = 512;
}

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
  buffer_.clear();
  pos_ = 0;
  at_end_ = false;
  return 0;
}

void TextFile::OpenRead() {
  uint16_t code = TryOpenRead();
  if (code != 0) Fail(code, "open");
}

void TextFile::OpenAppend() {
  if (open_) Close();
  uint16_t code = dos_.Open(name_, open_mode::kReadWrite, &handle_);
  if (code != 0) Fail(code, "open");
  open_ = true;
  at_end_ = true;
  uint32_t length = 0;
  if ((code = dos_.Length(handle_, &length)) != 0) Fail(code, "length");
  uint32_t tail_start = length > 128 ? length - 128 : 0;
  uint8_t tail[129];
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
  if ((code = dos_.Seek(handle_, position)) != 0) Fail(code, "seek");
}

bool TextFile::Fill() {
  if (at_end_) return false;
  if (!open_) Fail(dos_error::kFileNotOpen, "read");
  buffer_.resize(kBufferSize);
  uint16_t got = 0;
  uint16_t code = dos_.Read(handle_, buffer_.data(), kBufferSize, &got);
  if (code != 0) Fail(code, "read");
  buffer_.resize(got);
  pos_ = 0;
  if (got == 0) at_end_ = true;
  return got > 0;
}

uint8_t TextFile::Peek() {
  if (!open_) Fail(dos_error::kFileNotOpen, "read");
  if (pos_ >= buffer_.size() && !Fill()) return kCtrlZ;
  return buffer_[pos_];
}

bool TextFile::Eof() { return Peek() == kCtrlZ; }

bool TextFile::Eoln() {
  uint8_t c = Peek();
  return c == kCtrlZ || c == 0x0D;
}

uint8_t TextFile::ReadByte() {
  uint8_t c = Peek();
  if (c != kCtrlZ) ++pos_;
  return c;
}

Bytes TextFile::ReadText(std::size_t max) {
  Bytes out;
  while (out.size() < max && !Eoln()) out.push_back(static_cast<char>(ReadByte()));
  return out;
}

void TextFile::SkipLine() {
  while (!Eoln()) ReadByte();
  if (Peek() == 0x0D) {
    ReadByte();
    if (Peek() == 0x0A) ReadByte();
  }
}

void TextFile::Write(std::string_view bytes) {
  if (!open_) Fail(dos_error::kFileNotOpen, "write");
  while (!bytes.empty()) {
    uint16_t n = static_cast<uint16_t>(std::min<std::size_t>(bytes.size(), 0xFFFF));
    uint16_t done = 0;
    uint16_t code = dos_.Write(handle_, bytes.data(), n, &done);
    if (code != 0) Fail(code, "write");
    if (done != n) Fail(dos_error::kDiskWriteError, "write");
    bytes.remove_prefix(n);
  }
}

void TextFile::Truncate() {
  if (!open_) Fail(dos_error::kFileNotOpen, "write");
  uint16_t done = 0;
  uint16_t code = dos_.Write(handle_, "", 0, &done);
  if (code != 0) Fail(code, "write");
}

void TextFile::Close() {
  if (!open_) return;
  open_ = false;
  uint16_t code = dos_.Close(handle_);
  if (code != 0) Fail(code, "close");
}

}  // namespace torniq
