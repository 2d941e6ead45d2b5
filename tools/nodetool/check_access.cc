/*
 * Judges from owner, group and mode bits whether a user can do what the door does with its files.
 * CurrentIdentity or IdentityOf supplies the user and groups, and Allows holds them against one
 * stat result. CheckPermissions applies that to ctx.files_, so it must run after the checks that
 * fill this list. Problems are reported one by one; the summary line appears only when there are
 * none.
 */
#include "tools/nodetool/check_access.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>

namespace torniq::nodetool {

namespace {

std::vector<gid_t> GroupsOf(const char* name, gid_t primary) {
  int n = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  // When the groups do not fit, getgrouplist returns -1 and leaves the needed count in n, so the
  // second call has room for them.
  if (getgrouplist(name, primary, groups.data(), &n) == -1) {
    groups.resize(static_cast<std::size_t>(n));
    getgrouplist(name, primary, groups.data(), &n);
  }
  groups.resize(static_cast<std::size_t>(std::max(n, 0)));
  // getgrouplist lists the primary group too, so it can stand here twice; that does no harm, as
  // Allows just searches the list.
  groups.insert(groups.begin(), primary);
  return groups;
}

Identity FromPasswd(const struct passwd& pw) {
  return {pw.pw_name, pw.pw_uid, GroupsOf(pw.pw_name, pw.pw_gid)};
}

}  // namespace

Identity CurrentIdentity() {
  // The groups come from the system's group database, not from the running process. A uid without
  // a passwd entry gets its number as a name and its effective group alone.
  if (const struct passwd* pw = getpwuid(geteuid())) return FromPasswd(*pw);
  return {"uid " + std::to_string(geteuid()), geteuid(), {getegid()}};
}

std::optional<Identity> IdentityOf(const std::string& name) {
  if (const struct passwd* pw = getpwnam(name.c_str())) return FromPasswd(*pw);
  return std::nullopt;
}

bool Allows(const struct stat& st, const Identity& who, int want) {
  if (who.uid_ == 0) {
    // Root passes every read and write test; execute needs one x bit.
    return (want & X_OK) == 0 || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  }
  // Exactly one class of bits counts, the first that fits: an owner whose own bits refuse is not
  // helped by the group or other bits. With mode 0640 a group member gets shift 3 and bits 4, so
  // R_OK (4) passes and W_OK (2) fails.
  int shift = 0;  // the "other" bits
  if (st.st_uid == who.uid_) {
    shift = 6;
  } else if (std::find(who.groups_.begin(), who.groups_.end(), st.st_gid) != who.groups_.end()) {
    shift = 3;
  }
  int bits = static_cast<int>(st.st_mode >> shift) & 7;
  return (bits & want) == want;
}

namespace {

// "A", "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

void CheckPermissions(CheckContext& ctx, const Identity& who) {
  int problems = 0;
  std::vector<std::string> written, read;
  for (const DoorFileUse& f : ctx.files_) {
    struct stat st {};
    // Only files found above are judged; a missing one has its own finding.
    if (f.unix_path_.empty() || ::stat(f.unix_path_.c_str(), &st) != 0) continue;
    std::string text = f.label_ + " (" + f.unix_path_ + "): ";
    bool can_read = Allows(st, who, R_OK);
    bool can_write = Allows(st, who, W_OK);
    // Tested ahead of Allows' answers, because for root those are yes whatever the mode.
    if (f.writes_ && (st.st_mode & S_IWUSR) == 0) {
      // The door's file layer takes a missing owner write bit for the DOS
      // read-only attribute and refuses every open for writing, for root too.
      ctx.report_.Error(text +
                        "its owner may not write it, which the door takes for read-only: it "
                        "refuses to open it for writing, also as root (chmod u+w)");
      ++problems;
    } else if (f.writes_ && !(can_read && can_write)) {
      ctx.report_.Error(text + who.name_ +
                        (can_read    ? " can read it but not write it, and the door writes it"
                         : can_write ? " can write it but not read it, and the door reads it"
                                     : " can neither read nor write it, and the door does both"));
      ++problems;
    } else if (!can_read) {
      ctx.report_.Error(text + who.name_ + " cannot read it, and the door reads it");
      ++problems;
    } else {
      (f.writes_ ? written : read).push_back(f.label_);
    }
  }
  struct stat dir {};
  // Making a file in a directory takes both the write and the search bit.
  if (::stat(ctx.dir_.c_str(), &dir) == 0 && !Allows(dir, who, W_OK | X_OK)) {
    ctx.report_.Error("the node directory (" + ctx.dir_ + "): " + who.name_ +
                      " cannot make files in it, and doordrv makes its socket there");
    ++problems;
  }
  // Also silent when no listed file could be judged, as there would be nothing to name.
  if (problems != 0 || (written.empty() && read.empty())) return;
  std::string text = "permissions: " + who.name_ + " may ";
  if (!written.empty()) text += "read and write " + Listed(written);
  if (!written.empty() && !read.empty()) text += ", and ";
  if (!read.empty()) text += "read " + Listed(read);
  if (who.uid_ == 0) {
    text +=
        " (root passes every test but the owner's write bit: check as doordrv's user with --as)";
  }
  ctx.report_.Ok(text);
}

}  // namespace torniq::nodetool
