/*
 * Walks a log and its numbered rotated files from newest to oldest and hands their nonempty lines
 * to a visitor one at a time. ReadRunLogFiles opens each name and picks a reader: plain files are
 * read in chunks from the end, gzipped ones unpacked from the start. Both readers join the pieces
 * of a line that crosses a buffer edge in a LineGather, and compare offsets to tell a line in
 * progress from the gap between lines. A failure ends one file only; a visitor's false ends the
 * whole walk.
 */
#include "callback/run_log_files.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace torniq {

namespace {

constexpr std::size_t kChunk = 65536;

bool EndsLine(char c) { return c == '\n' || c == '\0'; }

// Where the run of line ends just before `end` begins: eight NULs at a time
// through a hole, so that a sparse file of gigabytes goes by quickly.
std::size_t RunOfEndsBefore(const char* bytes, std::size_t end) {
  while (end > 0) {
    // Starts nonzero so that with fewer than eight bytes left the test below fails and the bytes
    // go one by one.
    uint64_t word = 1;
    if (end >= sizeof word) std::memcpy(&word, bytes + end - sizeof word, sizeof word);
    if (word == 0) {
      end -= sizeof word;
    } else if (EndsLine(bytes[end - 1])) {
      --end;
    } else {
      break;
    }
  }
  return end;
}

// Where the run of line ends from `at` ends, up to `end`.
std::size_t RunOfEndsFrom(const char* bytes, std::size_t at, std::size_t end) {
  while (at < end) {
    uint64_t word = 1;
    if (end - at >= sizeof word) std::memcpy(&word, bytes + at, sizeof word);
    if (word == 0) {
      at += sizeof word;
    } else if (EndsLine(bytes[at])) {
      ++at;
    } else {
      break;
    }
  }
  return at;
}

// Reads exactly `count` bytes at `offset`.
bool ReadFully(LogSource& source, uint64_t offset, char* buffer, std::size_t count,
               std::string* problem) {
  std::size_t got = 0;
  while (got < count) {
    std::size_t done = 0;
    if (!source.ReadAt(offset + got, buffer + got, count - got, &done)) {
      *problem = "a read failed at byte " + std::to_string(offset + got);
      return false;
    }
    // A successful read of nothing means the end of the file, short of the length the caller
    // counted on; without this return the loop would not end.
    if (done == 0) {
      *problem = "it shrank while it was read";
      return false;
    }
    got += done;
  }
  return true;
}

// One line gathered piece by piece, held only while it stays within the
// bound; past it only its being too long is kept.
class LineGather {
 public:
  void Prepend(const char* bytes, std::size_t count) {
    if (Grow(count)) text_.insert(0, bytes, count);
  }
  void Append(const char* bytes, std::size_t count) {
    if (Grow(count)) text_.append(bytes, count);
  }
  // Hands the line [start, start + length) to `visit`, unless it is empty,
  // and starts the next one.  false when the visitor stops.
  bool Emit(const LogFileInfo& file, uint64_t start, uint64_t length, const LogLineVisitor& visit) {
    LogLine line;
    line.file = &file;
    line.offset = start;
    // The length counts a CR before the LF, so 8192 bytes and a CR make 8193 and are too long,
    // though the text alone would fit.
    line.too_long = too_long_ || length > kRunLogLineMax;
    std::string_view text = text_;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (!line.too_long) line.text = text;
    const bool empty = !line.too_long && text.empty();
    const bool go = empty || visit(line);
    // The visitor's text is a view of `text_`, so this must come after the visit, and a visitor
    // that keeps the text has to copy it.
    text_.clear();
    too_long_ = false;
    return go;
  }

 private:
  bool Grow(std::size_t count) {
    // Later pieces are refused until Emit resets the flag; otherwise the rest of a long line would
    // be gathered as if it were the whole.
    if (too_long_) return false;
    if (text_.size() + count > kRunLogLineMax) {
      too_long_ = true;
      text_.clear();
      return false;
    }
    return true;
  }

  std::string text_;
  bool too_long_ = false;
};

class DosLogSource : public LogSource {
 public:
  DosLogSource(Dos& dos, uint16_t handle) : dos_(dos), handle_(handle) {}
  ~DosLogSource() override { dos_.Close(handle_); }

  bool Size(uint64_t* size) override {
    uint32_t length = 0;
    if (dos_.Length(handle_, &length) != 0) return false;
    *size = length;
    return true;
  }

  bool ReadAt(uint64_t offset, char* buffer, std::size_t count, std::size_t* done) override {
    *done = 0;
    // The cast below would otherwise wrap: offset 4294967296 would read from byte 0.
    if (offset > std::numeric_limits<uint32_t>::max()) return false;
    if (dos_.Seek(handle_, static_cast<uint32_t>(offset)) != 0) return false;
    while (*done < count) {
      // The count has to fit 16 bits, where 65536 would become 0, so a full chunk takes two reads
      // of 32768.
      const auto ask = static_cast<uint16_t>(std::min<std::size_t>(count - *done, 32768));
      uint16_t got = 0;
      if (dos_.Read(handle_, buffer + *done, ask, &got) != 0) return false;
      *done += got;
      if (got < ask) break;
    }
    return true;
  }

 private:
  Dos& dos_;
  uint16_t handle_;
};

}  // namespace

// The length is taken once, so lines appended during the reading are not seen. For "a=1\nb=2\n" it
// is 8: the run of ends moves line_end to 7, the scan back stops at 4, and b=2 goes out with
// offset 4 and length 3. Then line_end becomes 3, and a=1 is left for the Emit after the loop.
FileEnd ReadLinesBackwards(LogSource& source, const LogFileInfo& file, const LogLineVisitor& visit,
                           std::string* problem) {
  uint64_t size = 0;
  if (!source.Size(&size)) {
    *problem = "its length cannot be told";
    return FileEnd::kFailed;
  }
  std::vector<char> chunk(kChunk);
  LineGather line;
  uint64_t line_end = size;  // one past the last byte of the line being gathered
  uint64_t at = size;        // the chunk's first byte
  while (at > 0) {
    const auto count = static_cast<std::size_t>(std::min<uint64_t>(kChunk, at));
    at -= count;
    if (!ReadFully(source, at, chunk.data(), count, problem)) return FileEnd::kFailed;
    std::size_t i = count;
    for (;;) {
      // True only between lines. If a line in progress began exactly at the first byte of the
      // chunk read before this one, line_end lies further on, so the line end found here is not
      // skipped but closes that line.
      if (line_end == at + i) {
        // Nothing gathered yet: a run of line ends (empty lines, or a hole
        // of NULs) ends only empty lines.
        i = RunOfEndsBefore(chunk.data(), i);
        line_end = at + i;
      }
      std::size_t j = i;
      while (j > 0 && !EndsLine(chunk[j - 1])) --j;
      line.Prepend(chunk.data() + j, i - j);
      if (j == 0) break;  // the line began in an earlier chunk
      const uint64_t start = at + j;
      if (!line.Emit(file, start, line_end - start, visit)) return FileEnd::kStopped;
      line_end = start - 1;
      i = j - 1;
    }
  }
  // The file's first line has no line end before it to bring on an Emit in the loop. For an empty
  // file line_end is 0 and nothing is visited.
  if (!line.Emit(file, 0, line_end, visit)) return FileEnd::kStopped;
  return FileEnd::kRead;
}

FileEnd ReadGzLines(LogSource& source, const LogFileInfo& file, const LogLineVisitor& visit,
                    std::string* problem) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
    *problem = "the unpacker could not start";
    return FileEnd::kFailed;
  }
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};

  std::vector<char> in(kChunk);
  std::vector<char> out(kChunk);
  uint64_t in_at = 0;   // the next byte of the file to read
  uint64_t out_at = 0;  // unpacked bytes so far
  uint64_t line_start = 0;
  bool whole = false;  // the last member ended and nothing follows yet
  LineGather line;
  for (;;) {
    if (z.avail_in == 0) {
      std::size_t done = 0;
      if (!source.ReadAt(in_at, in.data(), kChunk, &done)) {
        *problem = "a read failed at byte " + std::to_string(in_at);
        return FileEnd::kFailed;
      }
      if (done == 0) break;
      in_at += done;
      z.next_in = reinterpret_cast<Bytef*>(in.data());
      z.avail_in = static_cast<uInt>(done);
    }
    // The reset waits for further input, so a file that ends with its member leaves `whole` true.
    // out_at runs on, so a second member's lines get offsets after the first's.
    if (whole) {
      // More bytes after a member: gzip's concatenated members.
      inflateReset(&z);
      whole = false;
    }
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int ret = inflate(&z, Z_NO_FLUSH);
    if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) {
      *problem = "its gzip data is damaged after " + std::to_string(out_at) + " unpacked bytes";
      return FileEnd::kFailed;
    }
    const std::size_t produced = out.size() - z.avail_out;
    // With input left and a whole output buffer free, no progress now means none on the next turn
    // either, so the loop has to end here.
    if (ret == Z_BUF_ERROR && produced == 0 && z.avail_in > 0) {
      *problem = "its gzip data is damaged after " + std::to_string(out_at) + " unpacked bytes";
      return FileEnd::kFailed;
    }
    std::size_t i = 0;
    while (i < produced) {
      if (line_start == out_at + i) {
        i = RunOfEndsFrom(out.data(), i, produced);
        line_start = out_at + i;
        if (i == produced) break;
      }
      std::size_t j = i;
      while (j < produced && !EndsLine(out[j])) ++j;
      line.Append(out.data() + i, j - i);
      // The piece stays gathered. As line_start now lies before the next out_at, a line end at the
      // start of the next output closes this line instead of being skipped.
      if (j == produced) break;
      const uint64_t stop = out_at + j;
      if (!line.Emit(file, line_start, stop - line_start, visit)) return FileEnd::kStopped;
      line_start = stop + 1;
      i = j + 1;
    }
    out_at += produced;
    if (ret == Z_STREAM_END) whole = true;
  }
  // The line in progress is handed over too, so the last line of cut data may be only a part of
  // one. If the visitor stops on it, the result is kStopped, not kFailed.
  if (!whole) {
    *problem = "its gzip data ends early, after " + std::to_string(out_at) + " unpacked bytes";
    // What came whole before the cut is still read.
    if (!line.Emit(file, line_start, out_at - line_start, visit)) return FileEnd::kStopped;
    return FileEnd::kFailed;
  }
  if (!line.Emit(file, line_start, out_at - line_start, visit)) return FileEnd::kStopped;
  return FileEnd::kRead;
}

LogReadReport ReadRunLogFiles(LogOpener& opener, const std::string& log_name,
                              const LogLineVisitor& visit) {
  LogReadReport report;
  for (int number = 0; number <= kRotatedLogsMax; ++number) {
    LogFileInfo info;
    info.number = number;
    info.name = number == 0 ? log_name : log_name + "." + std::to_string(number);
    std::unique_ptr<LogSource> source;
    std::string why;
    LogOpener::Result result = opener.Open(info.name, &source, &why);
    // Only a missing plain name leads to the .gz one; when the plain file is refused, its .gz is
    // not tried.
    if (number > 0 && result == LogOpener::Result::kMissing) {
      info.name += ".gz";
      info.gz = true;
      result = opener.Open(info.name, &source, &why);
    }
    if (result == LogOpener::Result::kMissing) {
      // The log itself may be missing while rotated files exist, so only a missing rotated number
      // ends the list.
      if (number > 0) break;
      report.log_missing = true;
      continue;
    }
    if (result == LogOpener::Result::kRefused) {
      report.problems.push_back(info.name + ": " + why);
      continue;
    }
    ++report.files;
    std::string problem;
    // `info` lasts for this turn of the loop only, so a visitor must not keep LogLine::file beyond
    // it.
    const FileEnd end = info.gz ? ReadGzLines(*source, info, visit, &problem)
                                : ReadLinesBackwards(*source, info, visit, &problem);
    if (end == FileEnd::kStopped) {
      report.stopped = true;
      break;
    }
    if (end == FileEnd::kFailed) report.problems.push_back(info.name + ": " + problem);
  }
  return report;
}

LogOpener::Result DosLogOpener::Open(const std::string& name, std::unique_ptr<LogSource>* source,
                                     std::string* why) {
  uint16_t handle = 0;
  const uint16_t code = dos_.Open(name, open_mode::kRead, &handle);
  if (code == dos_error::kFileNotFound || code == dos_error::kPathNotFound) {
    return Result::kMissing;
  }
  if (code != 0) {
    *why = "not opened (DOS error " + std::to_string(code) + ")";
    return Result::kRefused;
  }
  *source = std::make_unique<DosLogSource>(dos_, handle);
  return Result::kOpened;
}

}  // namespace torniq
