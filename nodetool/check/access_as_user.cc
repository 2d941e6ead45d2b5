/*
 * Answers what a given user may do with a list of paths. An Identity is built from the user
 * database or a bare uid; AskAccess then forks a child that takes those ids, calls access(2) for
 * each query and sends the results back through a pipe. When the ids cannot be taken, or the pipe,
 * the fork or the child fails, the same queries are answered from stat and Allows, and kernel is
 * set false with a reason. Either way errors has one entry per query, in query order, so callers
 * may index it by query position.
 */
#include "nodetool/check/access_as_user.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace torniq::nodetool {

namespace {

std::vector<gid_t> GroupsOf(const char* name, gid_t primary) {
  int n = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  // When the list is too small, getgrouplist returns -1 and leaves the needed count in n, which
  // sizes the second call.
  if (getgrouplist(name, primary, groups.data(), &n) == -1) {
    groups.resize(static_cast<std::size_t>(n));
    getgrouplist(name, primary, groups.data(), &n);
  }
  groups.resize(static_cast<std::size_t>(std::max(n, 0)));
  // The primary group must stand first and once: AnswerAs passes groups.front() to setgid.
  groups.erase(std::remove(groups.begin(), groups.end(), primary), groups.end());
  groups.insert(groups.begin(), primary);
  return groups;
}

std::string GroupName(gid_t gid) {
  if (const struct group* g = getgrgid(gid)) return g->gr_name;
  return std::to_string(gid);
}

Identity FromPasswd(const struct passwd& pw) {
  return {pw.pw_name, pw.pw_uid, GroupsOf(pw.pw_name, pw.pw_gid), GroupName(pw.pw_gid), true};
}

bool AllDigits(const std::string& s) {
  // Ten digits is the length of 4294967295, the largest 32-bit uid. An empty string is refused
  // too, so std::stoul gets at least one digit.
  return !s.empty() && s.size() <= 10 && s.find_first_not_of("0123456789") == std::string::npos;
}

// The answers from the mode bits alone.
std::vector<int> FromModeBits(const Identity& who, const std::vector<AccessQuery>& queries) {
  std::vector<int> errors;
  for (const AccessQuery& q : queries) {
    struct stat st {};
    // stat runs with this process's ids, so an errno here is this process's own refusal and not
    // one for who.
    if (::stat(q.path.c_str(), &st) != 0) {
      errors.push_back(errno);
    } else {
      errors.push_back(q.want == F_OK || Allows(st, who, q.want) ? 0 : EACCES);
    }
  }
  return errors;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// In the child: take who's ids for good, then ask access(2) for each query
// and write the errno of each as four bytes.
[[noreturn]] void AnswerAs(const Identity& who, const std::vector<AccessQuery>& queries, int out) {
  // Ids that already match are left alone, because setgroups needs privilege an ordinary user
  // lacks.
  if (::geteuid() != who.uid || ::getegid() != who.groups.front()) {
    // The groups and the gid must change before setuid: once root is given up, the process may no
    // longer set them.
    if (::setgroups(who.groups.size(), who.groups.data()) != 0 ||
        ::setgid(who.groups.front()) != 0 || ::setuid(who.uid) != 0) {
      _exit(1);
    }
  }
  for (const AccessQuery& q : queries) {
    const int32_t err = ::access(q.path.c_str(), q.want) == 0 ? 0 : errno;
    if (!WriteAll(out, &err, sizeof err)) _exit(1);
  }
  // _exit skips the exit handlers and stdio buffers copied from the parent, which would otherwise
  // run or be flushed twice.
  _exit(0);
}

}  // namespace

Identity CurrentIdentity() {
  if (const struct passwd* pw = getpwuid(geteuid())) return FromPasswd(*pw);
  return {"uid " + std::to_string(geteuid()), geteuid(), {getegid()}, GroupName(getegid()), false};
}

std::optional<Identity> IdentityOf(const std::string& name_or_uid) {
  // The name is tried first, so a user whose name is all digits wins over the uid of that number.
  if (const struct passwd* pw = getpwnam(name_or_uid.c_str())) return FromPasswd(*pw);
  if (!AllDigits(name_or_uid)) return std::nullopt;
  const unsigned long n = std::stoul(name_or_uid);
  const auto uid = static_cast<uid_t>(n);
  // 4294967296 has ten digits but narrows to uid 0, so the comparison keeps it from passing as
  // root. The value -1 is no real uid; id calls use it for "leave unchanged".
  if (n != uid || uid == static_cast<uid_t>(-1)) return std::nullopt;
  if (const struct passwd* pw = getpwuid(uid)) return FromPasswd(*pw);
  const auto gid = static_cast<gid_t>(uid);
  return Identity{"uid " + std::to_string(uid), uid, {gid}, std::to_string(gid), false};
}

bool Allows(const struct stat& st, const Identity& who, int want) {
  if (who.uid == 0) {
    // Root passes every read and write test; execute needs one x bit.
    return (want & X_OK) == 0 || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  }
  int shift = 0;  // the "other" bits
  if (st.st_uid == who.uid) {
    shift = 6;
  } else if (std::find(who.groups.begin(), who.groups.end(), st.st_gid) != who.groups.end()) {
    shift = 3;
  }
  // Just one class counts, even if a later one would allow more. For mode 0640 and want R_OK|W_OK
  // (6), the owner gets 6 and passes; a group member gets 4 and is refused.
  int bits = static_cast<int>(st.st_mode >> shift) & 7;
  return (bits & want) == want;
}

AccessAnswers AskAccess(const Identity& who, const std::vector<AccessQuery>& queries) {
  AccessAnswers a;
  const bool is_who = ::geteuid() == who.uid;
  if (!is_who && ::geteuid() != 0) {
    a.kernel = false;
    a.why_not_kernel = "only root can take another user's ids";
    a.errors = FromModeBits(who, queries);
    return a;
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    a.kernel = false;
    a.why_not_kernel = std::string("no pipe: ") + std::strerror(errno);
    a.errors = FromModeBits(who, queries);
    return a;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    AnswerAs(who, queries, pipe_fds[1]);
  }
  ::close(pipe_fds[1]);
  std::vector<int32_t> got;
  if (child > 0) {
    int32_t err = 0;
    // Bytes of the current answer read so far; a read may end in the middle of one.
    std::size_t have = 0;
    while (got.size() < queries.size()) {
      const ssize_t n =
          ::read(pipe_fds[0], reinterpret_cast<char*>(&err) + have, sizeof err - have);
      if (n < 0 && errno == EINTR) continue;
      // End of file arrives only when every write end is closed, hence the parent's close before
      // this loop. A child that dies early then gives a short list instead of a hang.
      if (n <= 0) break;
      have += static_cast<std::size_t>(n);
      if (have == sizeof err) {
        got.push_back(err);
        have = 0;
      }
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::close(pipe_fds[0]);
  // A partial list is dropped whole, so kernel and mode-bit answers are never mixed.
  if (child < 0 || got.size() != queries.size()) {
    a.kernel = false;
    a.why_not_kernel = child < 0 ? std::string("no child process: ") + std::strerror(errno)
                                 : "the child could not take " + who.name + "'s ids";
    a.errors = FromModeBits(who, queries);
    return a;
  }
  a.errors.assign(got.begin(), got.end());
  return a;
}

}  // namespace torniq::nodetool
