// The log reader on any bytes, long lines among them: read from the end in
// chunks and, gzipped, from the start, the two readings give the same lines
// in opposite orders; every line handed over lies where its offset says,
// holds no line end, and stays within the bound, and a longer one comes as
// too long; the raw bytes read as gzip data end in lines or a named fault.
//
// Input: a repeat count byte, then the log; each '#' in it stands for that
// many times 64 'k' bytes, so that short inputs make lines past the bound.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "callback/run_log_files.h"
#include "callback/run_log_files_fake.h"
#include "fuzz/fuzz_rig.h"

using namespace torniq;

namespace {

struct Seen {
  uint64_t offset;
  std::string text;
  bool too_long;
  bool operator==(const Seen&) const = default;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t repeat = std::size_t{data[0]} * 64;
  std::string log;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == '#') {
      log.append(repeat, 'k');
    } else {
      log.push_back(static_cast<char>(data[i]));
    }
  }
  const LogFileInfo plain{"torniq.log", 0, false};
  const LogFileInfo gz{"torniq.log.1.gz", 1, true};
  auto check = [&](const LogLine& line) {
    FUZZ_CHECK(line.offset <= log.size(), "an offset past the end");
    if (line.too_long) {
      FUZZ_CHECK(line.text.empty(), "a too long line with text");
      return;
    }
    FUZZ_CHECK(!line.text.empty() && line.text.size() <= kRunLogLineMax, "a line's length");
    FUZZ_CHECK(log.compare(line.offset, line.text.size(), line.text) == 0,
               "a line that is not at its offset");
    FUZZ_CHECK(line.text.find('\n') == std::string_view::npos &&
                   line.text.find('\0') == std::string_view::npos,
               "a line end inside a line");
  };

  std::vector<Seen> backwards;
  MemoryLogSource source(log, 1 + data[0] % 97);
  std::string problem;
  const FileEnd end = ReadLinesBackwards(
      source, plain,
      [&](const LogLine& line) {
        check(line);
        backwards.push_back({line.offset, std::string(line.text), line.too_long});
        return true;
      },
      &problem);
  FUZZ_CHECK(end == FileEnd::kRead, "a plain file not read: " + problem);

  const std::string packed = Gzip(log, 1);
  std::vector<Seen> forwards;
  MemoryLogSource packed_source(packed, 4096);
  const FileEnd gz_end = ReadGzLines(
      packed_source, gz,
      [&](const LogLine& line) {
        check(line);
        forwards.push_back({line.offset, std::string(line.text), line.too_long});
        return true;
      },
      &problem);
  FUZZ_CHECK(gz_end == FileEnd::kRead, "a gzipped file not read: " + problem);
  FUZZ_CHECK(std::vector<Seen>(backwards.rbegin(), backwards.rend()) == forwards,
             "the two readings differ");

  // The raw bytes as if they were gzipped: lines or a named fault, never a crash.
  MemoryLogSource raw(log, 512);
  problem.clear();
  const FileEnd raw_end = ReadGzLines(
      raw, gz, [](const LogLine&) { return true; }, &problem);
  FUZZ_CHECK(raw_end == FileEnd::kRead || !problem.empty(), "a fault without a cause");
  return 0;
}
