/*
 * Exercises the listening socket, the peer check and the child process against the real kernel,
 * inside the temporary directory that InTempDir makes current, so relative names are fresh for
 * each test. A test can play both ends of the link in one thread, because connect on a listening
 * Unix socket completes from the backlog before AcceptDoor runs. Forked helpers leave through
 * _exit and never return into the test framework.
 */
#include "doordrv/run/door_process.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "doordrv/run/in_temp_dir_fake.h"

namespace torniq::doordrv {
namespace {

namespace fs = std::filesystem;

class DoorProcessTest : public InTempDir {
 protected:
  DoorProcessTest() : InTempDir("doordrv-proc") {}
};

sockaddr_un NamedAddress(const char* name) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, name);
  return addr;
}

// Closing the returned descriptor leaves the socket file behind, and a connect to it then gives
// ECONNREFUSED, which ListenForDoor takes as stale.
int BindOnly(const char* name) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = NamedAddress(name);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

TEST_F(DoorProcessTest, StaleSocketOfAKilledRunIsReplaced) {
  close(BindOnly("doordrv.sock"));  // bound, never listened on, left behind
  std::string error;
  int fd = ListenForDoor("doordrv.sock", &error);
  ASSERT_GE(fd, 0) << error;
  close(fd);
}

int ConnectTo(const char* name) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = NamedAddress(name);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

// A child process that connects to the socket at `depth` processes below
// this one (1: a child, 2: a grandchild) and waits until the link closes.
pid_t ConnectFromChild(int depth) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // With depth 1 the loop is skipped and the child itself connects. With depth 2 it forks once:
  // the inner process connects, while the middle one stays to wait for it, since its exit would
  // give the inner process another parent and break the chain AcceptDoor follows.
  for (int d = 1; d < depth; ++d) {
    const pid_t inner = fork();
    if (inner != 0) {
      int status = 0;
      waitpid(inner, &status, 0);
      _exit(0);
    }
  }
  int fd = ConnectTo("doordrv.sock");
  char c;
  // Staying alive here keeps this process's /proc entry readable while AcceptDoor checks it.
  while (read(fd, &c, 1) > 0) {
  }
  _exit(0);
}

TEST_F(DoorProcessTest, SocketIsForThisUserOnlyAndTakesItsConnection) {
  // With no umask to help, the 0600 checked below can come only from the chmod in ListenForDoor.
  umask(0);
  std::string error;
  int fd = ListenForDoor("doordrv.sock", &error);
  umask(022);
  ASSERT_GE(fd, 0) << error;
  EXPECT_EQ(fs::status("doordrv.sock").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  int door = ConnectTo("doordrv.sock");
  std::string refused;
  int conn = AcceptDoor(fd, getpid(), 1000, &refused);
  EXPECT_GE(conn, 0);
  EXPECT_EQ(refused, "");
  close(conn);
  close(door);
  close(fd);
}

// Only the door the driver started is served, also when the door is a
// wrapper whose child makes the connection; a probe from any other process
// of the same user is closed, and the door's own connection still comes.
TEST_F(DoorProcessTest, OnlyTheDoorAndWhatItStartedAreServed) {
  std::string error;
  int fd = ListenForDoor("doordrv.sock", &error);
  ASSERT_GE(fd, 0) << error;
  // The "door" is a child; the prober is this test process itself.
  const pid_t door = fork();
  if (door == 0) {
    pause();
    _exit(0);
  }
  int probe = ConnectTo("doordrv.sock");
  std::string refused;
  // The walk goes upward from the prober, which is the door's parent, so it never meets the door.
  EXPECT_EQ(AcceptDoor(fd, door, 1000, &refused), -1);
  EXPECT_EQ(refused, "refused a connection from pid " + std::to_string(getpid()) +
                         ", which is not the door this driver started (pid " +
                         std::to_string(door) + ")");
  char c;
  EXPECT_EQ(read(probe, &c, 1), 0);  // the probe sees the link closed
  close(probe);
  kill(door, SIGKILL);
  waitpid(door, nullptr, 0);

  for (int depth : {1, 2}) {
    const pid_t child = ConnectFromChild(depth);
    // AcceptDoor leaves this string alone on success, so the earlier refusal would linger.
    refused.clear();
    int conn = AcceptDoor(fd, child, 5000, &refused);
    EXPECT_GE(conn, 0) << "depth " << depth << ": " << refused;
    // This must precede the waitpid: the child exits only once its read sees the link closed.
    close(conn);
    waitpid(child, nullptr, 0);
  }
  // Process 1 ends the walk before its first comparison.
  EXPECT_FALSE(IsSameOrDescendant(1, getpid()));
  EXPECT_TRUE(IsSameOrDescendant(getpid(), getpid()));
  close(fd);
}

TEST_F(DoorProcessTest, SomethingStillAnsweringAndOtherFilesAreNotTouched) {
  std::string error;
  int live = ListenForDoor("doordrv.sock", &error);
  ASSERT_GE(live, 0) << error;
  EXPECT_EQ(ListenForDoor("doordrv.sock", &error), -1);
  EXPECT_EQ(error, "another program is serving this node (doordrv.sock answers)");
  close(live);

  std::ofstream("plain.sock") << "x";
  EXPECT_EQ(ListenForDoor("plain.sock", &error), -1);
  EXPECT_EQ(error,
            "plain.sock exists and is not a socket; remove it or use another node directory");
  EXPECT_TRUE(fs::exists("plain.sock"));
}

TEST_F(DoorProcessTest, DoorRunsHereWithItsOutputInAFileAndItsExitCodeComesBack) {
  std::string error;
  // Both streams share one file offset, so the two lines land in the order written.
  pid_t pid = StartDoor({"/bin/sh", "-c", "pwd; echo oops >&2; exit 7"}, "out.txt", &error);
  ASSERT_GT(pid, 0) << error;
  EXPECT_EQ(WaitDoor(pid, true), 7);
  std::ifstream in("out.txt");
  std::string line1, line2;
  std::getline(in, line1);
  std::getline(in, line2);
  EXPECT_EQ(fs::path(line1), fs::canonical(dir_));
  EXPECT_EQ(line2, "oops");
}

TEST_F(DoorProcessTest, DoorThatCannotRunOrIsKilledGivesTheUsualCodes) {
  std::string error;
  // The fork succeeds, so the failed exec shows only as the exit code.
  pid_t pid = StartDoor({"./no-such-door"}, "", &error);
  ASSERT_GT(pid, 0) << error;
  EXPECT_EQ(WaitDoor(pid, true), 127);
  pid = StartDoor({"/bin/sh", "-c", "kill -TERM $$"}, "", &error);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitDoor(pid, true), 128 + 15);
  EXPECT_EQ(StartDoor({}, "", &error), -1);
  EXPECT_EQ(error, "no door program given (doordrv [options] -- PROGRAM [ARGS])");
}

}  // namespace
}  // namespace torniq::doordrv
