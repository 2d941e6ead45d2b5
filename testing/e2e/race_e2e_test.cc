// Two doordrv started on one node at the same instant, for several nodes at
// once: on half of them the door stops at once (its torniq.cfg is missing),
// on the other half it runs for a while with a scripted caller.  Every
// process must end on its own (none waits on a door that never comes, no
// door waits on a driver that never answers), the second driver of a pair
// that overlapped says the node is busy in one line, and neither the socket
// nor the claim's lock file is left in the node directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/e2e/outside_run.h"

namespace torniq::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kPairs = 8;
constexpr char kBusy[] = "doordrv: another driver is serving this node (it holds doordrv.lock)\n";

struct Racer {
  fs::path err;
  pid_t pid = -1;
  int code = -1;  // -1 while it runs
};

// Forks doordrv with `args` and the door; the child waits until the
// parent closes the gate pipe's writing end, so that all racers start at one
// instant.
pid_t StartAtGate(const int gate[2], const std::vector<std::string>& args, const fs::path& err) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  close(gate[1]);
  char c;
  while (read(gate[0], &c, 1) > 0) {
  }
  std::vector<std::string> argv = {TORNIQ_DOORDRV_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("--");
  argv.push_back(TORNIQ_DOOR_BIN);
  const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int null = ::open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(e, 2);
  setenv("TORNIQ_TESTING", "1", 1);
  setenv("TORNIQ_TEST_CLOCK_RATE", std::to_string(kTestClockRate).c_str(), 1);
  std::vector<char*> c_args;
  for (std::string& a : argv) c_args.push_back(a.data());
  c_args.push_back(nullptr);
  execv(c_args[0], c_args.data());
  _exit(127);
}

TEST(RaceEndToEnd, TwoDriversOnOneNodeEachEndAndOneSaysBusy) {
  std::vector<std::unique_ptr<TempDir>> temps;
  std::vector<fs::path> nodes;
  for (int i = 0; i < kPairs; ++i) {
    temps.push_back(std::make_unique<TempDir>("torniq-race"));
    nodes.push_back(temps.back()->path());
    ASSERT_TRUE(MakeSampleNode(nodes.back()));
    // Even nodes: the door stops at once.  Odd nodes: the caller looks at
    // the first screens for about two seconds of real time, then quits.
    if (i % 2 == 0) fs::remove(nodes.back() / "torniq.cfg");
    std::ofstream(nodes.back() / "caller.script")
        << "expect RETURN]\npause " << 2000 * kTestClockRate
        << "\nsend \\r\nexpect RETURN]\nsend \\r\nexpect (Q)uit:\nsend Q\n";
  }
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<std::array<Racer, 2>> pairs(kPairs);
  for (int i = 0; i < kPairs; ++i) {
    for (int k = 0; k < 2; ++k) {
      Racer& r = pairs[i][k];
      r.err = nodes[i] / ("doordrv" + std::to_string(k) + ".err");
      std::vector<std::string> args = {"-C",
                                       nodes[i].string(),
                                       "--fast",
                                       "--answer-after",
                                       "0",
                                       "--door-output",
                                       (nodes[i] / ("sysop" + std::to_string(k) + ".txt")).string(),
                                       "--script",
                                       (nodes[i] / "caller.script").string()};
      r.pid = StartAtGate(gate, args, r.err);
    }
  }
  close(gate[0]);
  close(gate[1]);  // all start now

  // A hang shows as a run still going long after every door must have
  // ended; those are killed so the test ends.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int running = 2 * kPairs;
  while (running > 0 && std::chrono::steady_clock::now() < until) {
    for (auto& pair : pairs)
      for (Racer& r : pair) {
        int status = 0;
        if (r.code >= 0 || waitpid(r.pid, &status, WNOHANG) != r.pid) continue;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        --running;
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (auto& pair : pairs)
    for (Racer& r : pair)
      if (r.code < 0) {
        kill(r.pid, SIGKILL);
        waitpid(r.pid, nullptr, 0);
      }

  for (int i = 0; i < kPairs; ++i) {
    SCOPED_TRACE("node " + nodes[i].string());
    int busy = 0;
    for (Racer& r : pairs[i]) {
      EXPECT_GE(r.code, 0) << "still running: " << Slurp(r.err);
      const std::string err = Slurp(r.err);
      if (err.find("another driver") == std::string::npos) continue;
      ++busy;
      // One clear line, and nothing else done.
      EXPECT_EQ(err, kBusy);
      EXPECT_EQ(r.code, 2);
    }
    // Doors that stop at once may let the two runs follow one another; a
    // door that runs for seconds always overlaps the other driver.
    if (i % 2 == 1) {
      EXPECT_EQ(busy, 1);
      for (Racer& r : pairs[i]) {
        if (Slurp(r.err).find("another driver") == std::string::npos) {
          EXPECT_EQ(r.code, 0) << Slurp(r.err);
        }
      }
    } else {
      EXPECT_LE(busy, 1);
    }
    EXPECT_FALSE(fs::exists(nodes[i] / "doordrv.sock"));
    EXPECT_FALSE(fs::exists(nodes[i] / "doordrv.lock"));
  }
}

}  // namespace
}  // namespace torniq::e2e
