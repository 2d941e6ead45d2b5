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
  if (getgrouplist(name, primary, groups.data(), &n) == -1) {
    groups.resize(static_cast<std::size_t>(n));
    getgrouplist(name, primary, groups.data(), &n);
  }
  groups.resize(static_cast<std::size_t>(std::max(n, 0)));
  groups.insert(groups.begin(), primary);
  return groups;
}

Identity FromPasswd(const struct passwd& pw) {
  return {pw.pw_name, pw.pw_uid, GroupsOf(pw.pw_name, pw.pw_gid)};
}

}  // namespace

Identity CurrentIdentity() {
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
  int shift = 0;  // the "other" bits
  if (st.st_uid == who.uid_) {
    shift = 6;
  } else if (std::find(who.groups_.begin(), who.groups_.end(), st.st_gid) != who.groups_.end()) {
    shift = 3;
  }
  int bits = static_cast<int>(st.st_mode >> shift) & 7;
  return (bits & want) == want;
}

void CheckPermissions(CheckContext& ctx, const Identity& who) {
  int problems = 0;
  auto test = [&](const std::string& path, const std::string& label, int want) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return;
    if (Allows(st, who, want)) return;
    std::string text = label + " (" + path + "): ";
    if (S_ISDIR(st.st_mode)) {
      text += who.name_ + " cannot make files in it, and doordrv makes its socket there";
    } else {
      text += who.name_ + " has no " + ((want & W_OK) != 0 ? "read and write" : "read") +
              " permission, and the door needs it";
    }
    ctx.report_.Error(text);
    ++problems;
  };
  for (const DoorFileUse& f : ctx.files_) {
    test(f.unix_path_, f.label_, f.writes_ ? R_OK | W_OK : R_OK);
  }
  test(ctx.dir_, "the node directory", W_OK | X_OK);
  if (problems == 0) {
    ctx.report_.Ok(
        "permissions: " + who.name_ + " may read and write every host file" +
        (who.uid_ == 0 ? " (root may do anything: check as doordrv's user with --as)" : ""));
  }
}

}  // namespace torniq::nodetool
