// doordrv's waits, each bounded by the end of what it waits for: a second
// connection to the driver is closed and the run ends with the door; a stop
// signal in any wait for a caller ends the run with a line and the node's
// claim let go; a browser arriving when descriptors are short is served.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/e2e/outside_run.h"

namespace torniq::e2e {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

// doordrv with `args` (the door's command line after "--" among them) in
// the background, standard error to `err`; the door found in PATH as
// "torniq".  With nofile, the descriptor limit of the run.
pid_t StartDoordrv(const std::vector<std::string>& args, const fs::path& err, rlim_t nofile = 0) {
  std::vector<std::string> argv = {TORNIQ_DOORDRV_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string path =
        fs::path(TORNIQ_DOOR_BIN).parent_path().string() + ":" + std::getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    const int out = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(out, 2);
    close(out);
    close(null);
    if (nofile > 0) {
      const rlimit few{nofile, nofile};
      if (setrlimit(RLIMIT_NOFILE, &few) != 0) _exit(120);
    }
    std::vector<char*> c;
    for (std::string& a : argv) c.push_back(a.data());
    c.push_back(nullptr);
    execv(c[0], c.data());
    _exit(127);
  }
  return pid;
}

// doordrv's exit code, or -1 when it had not ended within timeout_ms (it
// is killed then).
int EndOf(pid_t pid, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class DoorBoundsTest : public testing::Test {
 protected:
  void SetUp() override {
    node_ = temp_.path();
    ASSERT_TRUE(MakeSampleNode(node_));
  }

  // The run left neither its claim nor its socket behind.
  void ExpectNodeLetGo() {
    EXPECT_FALSE(fs::exists(fs::symlink_status(node_ / "doordrv.lock")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(node_ / "doordrv.sock")));
  }

  std::string Err() const { return Slurp(node_ / "doordrv.err"); }

  TempDir temp_{"torniq-bounds"};
  fs::path node_;
};

// The scripted caller quits at the hang-up notice, so the first door that
// is served ends by itself within a few seconds.
TEST_F(DoorBoundsTest, ASecondConnectionIsClosedAndTheRunEndsWithTheDoor) {
  struct {
    const char* name;
    std::string door;
  } cases[] = {
      {"two doors one after the other", "torniq; torniq"},
      // A child of the door connects first and says nothing (it waits for
      // the end of its stream); the door's own connection comes second.
      {"a child of the door connects first",
       "python3 -c 'import socket; s = socket.socket(socket.AF_UNIX); "
       "s.connect(\"doordrv.sock\"); s.recv(1)' & sleep 1; torniq"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid =
        StartDoordrv({"-C", node_.string(), "--fast", "--script",
                      TORNIQ_SOURCE_DIR "/testing/e2e/scripts/quit_at_notice.txt", "--door-output",
                      (node_ / "door.out").string(), "--", "/bin/sh", "-c", c.door},
                     node_ / "doordrv.err");
    const int code = EndOf(pid, 30000);
    EXPECT_NE(code, -1) << "doordrv still waited after 30 s\n" << Err();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_THAT(Err(), HasSubstr("doordrv: refused a second connection to the driver, from pid "));
    ExpectNodeLetGo();
  }
}

// A stop while the first of two doors in a shell waits for a key: the
// shell ends on the signal, and with it the run, at once, though the door
// it started still holds its link.
TEST_F(DoorBoundsTest, AStopEndsTheRunWhenTheDoorIsGoneThoughItsLinkIsHeld) {
  std::ofstream(node_ / "wait.txt") << "expect RETURN]\npause 600000\n";
  const pid_t pid = StartDoordrv(
      {"-C", node_.string(), "--script", (node_ / "wait.txt").string(), "--door-output",
       (node_ / "door.out").string(), "--", "/bin/sh", "-c", "torniq; torniq"},
      node_ / "doordrv.err");
  ASSERT_TRUE(BackgroundDoordrv::WaitForText(node_ / "door.out", "RETURN]", 10000)) << Err();
  kill(pid, SIGTERM);
  const auto sent = std::chrono::steady_clock::now();
  EXPECT_EQ(EndOf(pid, 20000), 128 + SIGTERM) << Err();
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2));
  EXPECT_THAT(Err(), HasSubstr("doordrv: SIGTERM received, stopping the door"));
  EXPECT_THAT(Err(), HasSubstr("doordrv: the door ended with its link still open"));
  ExpectNodeLetGo();
}

// A stop while doordrv waits for its caller ends the run at once with
// 128 + the signal, a line saying why, and the node let go.
TEST_F(DoorBoundsTest, AStopWhileWaitingForTheCallerEndsWithALine) {
  const int port = FreeLoopbackPort();
  struct {
    const char* name;
    std::vector<std::string> args;
    const char* waiting;  // what doordrv says once it waits
    const char* stopped;  // what it says when stopped
  } cases[] = {
      {"telnet",
       {"--telnet", std::to_string(port)},
       "waiting for a telnet caller",
       "doordrv: stopped by SIGTERM while waiting for a telnet caller\n"},
      {"browser",
       {"--web", "127.0.0.1:" + std::to_string(port)},
       "waiting for a browser",
       "doordrv: stopped by SIGTERM while waiting for a browser\n"},
      {"caller's modem",
       {"--caller-modem", (node_ / "modem").string()},
       "from a terminal program",
       "doordrv: stopped (signal 15) before a call came in\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-C", node_.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--", "torniq"});
    const pid_t pid = StartDoordrv(args, node_ / "doordrv.err");
    ASSERT_TRUE(BackgroundDoordrv::WaitForText(node_ / "doordrv.err", c.waiting, 10000)) << Err();
    kill(pid, SIGTERM);
    EXPECT_EQ(EndOf(pid, 5000), 128 + SIGTERM) << Err();
    EXPECT_THAT(Err(), HasSubstr(c.stopped));
    ExpectNodeLetGo();
  }
}

#ifdef TORNIQ_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A connection to 127.0.0.1:port, or -1.
int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  close(fd);
  return -1;
}

// The page's WebSocket handshake on fd: the answer's status line, or ""
// when none came within timeout_ms.
std::string Handshake(int fd, int port, int timeout_ms) {
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string request = "GET /line HTTP/1.1\r\nHost: " + host +
                              "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nOrigin: http://" +
                              host +
                              "\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: "
                              "dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return "";
  std::string got;
  pollfd p{fd, POLLIN, 0};
  char buf[512];
  while (got.find("\r\n") == std::string::npos && poll(&p, 1, timeout_ms) > 0) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got.substr(0, got.find("\r\n"));
}

// How many descriptors process pid has open.
int OpenDescriptors(pid_t pid) {
  int n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

// Descriptors short: the browser caller holds fewer idle connections than
// the limit allows, so doordrv still finds those it needs to start and
// serve the door once the browser is there.
TEST_F(DoorBoundsTest, ABrowserUnderAFloodWithFewDescriptorsIsServed) {
  if (kSanitized)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own; run it in the default "
                    "build";
  const int port = FreeLoopbackPort();
  const pid_t pid =
      StartDoordrv({"-C", node_.string(), "--web", "127.0.0.1:" + std::to_string(port),
                    "--door-output", (node_ / "door.out").string(), "--", "torniq"},
                   node_ / "doordrv.err", 18);
  ASSERT_TRUE(BackgroundDoordrv::WaitForText(node_ / "doordrv.err", "waiting for a browser", 10000))
      << Err();
  std::vector<int> flood;
  for (int i = 0; i < 300; ++i)
    if (int fd = Connect(port); fd >= 0) flood.push_back(fd);
  EXPECT_EQ(flood.size(), 300u);
  const int browser = Connect(port);
  ASSERT_GE(browser, 0);
  EXPECT_EQ(Handshake(browser, port, 30000), "HTTP/1.1 101 Switching Protocols") << Err();
  EXPECT_TRUE(BackgroundDoordrv::WaitForText(node_ / "door.out", "10C", 20000)) << Err();
  std::printf("doordrv's descriptors while it serves the door: %d of 18\n", OpenDescriptors(pid));
  for (int fd : flood) close(fd);
  close(browser);  // the page is gone: the phone is down
  const int code = EndOf(pid, 30000);
  EXPECT_NE(code, -1) << Err();
  EXPECT_NE(code, 128 + SIGABRT) << Err();
  EXPECT_THAT(Err(), Not(HasSubstr("terminate")));
  ExpectNodeLetGo();
}

// --on-end after the door: the sysop's command learns how the run ended
// from the result file the door wrote in this run (only then), and a
// command that hangs is ended at its bound.
TEST_F(DoorBoundsTest, TheOnEndCommandIsToldTheOutcomeAndBounded) {
  const std::string node = node_.string();
  struct {
    const char* name;
    std::string door;        // a stand-in door, as a shell line
    const char* old_result;  // torniq.res before the run, or nullptr
    std::string hook;
    std::string hook_env;  // the TORNIQ_ settings the hook saw, sorted
    const char* line;      // doordrv's line about the hook, or ""
  } cases[] = {
      {"the door wrote its result",
       "printf 'TORNIQ_OUTCOME=verified\\nTORNIQ_EXIT=0\\nTORNIQ_NODE=1\\nTORNIQ_USER=2\\n"
       "TORNIQ_DIAL=15550142\\nTORNIQ_TRIES=1\\n' >torniq.res.new; mv torniq.res.new "
       "torniq.res; exit 3",
       nullptr, "env",
       "TORNIQ_DIAL=15550142\nTORNIQ_EXIT=3\nTORNIQ_NODE=1\nTORNIQ_NODE_DIR=" + node +
           "\nTORNIQ_OUTCOME=verified\nTORNIQ_TRIES=1\nTORNIQ_USER=2\n",
       ""},
      {"an older run's result", "exit 0", "TORNIQ_OUTCOME=verified\nTORNIQ_USER=7\n", "env",
       "TORNIQ_EXIT=0\nTORNIQ_NODE_DIR=" + node + "\nTORNIQ_OUTCOME=unknown\n", ""},
      {"a hook that hangs", "exit 0", nullptr, "env; sleep 60", "",
       "doordrv: the --on-end command ran longer than 300 ms; it was ended\n"},
  };
  std::ofstream(node_ / "empty.txt").close();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(node_ / "torniq.res");
    fs::remove(node_ / "hook.env");
    if (c.old_result) std::ofstream(node_ / "torniq.res") << c.old_result;
    {
      std::ofstream hook(node_ / "hook.sh");
      hook << "#!/bin/sh\n" << c.hook << " | grep '^TORNIQ_' | sort >hook.env\n";
    }
    fs::permissions(node_ / "hook.sh", fs::perms::owner_all);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid =
        StartDoordrv({"-C", node, "--script", (node_ / "empty.txt").string(), "--on-end",
                      "./hook.sh", "--on-end-ms", "300", "--", "/bin/sh", "-c", c.door},
                     node_ / "doordrv.err");
    const int code = EndOf(pid, 20000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(code, c.door == "exit 0" ? 0 : 3) << Err();
    if (!c.hook_env.empty()) {
      EXPECT_EQ(Slurp(node_ / "hook.env"), c.hook_env);
    }
    if (*c.line) {
      EXPECT_THAT(Err(), HasSubstr(c.line));
    }
    ExpectNodeLetGo();
  }
}

}  // namespace
}  // namespace torniq::e2e
