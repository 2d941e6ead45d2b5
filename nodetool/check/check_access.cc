/*
 * Turns the file uses in ctx.files into access queries for one user, and the answers into
 * findings. Run first plans each use, appending its queries to one flat list, then has AskAccess
 * answer the whole list at once, and last judges each use by the positions saved in its Judged
 * record. Directory uses are judged before files, and told_ remembers directories already reported
 * so that many files behind one closed directory give one finding. The Ok summary is written only
 * when nothing was refused.
 */
#include "nodetool/check/check_access.h"

#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "nodetool/check/check_file_kind.h"

namespace torniq::nodetool {

namespace {

namespace fs = std::filesystem;

// "A", "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

std::string UserName(uid_t uid) {
  if (const struct passwd* pw = getpwuid(uid)) return pw->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  if (const struct group* g = getgrgid(gid)) return g->gr_name;
  return std::to_string(gid);
}

// "owner root:bbs, mode 0750"
std::string OwnerAndMode(const std::string& path) {
  struct stat st {};
  // The owner and mode are read with this process's ids; if stat fails the text is empty.
  if (::stat(path.c_str(), &st) != 0) return "";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return "owner " + UserName(st.st_uid) + ":" + GroupName(st.st_gid) + ", mode " + mode;
}

// Works on the text alone, so ".." is removed without following links.
std::string Absolute(const std::string& path) {
  return fs::absolute(fs::path(path)).lexically_normal().string();
}

// The directories a path passes through, from "/" down to the one holding it.
std::vector<std::string> DirectoriesOnTheWay(const std::string& path) {
  std::vector<std::string> dirs;
  fs::path p = fs::absolute(fs::path(path)).lexically_normal();
  // "/srv/node/a.cfg" gives "/", "/srv" and "/srv/node". The parent of "/" is "/" again, so
  // without the break at the root the loop would not end.
  for (fs::path d = p.parent_path(); !d.empty(); d = d.parent_path()) {
    dirs.insert(dirs.begin(), d.string());
    if (d == d.root_path()) break;
  }
  return dirs;
}

// The bits the owner needs: "u+rw", "u+w", "u+rwx".
std::string OwnerBits(const DoorFileUse& u) {
  if (u.directory) return "u+rwx";
  if (!u.writes) return "u+r";
  return u.write_only ? "u+w" : "u+rw";
}

// One use and the questions asked about it.
struct Judged {
  // Points into ctx.files, which must stay unchanged until Run is done.
  const DoorFileUse* use = nullptr;
  std::string path;       // the file (or, when it is made, the directory it is made in)
  bool made = false;      // not there yet: path is the directory it is made in
  // Positions first to first + ways - 1 in queries_ are the directories. The use's own queries
  // follow at first + ways: one for a directory, two (read, then write) for a file.
  std::size_t first = 0;  // its first query
  std::size_t ways = 0;   // the directories on the way, queried first
};

class PermissionCheck {
 public:
  PermissionCheck(CheckContext& ctx, const Identity& who) : ctx_(ctx), who_(who) {}

  void Run() {
    for (const DoorFileUse& u : ctx_.files) Plan(u);
    // Asked once, after all planning, so that a single child serves the whole check and answers_
    // lines up with queries_.
    answers_ = AskAccess(who_, queries_);
    if (!answers_.kernel) {
      ctx_.report.Note("the permissions for " + who_.name +
                       " are judged from owner, group and "
                       "mode bits only (" +
                       answers_.why_not_kernel +
                       "; ACLs are not seen): run nodetool check as root for the kernel's answer");
    }
    if (!who_.known) {
      ctx_.report.Note(who_.name + " has no entry in the user database: judged with group " +
                       who_.group_name + " and no other groups");
    }
    // The directories first: a refused one is told once, as the use that
    // needs it most (the node directory, for doordrv) rather than as the
    // place of a log.
    for (const Judged& j : judged_) {
      if (j.use->directory) Judge(j);
    }
    for (const Judged& j : judged_) {
      if (!j.use->directory) Judge(j);
    }
    // A use passed over because its directory was already told adds no finding itself, but the
    // first telling raised problems_, so the summary cannot vouch for it.
    if (problems_ == 0) Summary();
  }

 private:
  void Plan(const DoorFileUse& u) {
    if (u.unix_path.empty()) return;
    const FileKind kind = KindAt(u.unix_path);
    Judged j;
    j.use = &u;
    // What stands at the path must be of the kind the use expects; a directory in a file's place
    // is not judged here.
    if (u.directory ? kind.directory : kind.regular) {
      j.path = u.unix_path;
    } else if (u.made_if_missing && (!kind.entry || kind.dangling)) {
      j.made = true;
      // Opening a dangling link to create a file makes the file at the link's target, so the
      // directory is taken from link_end and not from where the link stands.
      j.path = fs::path(kind.dangling ? kind.link_end : u.unix_path).parent_path().string();
    } else {
      return;  // missing, or no file: its own finding names it
    }
    // The added "/x" makes the directory itself one of the ways: "/n/DATA/x" yields "/", "/n" and
    // "/n/DATA". A missing or closed directory is then caught in Judge's loop. The name x is never
    // looked up.
    const std::vector<std::string> ways = DirectoriesOnTheWay(j.made ? j.path + "/x" : j.path);
    j.first = queries_.size();
    j.ways = ways.size();
    for (const std::string& d : ways) queries_.push_back({d, X_OK});
    if (j.made || u.directory) {
      // Making a file needs both write and search on the directory, so they are one question.
      queries_.push_back({j.path, W_OK | X_OK});
    } else {
      // Read and write are asked apart so that Judge can say which one is refused. Both are asked
      // even for a use that only reads, which keeps the layout the same for each file.
      queries_.push_back({j.path, R_OK});
      queries_.push_back({j.path, W_OK});
    }
    judged_.push_back(j);
  }

  int Answer(std::size_t i) const { return answers_.errors[i]; }

  std::string Fix(const std::string& path, const std::string& bits) const {
    struct stat st {};
    // An owner can be helped by chmod alone; for anyone else the path has to change hands first.
    if (::stat(path.c_str(), &st) == 0 && st.st_uid == who_.uid) {
      return "chmod " + bits + " " + path;
    }
    // An unknown user's name is "uid N", which chown would not accept, so the bare number is used.
    std::string fix = "chown " + (who_.known ? who_.name : std::to_string(who_.uid)) + ":" +
                      who_.group_name + " " + path;
    // Must know each string OwnerBits returns; one not listed counts as rwx. For "u+rw" on a root
    // file of mode 0644, the owner bits already suffice after the chown, so no chmod is added;
    // mode 0444 would get one.
    const mode_t need = bits == "u+r"    ? S_IRUSR
                        : bits == "u+w"  ? S_IWUSR
                        : bits == "u+rw" ? S_IRUSR | S_IWUSR
                                         : S_IRWXU;
    if ((st.st_mode & need) != need) fix += " && chmod " + bits + " " + path;
    return fix;
  }

  // A directory on the way that who may not search: named once, with the
  // fix that opens it without giving it away.
  void Blocked(const Judged& j, const std::string& dir) {
    if (!told_.insert(dir).second) return;
    struct stat st {};
    ::stat(dir.c_str(), &st);
    bool own = false;
    for (const DoorFileUse& u : ctx_.files) {
      // True when dir is itself a directory the door uses. It then needs full owner rights, while
      // a directory merely passed through gets just the search bit.
      own = own || (u.directory && Absolute(u.unix_path) == dir);
    }
    std::string fix;
    if (own || st.st_uid == who_.uid) {
      fix = Fix(dir, "u+rwx");
    } else {
      bool in_group = false;
      // The kernel looks at one class only: for a member of the directory's group, o+x would
      // change nothing, so the fix has to be g+x.
      for (gid_t g : who_.groups) in_group = in_group || g == st.st_gid;
      fix = std::string("chmod ") + (in_group ? "g+x " : "o+x ") + dir;
    }
    Refused(j,
            "the directory " + dir + " (" + OwnerAndMode(dir) + "): " + who_.name +
                " cannot pass through it to " + j.use->label + " nor to anything else in it",
            fix, false);
  }

  void Refused(const Judged& j, const std::string& text, const std::string& fix,
               bool with_consequence = true) {
    const DoorFileUse& u = *j.use;
    std::string line = text;
    if (with_consequence && !u.refused.empty()) line += ": " + u.refused;
    line += "; fix: " + fix;
    // The level comes from the use, so the same kind of refusal can be an error for a lock and a
    // warning for a log.
    if (u.level == Level::kError) {
      ctx_.report.Error(line);
    } else {
      ctx_.report.Warning(line);
    }
    // Warnings count as well, so one of them is enough to hold back the summary.
    ++problems_;
  }

  void Judge(const Judged& j) {
    const DoorFileUse& u = *j.use;
    // Goes from "/" downward and stops at the first failure, since what lies behind it would fail
    // for the same reason.
    for (std::size_t i = 0; i < j.ways; ++i) {
      const std::string& dir = queries_[j.first + i].path;
      if (Answer(j.first + i) == ENOENT || Answer(j.first + i) == ENOTDIR) {
        // Only a file that is made can lie behind a missing directory.
        if (told_.insert(dir).second) {
          Refused(j,
                  "the directory " + dir + " does not exist, and " + j.use->label + " is made in " +
                      j.path,
                  "mkdir -p " + j.path);
        }
        return;
      }
      if (Answer(j.first + i) != 0) {
        Blocked(j, dir);
        return;
      }
    }
    const std::size_t q = j.first + j.ways;
    const std::string where = u.label + " (" + u.unix_path + ")";
    if (j.made || u.directory) {
      if (Answer(q) != 0) {
        // Several files made in the same directory share one finding.
        if (!told_.insert(j.path).second) return;
        const std::string dir = j.made ? "the directory " + j.path : u.label + " " + j.path;
        Refused(j,
                dir + " (" + OwnerAndMode(j.path) + "): " + who_.name + " cannot make files in it" +
                    (j.made ? ", and " + u.label + " is made there" : ""),
                Fix(j.path, "u+rwx"));
        return;
      }
      // Summary sorts on the "files in " prefix, so the two must change together.
      made_.push_back(j.made ? u.label : "files in " + u.label);
      return;
    }
    struct stat st {};
    ::stat(j.path.c_str(), &st);
    if (u.writes && (st.st_mode & S_IWUSR) == 0) {
      // The door's file layer takes a missing owner write bit for the DOS
      // read-only attribute and refuses every open for writing, for root too.
      Refused(j,
              where +
                  ": its owner may not write it, which the door takes for read-only: it "
                  "refuses to open it for writing, also as root",
              "chmod u+w " + j.path);
      return;
    }
    // The order matches Plan: read at q, write at q + 1.
    const bool can_read = Answer(q) == 0;
    const bool can_write = Answer(q + 1) == 0;
    const bool needs_read = !u.write_only;
    std::string what;
    // The branch order matters. With both refused handled here, the next branch can say "can read
    // it but not write it" knowing the read was granted: another user's file of mode 0644 lands
    // there. A write-only use is not faulted for a refused read.
    if (u.writes && needs_read && !can_read && !can_write) {
      what = " can neither read nor write it, and the door does both";
    } else if (u.writes && !can_write) {
      what =
          needs_read ? " can read it but not write it, and the door writes it" : " cannot write it";
    } else if (u.writes && needs_read && !can_read) {
      what = " can write it but not read it, and the door reads it";
    } else if (!u.writes && !can_read) {
      what = " cannot read it, and the door reads it";
    } else {
      (u.writes ? written_ : read_).push_back(u.label);
      return;
    }
    Refused(j, where + ": " + who_.name + what + " (" + OwnerAndMode(j.path) + ")",
            Fix(j.path, OwnerBits(u)));
  }

  void Summary() {
    // Happens when no use could be judged. Leaving here also guarantees that parts[0] below
    // exists.
    if (written_.empty() && read_.empty() && made_.empty()) return;
    std::vector<std::string> parts;
    if (!written_.empty()) parts.push_back("read and write " + Listed(written_));
    if (!read_.empty()) parts.push_back("read " + Listed(read_));
    // The files first, then "files in the node directory".
    std::stable_partition(made_.begin(), made_.end(),
                          [](const std::string& m) { return m.rfind("files in ", 0) != 0; });
    if (!made_.empty()) parts.push_back("make " + Listed(made_));
    std::string text = "permissions: " + who_.name + " may " + parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) {
      // Three parts read "read and write A, read B, and make C".
      text += (i + 1 == parts.size() ? ", and " : ", ") + parts[i];
    }
    if (who_.uid == 0) {
      text +=
          " (root passes every test but the owner's write bit: check as doordrv's user with "
          "--as)";
    }
    ctx_.report.Ok(text);
  }

  CheckContext& ctx_;
  const Identity& who_;
  // Grows only in Plan; answers_ holds the result for the same index.
  std::vector<AccessQuery> queries_;
  std::vector<Judged> judged_;
  AccessAnswers answers_;
  // Directory paths already reported, shared by the three kinds of directory finding.
  std::set<std::string> told_;
  std::vector<std::string> written_, read_, made_;
  int problems_ = 0;
};

}  // namespace

// A fresh object for each call, so told_ and problems_ do not carry over from one check to the
// next.
void CheckPermissions(CheckContext& ctx, const Identity& who) { PermissionCheck(ctx, who).Run(); }

}  // namespace torniq::nodetool
