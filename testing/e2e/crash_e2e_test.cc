// Crash consistency: whole runs of the real programs on the simulated line,
// each ended by SIGKILL to the door, to doordrv or to both at a seeded
// random moment.  After every kill, once both are gone:
//   - USER.SL2 is the old file or the old file with the caller's record
//     upgraded, byte for byte;
//   - another process can take a write lock on all of USER.SL2 and
//     NODES.SL2 (every range the door or the host may lock);
//   - exclude.cfg holds every earlier entry whole, and at most the caller's
//     dial string as one new whole line;
//   - CONFIG.SL2 is unchanged.
// Runs follow each other in the same node directory, so the next run starts
// over whatever the killed one left behind (doordrv.sock when doordrv was
// killed); each directory ends with one short run that must end normally.
//
// A run is about a minute of its own time to its record update, so most
// moments are early (start, title, the quiet wait and the dial) and a few at
// the record update.  Both programs run on the test clock rate, so that
// minute takes a few seconds: a moment's delay is drawn in the run's time
// and waited for divided by the rate, so it falls at the same point of the
// run.  The directories run side by side.  TORNIQ_CRASH_RUNS
// sets the number of killed runs (13 by default), TORNIQ_CRASH_SEED the seed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/test_kit_test.h"
#include "testing/e2e/outside_run.h"

namespace torniq::e2e {
namespace {

namespace fs = std::filesystem;

// The moment of a kill: a point the run reaches, then a random delay.
enum class Event { kStart, kTitle, kDial, kUpdate };
enum class Victim { kDoor, kDoordrv, kBoth };

struct Moment {
  Event event;
  int delay_ms;
  Victim victim;
};

std::string Describe(const Moment& m) {
  static const char* kVictims[] = {"the door", "doordrv", "both"};
  static const char* kEvents[] = {"the start", "the title", "the hang-up notice",
                                  "the password prompt"};
  return std::string(kVictims[static_cast<int>(m.victim)]) + " killed " +
         std::to_string(m.delay_ms) + " ms of the run's time after " +
         kEvents[static_cast<int>(m.event)];
}

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

// The sample node's caller (user 2, record at 512) after an upgrade on the
// given day: the access values of the sample torniq.cfg (50, 10, 1, 255, 60,
// 30 days), the expiry 31 steps of a day on, every month counted as 30 days
// numbered from 0, and the phone number written back formatted.
std::string Upgraded(std::string user, std::time_t day) {
  std::tm t;
  localtime_r(&day, &t);
  int y = (t.tm_year + 1900) % 100, m = t.tm_mon + 1, d = t.tm_mday;
  for (int step = 0; step <= 30; ++step) {
    d = d + 1 < 30 ? d + 1 : 0;
    if (d == 0 && ++m > 12) m = 1, ++y;
  }
  const std::size_t r = 512;
  user.replace(r + 123, 13,
               "\x0C"
               "612-555-0142");
  user.replace(r + 206, 9, "\x32\x00\x0A\x00\x01\xFF\x00\x3C\x00", 9);
  user.replace(r + 215, 3,
               std::string{static_cast<char>(y), static_cast<char>(m), static_cast<char>(d)});
  user.replace(r + 218, 2, "\xFF\x00", 2);
  return user;
}

// True when a write lock on the whole of `file` can be had right now.
bool WholeFileFree(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end of the file and past it
  const bool free = ::fcntl(fd, F_SETLK, &fl) == 0;
  ::close(fd);  // releases the lock
  return free;
}

// True once `pid` has ended: reaped here (the test is the subreaper of
// orphaned doors), gone, or a zombie its parent has yet to reap.
bool Gone(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) == pid) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

bool WaitGone(pid_t pid, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!Gone(pid)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// One node directory and the runs made in it, one after another.
class Chain {
 public:
  Chain(fs::path dir, std::vector<Moment> moments)
      : dir_(std::move(dir)), moments_(std::move(moments)) {}

  // Every failure, each naming its run.
  std::vector<std::string> Run(bool end_with_short_run) {
    const std::string make = "'" + std::string(TORNIQ_NODETOOL_BIN) + "' make '" + dir_.string() +
                             "' --nodes 2 >/dev/null";
    if (std::system(make.c_str()) != 0) return {"nodetool make failed in " + dir_.string()};
    config_ = Slurp(dir_ / "CONFIG.SL2");
    for (std::size_t i = 0; i < moments_.size(); ++i) {
      where_ = dir_.filename().string() + " run " + std::to_string(i + 1) + " (" +
               Describe(moments_[i]) + ")";
      KilledRun(moments_[i]);
    }
    if (end_with_short_run) {
      where_ = dir_.filename().string() + " closing run";
      ShortRun();
    }
    return failures_;
  }

  int sockets_left() const { return sockets_left_; }
  // One line per run: what the files held after it.
  const std::vector<std::string>& outcomes() const { return outcomes_; }

 private:
  void Fail(const std::string& what) {
    failures_.push_back(where_ + ": " + what + "\ndoordrv: " + Slurp(dir_ / "doordrv.err"));
  }

  std::unique_ptr<BackgroundDoordrv> Start(const std::string& script) {
    for (const char* f : {"caller.log", "sysop.txt", "doordrv.err"}) fs::remove(dir_ / f);
    user_ = Slurp(dir_ / "USER.SL2");
    exclude_ = Slurp(dir_ / "exclude.cfg");
    if (fs::exists(dir_ / "doordrv.sock")) ++sockets_left_;
    started_ = std::chrono::steady_clock::now();
    return std::make_unique<BackgroundDoordrv>(
        std::vector<std::string>{"-C", dir_.string(), "--fast", "--answer-after", "0", "--script",
                                 std::string(TORNIQ_SOURCE_DIR) + "/testing/e2e/scripts/" + script,
                                 "--caller-log", (dir_ / "caller.log").string(), "--door-output",
                                 (dir_ / "sysop.txt").string()},
        dir_ / "doordrv.err", kTestClockRate);
  }

  // Waits for the moment's point; false when the run ended first (its exit
  // code in *code).
  bool Reach(BackgroundDoordrv& run, Event event, int* code) {
    fs::path file = dir_ / "sysop.txt";
    std::string text;
    int timeout_ms = 0;
    switch (event) {
      case Event::kStart:
        return true;
      case Event::kTitle:
        file = dir_ / "caller.log", text = "RETURN]", timeout_ms = 30000;
        break;
      case Event::kDial:
        text = "answer the phone!", timeout_ms = 60000;
        break;
      case Event::kUpdate:
        // The caller types the password as soon as its prompt arrives.
        file = dir_ / "caller.log", text = "Password:", timeout_ms = 120000;
        break;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
      if (StripAnsi(Slurp(file)).find(text) != std::string::npos) return true;
      if ((*code = run.Wait(0)) != -1) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    *code = -1;
    return false;
  }

  void KilledRun(const Moment& m) {
    std::unique_ptr<BackgroundDoordrv> run = Start("verify.txt");
    int code = -1;
    if (!Reach(*run, m.event, &code)) {
      // Ended by itself before the moment: a number the previous runs
      // excluded is refused at once.  That is a whole, normal run.
      if (code != 0) Fail("never reached its moment (exit " + std::to_string(code) + ")");
      CheckFiles();
      return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(m.delay_ms * 1000 / kTestClockRate));
    pid_t door = run->DoorPid();
    for (int i = 0; door <= 0 && m.victim == Victim::kDoor && i < 50; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      door = run->DoorPid();
    }
    if (door <= 0 && m.victim == Victim::kDoor) ::kill(run->pid(), SIGKILL);  // no door yet
    if (m.victim != Victim::kDoordrv && door > 0) ::kill(door, SIGKILL);
    if (m.victim != Victim::kDoor) ::kill(run->pid(), SIGKILL);
    if (run->Wait(20000) == -1) Fail("doordrv did not end after its door was killed");
    // A door whose driver was killed is ended here if it lingers: its own
    // end is not what this test is about.
    if (door > 0 && !WaitGone(door, 2000)) {
      ::kill(door, SIGKILL);
      if (!WaitGone(door, 5000)) Fail("the door does not go");
    }
    CheckFiles();
  }

  void ShortRun() {
    std::unique_ptr<BackgroundDoordrv> run = Start("quit_at_notice.txt");
    const int code = run->Wait(60000);
    if (code != 0) Fail("a run after the killed ones ended with " + std::to_string(code));
    if (fs::exists(dir_ / "doordrv.sock")) Fail("doordrv.sock left after a normal end");
    CheckFiles();
  }

  void CheckFiles() {
    const std::string user = Slurp(dir_ / "USER.SL2");
    const std::time_t now = std::time(nullptr);
    // The door's clock may be ahead of the real one; the day may have
    // turned during the run.
    const std::time_t ahead = now + SecondsAhead(started_, kTestClockRate);
    const bool upgraded = user == Upgraded(user_, now) || user == Upgraded(user_, now - 86400) ||
                          user == Upgraded(user_, ahead);
    if (user != user_ && !upgraded) Fail("USER.SL2 is neither the old one nor the upgraded one");
    outcomes_.push_back(where_ + ": record " + (user == user_ ? "as it was" : "upgraded") +
                        ", exclude.cfg " +
                        (Slurp(dir_ / "exclude.cfg") == exclude_ ? "as it was" : "one more"));
    for (const char* f : {"USER.SL2", "NODES.SL2"}) {
      if (!WholeFileFree(dir_ / f)) Fail(std::string("a lock is left on ") + f);
    }
    const std::string exclude = Slurp(dir_ / "exclude.cfg");
    if (exclude.compare(0, exclude_.size(), exclude_) != 0) {
      Fail("exclude.cfg lost an entry: '" + exclude + "'");
    } else if (exclude.size() > exclude_.size()) {
      if (exclude.substr(exclude_.size()) != "15550142\r\n") {
        Fail("exclude.cfg got '" + exclude.substr(exclude_.size()) + "'");
      }
      if (user == user_ && !upgraded) Fail("the number was excluded without an upgrade");
    }
    if (Slurp(dir_ / "CONFIG.SL2") != config_) Fail("CONFIG.SL2 changed");
  }

  fs::path dir_;
  std::vector<Moment> moments_;
  std::string where_;
  std::string config_, user_, exclude_;
  std::chrono::steady_clock::time_point started_;
  std::vector<std::string> failures_;
  std::vector<std::string> outcomes_;
  int sockets_left_ = 0;
};

TEST(CrashEndToEnd, EveryKillLeavesTheFilesWholeAndTheNextRunStarts) {
  // Orphaned doors (their doordrv killed) become this process's children,
  // so they can be reaped and seen gone.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const int runs = std::max(1, EnvInt("TORNIQ_CRASH_RUNS", 13));
  const unsigned seed = static_cast<unsigned>(EnvInt("TORNIQ_CRASH_SEED", 20261223));
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

  // One in twelve moments at the record update (at least one), the rest
  // early, spread over up to eight directories.  Each update moment has a
  // directory of its own: the early ones are not held up by its minute-long
  // run, and a number its upgrade excluded refuses no later update moment.
  const int late = std::max(1, runs / 12);
  const int early_dirs = std::clamp((runs - late + 3) / 4, runs > late ? 1 : 0, 8);
  std::vector<std::vector<Moment>> plans(early_dirs + late);
  for (int i = 0; i < runs; ++i) {
    Moment m{};
    m.victim = static_cast<Victim>(pick(0, 2));
    if (i < late) {
      // Half of them within the first 200 ms, while the password is typed
      // and the record written.
      m.event = Event::kUpdate, m.delay_ms = pick(0, 1) ? pick(0, 200) : pick(0, 2500);
      plans[early_dirs + i].push_back(m);
      continue;
    }
    switch (pick(0, 2)) {
      case 0:
        m.event = Event::kStart, m.delay_ms = pick(0, 1500);
        break;
      case 1:
        m.event = Event::kTitle, m.delay_ms = pick(0, 1000);
        break;
      default:
        // The ten seconds of quiet, the dial, the ring and the connection.
        m.event = Event::kDial, m.delay_ms = pick(0, 13000);
        break;
    }
    plans[i % early_dirs].push_back(m);
  }

  test_kit::TempDir temp("torniq-crash");
  const fs::path base = temp.path();
  std::vector<std::unique_ptr<Chain>> chains;
  std::vector<std::vector<std::string>> failures(plans.size());
  std::vector<std::thread> threads;
  for (std::size_t c = 0; c < plans.size(); ++c) {
    chains.push_back(
        std::make_unique<Chain>(base / ("node" + std::to_string(c + 1)), std::move(plans[c])));
    const bool early = static_cast<int>(c) < early_dirs;
    threads.emplace_back([&, c, early] { failures[c] = chains[c]->Run(early); });
  }
  for (std::thread& t : threads) t.join();

  int sockets = 0;
  for (const auto& chain : chains) {
    sockets += chain->sockets_left();
    for (const std::string& line : chain->outcomes()) std::cout << line << "\n";
  }
  std::cout << "seed " << seed << ": " << runs << " killed runs, " << sockets
            << " started over a socket left behind\n";
  for (const auto& list : failures) {
    for (const std::string& f : list) ADD_FAILURE() << "seed " << seed << ", " << f;
  }
}

}  // namespace
}  // namespace torniq::e2e
