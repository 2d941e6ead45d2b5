#include "doordrv/run/door_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace torniq::doordrv {

namespace {

std::string Why(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool Address(const std::string& name, sockaddr_un* addr, std::string* error) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (name.size() >= sizeof addr->sun_path) {
    *error = "socket name too long: " + name;
    return false;
  }
  std::memcpy(addr->sun_path, name.c_str(), name.size() + 1);
  return true;
}

}  // namespace

int ListenForDoor(const std::string& name, std::string* error) {
  sockaddr_un addr;
  if (!Address(name, &addr, error)) return -1;
  struct stat st;
  if (lstat(name.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      *error = name + " exists and is not a socket; remove it or use another node directory";
      return -1;
    }
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
      *error = Why("socket");
      return -1;
    }
    int r = connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int connect_errno = errno;
    close(probe);
    if (r == 0) {
      // The node is claimed, so this is no driver of this kind: something
      // else listens on the name.
      *error = "another program is serving this node (" + name + " answers)";
      return -1;
    }
    if (connect_errno != ECONNREFUSED && connect_errno != ENOENT) {
      errno = connect_errno;
      *error = Why(("cannot test the old " + name).c_str());
      return -1;
    }
    // Left by a run that was killed: nobody listens on it any more.
    if (unlink(name.c_str()) != 0 && errno != ENOENT) {
      *error = Why(("cannot remove the stale " + name).c_str());
      return -1;
    }
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = Why("socket");
    return -1;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // EADDRINUSE here means a program that does not claim the node made the
    // name between the removal and the bind.
    *error = Why(("cannot create " + name + " in the node directory").c_str());
    close(fd);
    return -1;
  }
  // Only this user may connect, whatever the umask: the link carries the
  // caller's keys, the password among them.
  if (chmod(name.c_str(), 0600) != 0) {
    *error = Why(("cannot restrict " + name).c_str());
    close(fd);
    unlink(name.c_str());
    return -1;
  }
  if (listen(fd, 1) != 0) {
    *error = Why("listen");
    close(fd);
    unlink(name.c_str());
    return -1;
  }
  return fd;
}

pid_t StartDoor(const std::vector<std::string>& argv, const std::string& output_file,
                std::string* error) {
  if (argv.empty()) {
    *error = "no door program given (doordrv [options] -- PROGRAM [ARGS])";
    return -1;
  }
  int out = -1;
  if (!output_file.empty()) {
    out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
      *error = Why(("cannot write " + output_file).c_str());
      return -1;
    }
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    *error = Why("fork");
    if (out >= 0) close(out);
    return -1;
  }
  if (pid == 0) {
    // The door must not outlive its driver: when doordrv dies, however it
    // dies, the door gets SIGHUP, which it treats as the line hung up and
    // ends through its exit chain (the port closed, its locks released).
    // The signal survives the exec.  A driver that died before the prctl
    // took effect is seen as a changed parent.
    if (prctl(PR_SET_PDEATHSIG, SIGHUP) != 0 || getppid() != parent) _exit(128 + SIGHUP);
    // doordrv holds its stop signals back until it can pass them on; the
    // door takes them from its start.
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&stops, sig);
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    execvp(args[0], args.data());
    std::fprintf(stderr, "doordrv: cannot run %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
  }
  if (out >= 0) close(out);
  return pid;
}

int WaitDoor(pid_t pid, bool block) {
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, block ? 0 : WNOHANG);
    if (r == 0) return -1;
    if (r < 0) {
      if (errno == EINTR) continue;
      return 127;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  }
}

bool IsSameOrDescendant(pid_t pid, pid_t ancestor) {
  // A chain of parents ends at process 1 (or 0); the bound only guards
  // against a table that changes while it is read.
  for (int depth = 0; pid > 1 && depth < 64; ++depth) {
    if (pid == ancestor) return true;
    // /proc/PID/stat: "PID (NAME) STATE PPID ..."; NAME may hold blanks and
    // parentheses, so the fields are read after the last ')'.
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return false;
    buf[n] = '\0';
    const char* close_paren = std::strrchr(buf, ')');
    char state = 0;
    int parent = 0;
    if (!close_paren || std::sscanf(close_paren + 1, " %c %d", &state, &parent) != 2) return false;
    pid = parent;
  }
  return false;
}

int AcceptDoor(int listen_fd, pid_t door, int timeout_ms, std::string* refused) {
  pollfd p{listen_fd, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return -1;
  int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return -1;
  ucred peer{};
  socklen_t len = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != geteuid()) {
    if (refused)
      *refused = "refused a connection from user " + std::to_string(peer.uid) + " (pid " +
                 std::to_string(peer.pid) + ")";
    close(fd);
    return -1;
  }
  // The link carries the caller's keys: a process of this user that is not
  // the door (a probe, a second door started by hand) is not served.
  if (!IsSameOrDescendant(peer.pid, door)) {
    if (refused)
      *refused = "refused a connection from pid " + std::to_string(peer.pid) +
                 ", which is not the door this driver started (pid " + std::to_string(door) + ")";
    close(fd);
    return -1;
  }
  return fd;
}

int RefuseConnections(int listen_fd, std::string* refused) {
  int count = 0;
  for (pollfd p{listen_fd, POLLIN, 0}; poll(&p, 1, 0) > 0; p.revents = 0) {
    const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) break;
    ucred peer{};
    socklen_t len = sizeof peer;
    getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len);
    close(fd);
    if (refused)
      *refused += std::string(refused->empty() ? "" : "\n") +
                  "refused a second connection to the driver, from pid " +
                  std::to_string(peer.pid) + ": this run serves one door connection";
    ++count;
  }
  return count;
}

}  // namespace torniq::doordrv
