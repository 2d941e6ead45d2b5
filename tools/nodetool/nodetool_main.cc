// nodetool: makes a sample node directory for the door, checks a node
// directory before the door runs on it, and prints the door's fields of a
// user record, so a sysop can see what a run changed.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tools/nodetool/check_context.h"
#include "tools/nodetool/locktest.h"
#include "tools/nodetool/make_options.h"
#include "tools/nodetool/node_check.h"
#include "tools/nodetool/node_files.h"
#include "tools/nodetool/run_log_view.h"
#include "torniq_version.h"

namespace {

// Goes to stdout when help is asked for and to stderr through Usage, so the output of a wrong call
// never mixes with a command's results.
const char kUsage[] =
    "usage: nodetool make DIR [--user N] [--rate CODE] [--rip] [--no-ansi] [--nodes N]\n"
    "                         [--locked CODE] [--force]\n"
    "                                 a sample node; --force replaces the node files in DIR\n"
    "       nodetool check DIR [--as USER]\n"
    "                                 a preflight of a node: one finding a line, exit 1 when\n"
    "                                 the door would stop or go wrong; permissions for USER\n"
    "       nodetool show DIR [N]     the door's fields of user N (default: the caller on line)\n"
    "       nodetool log [DIR] [--since YYYY-MM-DD] [--user N] [--outcome WORD]\n"
    "                          [--last N] [--summary] [--json]\n"
    "                                 the verification log torniq.log: the last runs (20;\n"
    "                                 --last 0: all), or the outcomes per day\n"
    "       nodetool locktest DIR [DIR2] | --peer DIR\n"
    "                                 the locks and their coherence in a shared directory\n"
    "                                 (DIR2: another mount of it; --peer: run on two\n"
    "                                 machines at once); one finding a line\n"
    "       nodetool hash TEXT        the host's password hash of TEXT\n"
    "       nodetool --help | --version\n";

// Returns 2 so that a command can end with "return Usage(...)". Scripts can tell a call that was
// not understood (2) from a command that ran and failed or found errors (1).
int Usage(const std::string& why) {
  std::cerr << "nodetool: " << why << "\n" << kUsage;
  return 2;
}

// Every command gets the whole argument list with its own word still at a[0], so begin() + 1 is
// valid here and the directory, where there is one, starts at a[1].
int Make(const std::vector<std::string>& a) {
  torniq::nodetool::MakeRequest r;
  std::string error;
  // All options are parsed before the directory is looked at, which is what lets the message
  // promise that nothing was written.
  if (!torniq::nodetool::ParseMakeOptions({a.begin() + 1, a.end()}, &r, &error)) {
    std::cerr << "nodetool: " << error << " (nothing written; nodetool --help for the options)\n";
    return 2;
  }
  // The test for existing files must come before WriteSampleNode. Without --force a single node
  // file found is enough to stop, and its name is listed.
  std::vector<std::string> there = torniq::nodetool::ExistingNodeFiles(r.dir_);
  if (!there.empty() && !r.force_) {
    std::string names;
    for (const std::string& n : there) names += (names.empty() ? "" : ", ") + n;
    std::cerr << "nodetool: " << r.dir_ << " already holds node files (" << names
              << "); nothing changed: give --force to replace them\n";
    return 1;
  }
  if (!torniq::nodetool::WriteSampleNode(r.dir_, r.settings_, &error)) {
    std::cerr << "nodetool: " << error << "\n";
    return 1;
  }
  std::cout << "sample node in " << r.dir_ << ": caller on line is user "
            << r.settings_.user_number_ << "\n";
  return 0;
}

int Check(const std::vector<std::string>& a) {
  // The count is tested before a[2] is read: two arguments are "check DIR", four are "check DIR
  // --as USER", and three are refused.
  if (a.size() != 2 && !(a.size() == 4 && a[2] == "--as")) {
    return Usage("check needs a directory, and at most --as USER");
  }
  torniq::nodetool::CheckOptions o;
  o.dir_ = a[1];
  o.who_ = torniq::nodetool::CurrentIdentity();
  if (a.size() == 4) {
    std::optional<torniq::nodetool::Identity> who = torniq::nodetool::IdentityOf(a[3]);
    if (!who) return Usage("no user named \"" + a[3] + "\"");
    o.who_ = *who;
  }
  torniq::nodetool::CheckReport report = torniq::nodetool::CheckNode(o);
  std::cout << report.Format();
  // Only findings of level kError turn the exit code to 1; findings of other levels are printed
  // but leave it 0.
  return report.Count(torniq::nodetool::Level::kError) == 0 ? 0 : 1;
}

int Show(const std::vector<std::string>& a) {
  if (a.size() < 2 || a.size() > 3) return Usage("show needs a directory and at most a number");
  std::string config, users;
  int n = 0;
  if (a.size() == 3) {
    // With a record number given, CONFIG.SL2 is not read at all, so a user can be shown even when
    // that file is missing.
    if (!torniq::nodetool::WholeNumber(a[2], &n)) return Usage("not a record number: " + a[2]);
  } else {
    if (!torniq::nodetool::CheckContext::Slurp(a[1] + "/CONFIG.SL2", &config)) {
      std::cerr << "nodetool: cannot read " << a[1] << "/CONFIG.SL2\n";
      return 1;
    }
    // A CONFIG.SL2 that is too short gives 0 here. ReadDoorFields refuses record 0, since records
    // count from 1, so that case ends with its message and exit code 1.
    n = torniq::nodetool::ConfiguredUser(config);
  }
  if (!torniq::nodetool::CheckContext::Slurp(a[1] + "/USER.SL2", &users)) {
    std::cerr << "nodetool: cannot read " << a[1] << "/USER.SL2\n";
    return 1;
  }
  torniq::nodetool::DoorFields f;
  std::string error;
  if (!torniq::nodetool::ReadDoorFields(users, n, &f, &error)) {
    std::cerr << "nodetool: " << error << "\n";
    return 1;
  }
  std::cout << torniq::nodetool::FormatDoorFields(n, f);
  return 0;
}

int Log(const std::vector<std::string>& a) {
  torniq::nodetool::LogViewOptions o;
  std::string error;
  if (!torniq::nodetool::ParseLogViewOptions({a.begin() + 1, a.end()}, &o, &error)) {
    return Usage(error);
  }
  const std::string path = torniq::nodetool::FindRunLog(o.dir_, o.env_, &error);
  if (path.empty()) {
    std::cerr << "nodetool: " << error << "\n";
    return 1;
  }
  std::string bytes;
  if (!torniq::nodetool::CheckContext::Slurp(path, &bytes)) {
    std::cerr << "nodetool: no log at " << path << " yet (the door makes it at its first run)\n";
    return 1;
  }
  return torniq::nodetool::ShowRunLog(o, torniq::nodetool::ParseRunLog(bytes), std::cout,
                                      std::cerr);
}

int LockTestCommand(const std::vector<std::string>& a) {
  const bool peer = a.size() == 3 && a[1] == "--peer";
  if (a.size() != 2 && a.size() != 3) {
    return Usage("locktest needs a directory and at most a second, or --peer and a directory");
  }
  bool failed = false;
  // With one directory given, it is passed as both arguments of LockTest; a second one takes the
  // other place.
  const auto found = peer ? torniq::nodetool::LockTestPeer(a[2])
                          : torniq::nodetool::LockTest(a[1], a.size() == 3 ? a[2] : a[1]);
  for (const auto& f : found) {
    std::cout << f.line << "\n";
    // The loop goes on after a failed finding so that all of them are printed; one that is not ok
    // is enough for exit code 1.
    failed = failed || !f.ok;
  }
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.empty() || a[0] == "-h" || a[0] == "--help") {
    std::cout << kUsage;
    return a.empty() ? 2 : 0;
  }
  if (a[0] == "--version") {
    std::cout << "nodetool " TORNIQ_VERSION_TEXT "\n";
    return 0;
  }
  if (a[0] == "make") return Make(a);
  if (a[0] == "show") return Show(a);
  if (a[0] == "check") return Check(a);
  if (a[0] == "log") return Log(a);
  if (a[0] == "locktest") return LockTestCommand(a);

  if (a[0] == "hash" && a.size() == 2) {
    auto h = torniq::nodetool::HashPassword(a[1]);
    std::printf("%02X %02X %02X\n", h[0], h[1], h[2]);
    return 0;
  }
  return Usage("unknown command \"" + a[0] + "\"");
}
