// For the tests and fuzz targets of the log reader: a file source over bytes
// in memory, and gzip data of any bytes as gzip and logrotate's `compress`
// write it.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "callback/run_log_files.h"

namespace torniq {

// Bytes in memory; each read hands over at most `piece` bytes, and `read`
// counts them.
class MemoryLogSource : public LogSource {
 public:
  explicit MemoryLogSource(std::string bytes, std::size_t piece = SIZE_MAX)
      : bytes_(std::move(bytes)), piece_(piece) {}
  bool Size(uint64_t* size) override {
    *size = bytes_.size();
    return true;
  }
  bool ReadAt(uint64_t offset, char* buffer, std::size_t count, std::size_t* done) override {
    *done = 0;
    if (offset >= bytes_.size()) return true;
    *done = std::min({count, piece_, static_cast<std::size_t>(bytes_.size() - offset)});
    std::copy_n(bytes_.data() + offset, *done, buffer);
    read += *done;
    return true;
  }
  uint64_t read = 0;

 private:
  std::string bytes_;
  std::size_t piece_;
};

inline std::string Gzip(const std::string& bytes, int level = 6) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int done = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (done != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

}  // namespace torniq
