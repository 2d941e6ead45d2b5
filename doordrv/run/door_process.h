// The two operating-system pieces of a doordrv run: the listening socket in
// the node directory, and the door as a child process.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace torniq::doordrv {

// Listens on the Unix stream socket `name` in the current directory, which
// only this user may connect to (mode 0600).  Called with the node claimed
// (node_claim.h): a socket file there now was left by a killed run and is
// removed first.  Fails with a message when the name is taken by another
// file, when something still answers on it, or when the directory cannot be
// written.  Returns the listening descriptor or -1.
int ListenForDoor(const std::string& name, std::string* error);

// Starts argv[0] (searched in PATH when it holds no slash) in the current
// directory, standard input from /dev/null, standard output and error to
// output_file when it is not empty (created or truncated).  Returns the
// child's pid, or -1 with a message.  A program that cannot be run makes the
// child exit with 127 after writing why to its standard error.  The child
// gets SIGHUP when the calling process dies (a parent-death signal).
pid_t StartDoor(const std::vector<std::string>& argv, const std::string& output_file,
                std::string* error);

// Waits for the door to end; its exit code, or 128 + the signal that
// ended it.  With block false returns -1 while the door still runs.
int WaitDoor(pid_t pid, bool block);

// Waits up to timeout_ms for a connection on the listening socket; the
// connected descriptor, or -1 when none came.  Only the door this run
// started (process `door`, or a process it started) is served: any other
// connection, another driver's probe among them, is closed at once (-1, and
// *refused says whose).
int AcceptDoor(int listen_fd, pid_t door, int timeout_ms, std::string* refused = nullptr);

// Closes every connection waiting on the listening socket, without waiting
// for one: once the door's connection is taken, any other (a second door
// started by the first, a door's child) gets the end of the stream at
// once instead of a driver that never answers.  How many were closed;
// *refused gets a line for each.
int RefuseConnections(int listen_fd, std::string* refused);

// True when process `pid` is `ancestor` or was started by it, directly or
// through other processes (read from /proc).
bool IsSameOrDescendant(pid_t pid, pid_t ancestor);

}  // namespace torniq::doordrv
