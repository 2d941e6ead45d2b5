// The log rotated while doors append to it, as a rotation program does it:
// 200 rotations in each of its two modes, four nodes appending throughout.
// Every line stands whole in exactly one of the files.  In create mode (the
// log renamed away, a new one made) no line is lost; in copytruncate mode
// (the log copied, then emptied in place) only a line written between a
// copy and its truncate can be missing: that instant is the mode's own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/test_kit_test.h"
#include "callback/logfmt.h"
#include "callback/run_log.h"
#include "gtest/gtest.h"
#include "hostdata/node_fixture_fake.h"
#include "hostdata/shared_access.h"
#include "multitask/multitasker.h"
#include "platform/fake_platform_fake.h"
#include "platform/local_console.h"

namespace torniq {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRotations = 200;
constexpr int kWriters = 4;

struct Written {
  std::string line;
  Clock::time_point from, to;  // the append's call
};

// One node's door as far as the log goes: its own file layer and locks,
// appending through D:\ to the shared directory.
class Writer {
 public:
  explicit Writer(const fs::path& shared) {
    p.platform_env["DOSDRIVE_D"] = shared.string();
    p.probes.real_sleep_micros = 1000;  // the guard's retries last real time
    shared_.InitSharedAccess();
    shared_.SetMultiNode(1);
  }
  // Appends lines until told to stop.
  void Run(int node, const std::atomic<bool>& stop, std::atomic<int>& appended) {
    for (int seq = 0; !stop.load(); ++seq) {
      const std::string line = LogfmtLine({{"node", std::to_string(node)},
                                           {"seq", std::to_string(seq)},
                                           {"pad", std::string(40 + seq % 60, 'x')}});
      Written w{line, Clock::now(), {}};
      const std::string failure = AppendRunLog(p.dos, shared_, "D:\\USER.SL2", line);
      w.to = Clock::now();
      if (failure.empty()) {
        written.push_back(w);
        ++appended;
      } else {
        failures.push_back(failure);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(150));
    }
  }

  FakePlatform p;
  std::vector<Written> written;
  std::vector<std::string> failures;

 private:
  LocalConsole console_{p.console};
  Multitask multitask_{p.probes, p.bios, p.dos};
  SharedAccess shared_{p.dos, console_, multitask_};
};

using test_kit::Slurp;

struct Window {
  Clock::time_point from, to;
};

// Rotates `kRotations` times, each once a line more was appended; returns
// the copytruncate windows (copy start to truncate end).
std::vector<Window> Rotate(const fs::path& dir, bool copytruncate,
                           const std::atomic<int>& appended) {
  std::vector<Window> windows;
  const fs::path log = dir / "torniq.log";
  int last = 0;
  for (int n = 1; n <= kRotations; ++n) {
    while (appended.load() == last) std::this_thread::sleep_for(std::chrono::microseconds(100));
    last = appended.load();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    const fs::path old = dir / ("torniq.log." + std::to_string(n));
    if (copytruncate) {
      Window w{Clock::now(), {}};
      const std::string bytes = Slurp(log);
      std::ofstream(old, std::ios::binary) << bytes;
      ::truncate(log.c_str(), 0);
      w.to = Clock::now();
      windows.push_back(w);
    } else {
      std::error_code ec;
      fs::rename(log, old, ec);
      // The new, empty log the rotation makes (a door may have been first).
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
      if (fd >= 0) ::close(fd);
    }
  }
  return windows;
}

bool Overlaps(const Written& w, const std::vector<Window>& windows) {
  for (const Window& win : windows) {
    if (w.from <= win.to && win.from <= w.to) return true;
  }
  return false;
}

TEST(RunLogRotationTest, RotationsWhileNodesAppendLoseAndDamageNoLine) {
  for (bool copytruncate : {false, true}) {
    SCOPED_TRACE(copytruncate ? "copytruncate" : "create");
    FakePlatform shared;
    fixture::Node data;
    data.config.node_count = kWriters;
    fixture::WriteNode(shared.dir, data);

    std::vector<std::unique_ptr<Writer>> writers;
    for (int i = 0; i < kWriters; ++i) writers.push_back(std::make_unique<Writer>(shared.dir));
    std::atomic<bool> stop{false};
    std::atomic<int> appended{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i) {
      threads.emplace_back([&, i] { writers[i]->Run(i + 1, stop, appended); });
    }
    const std::vector<Window> windows = Rotate(shared.dir, copytruncate, appended);
    stop = true;
    for (std::thread& t : threads) t.join();

    // Every line of every file, the rotated ones and the log itself.
    std::map<std::string, int> seen;
    int damaged = 0;
    for (const auto& entry : fs::directory_iterator(shared.dir)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with("torniq.log")) continue;
      const std::string bytes = Slurp(entry.path());
      EXPECT_TRUE(bytes.empty() || bytes.back() == '\n') << name;
      std::size_t at = 0;
      while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(at, end - at);
        at = end + 1;
        if (!ParseLogfmt(line)) {
          ++damaged;
          ADD_FAILURE() << name << ": damaged line of " << line.size() << " bytes";
          continue;
        }
        ++seen[line];
      }
    }
    EXPECT_EQ(damaged, 0);
    int lines = 0, lost = 0, in_window = 0;
    for (const auto& writer : writers) {
      EXPECT_TRUE(writer->failures.empty()) << writer->failures.front();
      for (const Written& w : writer->written) {
        ++lines;
        const int count = seen.count(w.line) ? seen[w.line] : 0;
        EXPECT_LE(count, 1) << w.line;
        if (count == 1) continue;
        ++lost;
        if (copytruncate && Overlaps(w, windows)) {
          ++in_window;
        } else {
          ADD_FAILURE() << "lost: " << w.line;
        }
      }
    }
    EXPECT_GE(lines, kRotations);  // the nodes wrote throughout
    std::printf("%s: %d rotations, %d lines, %d lost (%d within a copy and its truncate)\n",
                copytruncate ? "copytruncate" : "create", kRotations, lines, lost, in_window);
  }
}

}  // namespace
}  // namespace torniq
