/*
 * Keeps the door's printed lines as text and gives the checks one way to open and read files.
 * KeptConsole gathers console output until Take hands it over and empties the buffer. Slurp and
 * ReadPart both go through OpenAsDoor, so a path that is not a regular file is refused before a
 * byte is read. On failure they fill *why if the caller gave one, and they close the descriptor
 * themselves.
 */
#include "nodetool/check/check_context.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace torniq::nodetool {

uint16_t KeptConsole::WriteChar(uint8_t c) {
  if (c == 0x0A) return 0;
  // A carriage return makes the separator and a line feed is dropped, so the pair 0D 0A yields one
  // "; " rather than two.
  if (c == 0x0D) {
    text_ += "; ";
  } else {
    text_ += static_cast<char>(c);
  }
  return 0;
}

uint16_t KeptConsole::WriteLineEnd() {
  text_ += "; ";
  return 0;
}

std::string KeptConsole::Take() {
  std::string t = std::move(text_);
  // A moved-from string has no promised content, so it is cleared to let the next capture start
  // empty.
  text_.clear();
  while (t.size() >= 2 && t.compare(t.size() - 2, 2, "; ") == 0) t.resize(t.size() - 2);
  return t;
}

std::string CheckContext::Unix(const std::string& dos_path, uint16_t* code) {
  std::string unix_path;
  uint16_t c = dos.ResolvePath(dos_path, &unix_path);
  if (code != nullptr) *code = c;
  return c == 0 ? unix_path : "";
}

int CheckContext::OpenAsDoor(const std::string& unix_path, std::string* why) {
  int fd = ::open(unix_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *why = std::strerror(errno);
    return -1;
  }
  struct stat st {};
  // The type is tested on the open descriptor, not on the path, so it belongs to the very file
  // that will be read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = S_ISFIFO(st.st_mode)                         ? "a FIFO, not a regular file"
           : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device, not a regular file"
           : S_ISDIR(st.st_mode)                        ? "a directory, not a regular file"
                                                        : "not a regular file";
    ::close(fd);
    return -1;
  }
  return fd;
}

bool CheckContext::Slurp(const std::string& unix_path, std::string* bytes, std::string* why) {
  std::string reason;
  int fd = OpenAsDoor(unix_path, &reason);
  bool ok = fd >= 0;
  bytes->clear();
  char buf[65536];
  for (ssize_t n; ok && (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason = std::strerror(errno);
      ok = false;
      break;
    }
    bytes->append(buf, static_cast<std::size_t>(n));
  }
  if (fd >= 0) ::close(fd);
  if (!ok && why != nullptr) *why = reason;
  return ok;
}

bool CheckContext::ReadPart(const std::string& unix_path, uint64_t offset, std::size_t count,
                            std::string* bytes, uint64_t* length, std::string* why) {
  std::string reason;
  int fd = OpenAsDoor(unix_path, &reason);
  struct stat st {};
  bool ok = fd >= 0 && ::fstat(fd, &st) == 0;
  bytes->assign(count, '\0');
  std::size_t got = 0;
  while (ok && got < count) {
    ssize_t n = ::pread(fd, bytes->data() + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason = std::strerror(errno);
      ok = false;
    }
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Reaching the end of the file early still counts as success: asked for 12 bytes of a 5-byte
  // file, this leaves 5 in *bytes and sets *length to 5. Callers that need the full count must
  // compare sizes.
  bytes->resize(got);
  if (ok) *length = static_cast<uint64_t>(st.st_size);
  if (fd >= 0) ::close(fd);
  if (!ok && why != nullptr) *why = reason;
  return ok;
}

std::string Quoted(const std::string& text) {
  // Built by appending: g++ 12 at -O3 sees a false overlap in "\"" + string.
  std::string out = "\"";
  out += Visible(text, true);
  out += '"';
  return out;
}

}  // namespace torniq::nodetool
