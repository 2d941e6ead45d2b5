// The outcome told to the host by the real programs: doordrv passes on the
// door's exit code, which --outcome-exit makes the outcome's, and torniq.res
// in the node directory says the same; a door killed outright at any
// moment leaves torniq.res whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "testing/e2e/outside_run.h"

namespace torniq::e2e {
namespace {

namespace fs = std::filesystem;

class OutcomeEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    ASSERT_EQ(
        std::system((Quote(TORNIQ_NODETOOL_BIN) + " make " + Quote(dir_) + " >/dev/null").c_str()),
        0);
  }

  // One doordrv run with a script of testing/e2e/scripts; the exit code.
  int Run(const std::string& script, const std::string& door_options) {
    const std::string cmd =
        ClockRateEnv(kTestClockRate) + Quote(TORNIQ_DOORDRV_BIN) + " -C " + Quote(dir_) +
        " --fast --answer-after 0 --script " +
        Quote(std::string(TORNIQ_SOURCE_DIR) + "/testing/e2e/scripts/" + script) +
        " --door-output /dev/null -- " + Quote(TORNIQ_DOOR_BIN) + door_options + " 2>" +
        Quote(dir_ / "doordrv.err");
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  TempDir temp_{"torniq-outcome"};
  fs::path dir_;
};

TEST_F(OutcomeEndToEndTest, EachEndHasItsCodeAndTheResultFileSaysTheSame) {
  struct Case {
    const char* script;
    int code;          // without options, as always
    int outcome_code;  // with --outcome-exit
    const char* file;  // torniq.res
  };
  const Case cases[] = {
      {"verify.txt", 0, 0,
       "TORNIQ_OUTCOME=verified\nTORNIQ_EXIT=0\nTORNIQ_NODE=1\nTORNIQ_USER=2\n"
       "TORNIQ_DIAL=15550142\nTORNIQ_STEP=closing\nTORNIQ_TRIES=1\n"},
      {"quit_at_notice.txt", 0, 10,
       "TORNIQ_OUTCOME=quit\nTORNIQ_EXIT=10\nTORNIQ_NODE=1\nTORNIQ_USER=2\n"
       "TORNIQ_DIAL=15550142\nTORNIQ_STEP=hangup-notice\n"},
      {"drop_in_title.txt", 0, 13,
       "TORNIQ_OUTCOME=carrier-lost\nTORNIQ_EXIT=13\nTORNIQ_NODE=1\nTORNIQ_USER=2\n"
       "TORNIQ_DIAL=\nTORNIQ_STEP=title\n"},
  };
  const std::string user_file = Slurp(dir_ / "USER.SL2");
  const std::string exclude = Slurp(dir_ / "exclude.cfg");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Each run from the node as made: a verified caller is listed after.
    {
      std::ofstream(dir_ / "USER.SL2", std::ios::binary) << user_file;
      std::ofstream(dir_ / "exclude.cfg", std::ios::binary) << exclude;
    }
    EXPECT_EQ(Run(c.script, ""), c.code) << Slurp(dir_ / "doordrv.err");
    EXPECT_FALSE(fs::exists(dir_ / "torniq.res"));
    {
      std::ofstream(dir_ / "USER.SL2", std::ios::binary) << user_file;
      std::ofstream(dir_ / "exclude.cfg", std::ios::binary) << exclude;
    }
    EXPECT_EQ(Run(c.script, " --outcome-exit --result-file"), c.outcome_code)
        << Slurp(dir_ / "doordrv.err");
    EXPECT_EQ(Slurp(dir_ / "torniq.res"), c.file);
    fs::remove(dir_ / "torniq.res");
  }
}

// True when `text` is a result file as the door writes it: lines of
// TORNIQ_KEY=value, the first six keys in their order, the last line ended.
bool WholeResultFile(const std::string& text) {
  const char* keys[] = {"TORNIQ_OUTCOME=", "TORNIQ_EXIT=", "TORNIQ_NODE=",
                        "TORNIQ_USER=",    "TORNIQ_DIAL=", "TORNIQ_STEP="};
  std::size_t at = 0;
  for (const char* key : keys) {
    if (text.compare(at, std::string_view(key).size(), key) != 0) return false;
    at = text.find('\n', at);
    if (at == std::string::npos) return false;
    ++at;
  }
  return text.ends_with('\n');
}

// The door alone in the node directory (no driver: it ends at its first
// key wait, in some tens of milliseconds), killed with SIGKILL after a
// random delay from before its first write to after its last: the file is
// always the running one or the end's, whole.
TEST_F(OutcomeEndToEndTest, ResultFileWholeAfterAKillAtAnyMoment) {
  const fs::path result = dir_ / "torniq.res";
  const std::string ended =
      "TORNIQ_OUTCOME=link-lost\nTORNIQ_EXIT=31\nTORNIQ_NODE=1\nTORNIQ_USER=2\n"
      "TORNIQ_DIAL=\nTORNIQ_STEP=title\n";
  std::mt19937 random(2027);
  std::uniform_int_distribution<int> delay_us(0, 40000);
  int running = 0;
  int finished = 0;
  for (int round = 0; round < 150; ++round) {
    const pid_t door = ::fork();
    ASSERT_GE(door, 0);
    if (door == 0) {
      if (::chdir(dir_.c_str()) != 0) _exit(120);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::execl(TORNIQ_DOOR_BIN, TORNIQ_DOOR_BIN, "--outcome-exit", "--result-file", nullptr);
      _exit(121);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(door, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(door, &status, 0), door);
    if (!fs::exists(result)) continue;  // killed before its first write
    const std::string text = Slurp(result);
    ASSERT_TRUE(WholeResultFile(text)) << "round " << round << ":\n" << text;
    if (text.starts_with("TORNIQ_OUTCOME=running\n")) {
      ++running;
    } else {
      ASSERT_EQ(text, ended) << "round " << round;
      ++finished;
    }
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().extension() == ".tmp") fs::remove(entry.path());
    }
  }
  // The delays fell both inside the run and after it.
  EXPECT_GT(running, 0);
  EXPECT_GT(finished, 0);
  std::printf("killed 150 doors: %d left the running file, %d the end's\n", running, finished);
}

}  // namespace
}  // namespace torniq::e2e
