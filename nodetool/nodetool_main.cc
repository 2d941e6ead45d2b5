// nodetool: makes a sample node directory for the door, checks a node
// directory before the door runs on it, and prints the door's fields of a
// user record, so a sysop can see what a run changed.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "nodetool/check/check_context.h"
#include "nodetool/check/check_options.h"
#include "nodetool/check/node_check.h"
#include "nodetool/locktest.h"
#include "nodetool/make_options.h"
#include "nodetool/node_files.h"
#include "nodetool/run_log_view.h"
#include "nodetool/run_log_view_files.h"
#include "nodetool/show_user.h"
#include "torniq_version.h"

namespace {

// Each command's usage, in the order the full text lists them.
struct CommandUsage {
  const char* name;
  const char* text;
};
constexpr CommandUsage kCommands[] = {
    {"make",
     "nodetool make DIR [--user N] [--rate CODE] [--rip] [--no-ansi] [--nodes N]\n"
     "                  [--node K] [--callers N] [--data-path PATH [--data-dir DIR2]]\n"
     "                  [--locked CODE] [--force]\n"
     "                          a sample node; --node: this node of --nodes; --callers:\n"
     "                          USER.SL2 holds CALLER 1 to N; --data-path: CONFIG.SL2's\n"
     "                          DataPath, USER.SL2 and NODES.SL2 go to DIR2 (kept when\n"
     "                          there); --force replaces the node files in DIR\n"},
    {"check",
     "nodetool check DIR [--as USER|UID] [--door-output FILE]\n"
     "                          a preflight of a node: one finding a line, exit 1 when\n"
     "                          the door would stop or go wrong; permissions for USER\n"
     "                          (as root: the kernel's answer for that user)\n"},
    {"show",
     "nodetool show DIR [N]     the door's fields of user N (default: the caller on line)\n"},
    {"log",
     "nodetool log [DIR] [--since YYYY-MM-DD[ HH:MM]] [--hours N] [--node N]\n"
     "                   [--user N] [--dial DIGITS] [--outcome WORD] [--last N]\n"
     "                   [--summary] [--json]\n"
     "                          the verification log torniq.log and its rotated files:\n"
     "                          the last runs (20; --last 0: all), or the outcomes per day\n"},
    {"locktest",
     "nodetool locktest DIR [DIR2] | --peer DIR\n"
     "                          the locks and their coherence in a shared directory\n"
     "                          (DIR2: another mount of it; --peer: run on two\n"
     "                          machines at once); one finding a line\n"},
    {"hash", "nodetool hash TEXT        the host's password hash of TEXT\n"},
};

// A command's usage under `prefix` ("usage: " or its width in blanks),
// its further lines indented as far.
std::string Formatted(const char* prefix, const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    out += (at == 0 ? prefix : "       ") + text.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return out;
}

std::string FullUsage() {
  std::string out;
  for (const CommandUsage& c : kCommands)
    out += Formatted(out.empty() ? "usage: " : "       ", c.text);
  return out + "       nodetool --help | --version | COMMAND --help\n";
}

int Usage(const std::string& why) {
  std::cerr << "nodetool: " << why << "\n" << FullUsage();
  return 2;
}

// `nodetool COMMAND --help` (or -h anywhere after the command): that
// command's usage.  Nothing else is done.
bool AskedForHelp(const std::vector<std::string>& a) {
  for (std::size_t i = 1; i < a.size(); ++i) {
    if (a[i] == "--help" || a[i] == "-h") return a[0] != "hash" || i == 1;
  }
  return false;
}

int CommandHelp(const std::string& name) {
  for (const CommandUsage& c : kCommands) {
    if (name == c.name) {
      std::cout << Formatted("usage: ", c.text);
      return 0;
    }
  }
  return Usage("unknown command \"" + name + "\"");
}

int Make(const std::vector<std::string>& a) {
  torniq::nodetool::MakeRequest r;
  std::string error;
  if (!torniq::nodetool::ParseMakeOptions({a.begin() + 1, a.end()}, &r, &error)) {
    std::cerr << "nodetool: " << error
              << " (nothing written; nodetool make --help for the options)\n";
    return 2;
  }
  std::vector<std::string> there = torniq::nodetool::ExistingNodeFiles(r.dir);
  if (!there.empty() && !r.force) {
    std::string names;
    for (const std::string& n : there) names += (names.empty() ? "" : ", ") + n;
    std::cerr << "nodetool: " << r.dir << " already holds node files (" << names
              << "); nothing changed: give --force to replace them\n";
    return 1;
  }
  if (!torniq::nodetool::WriteSampleNode(r.dir, r.settings, &error)) {
    std::cerr << "nodetool: " << error << "\n";
    return 1;
  }
  std::cout << "sample node in " << r.dir << ": node " << r.settings.node_number << " of "
            << r.settings.node_count << ", caller on line is user " << r.settings.user_number
            << "\n";
  if (r.data_dir.empty()) return 0;
  // The shared data directory is made once: the next node's make keeps it.
  if (!torniq::nodetool::ExistingNodeFiles(r.data_dir).empty() && !r.force) {
    std::cout << "the data in " << r.data_dir << " is kept (--force replaces it)\n";
    return 0;
  }
  if (!torniq::nodetool::WriteNodeFiles(r.data_dir, torniq::nodetool::SampleData(r.settings),
                                        &error)) {
    std::cerr << "nodetool: " << error << "\n";
    return 1;
  }
  std::cout << "USER.SL2 and NODES.SL2 in " << r.data_dir << ", which DataPath "
            << r.settings.data_path << " has to lead to\n";
  return 0;
}

int Check(const std::vector<std::string>& a) {
  torniq::nodetool::CheckOptions o;
  std::string error;
  if (!torniq::nodetool::ParseCheckOptions({a.begin() + 1, a.end()}, &o, &error)) {
    return Usage(error);
  }
  torniq::nodetool::CheckReport report = torniq::nodetool::CheckNode(o);
  std::cout << report.Format();
  return report.Count(torniq::nodetool::Level::kError) == 0 ? 0 : 1;
}

int Show(const std::vector<std::string>& a) {
  if (a.size() < 2 || a.size() > 3) return Usage("show needs a directory and at most a number");
  std::optional<int> n;
  if (a.size() == 3) {
    int v = 0;
    if (!torniq::nodetool::WholeNumber(a[2], &v)) return Usage("not a record number: " + a[2]);
    n = v;
  }
  return torniq::nodetool::ShowUser(a[1], n, {}, std::cout, std::cerr);
}

int Log(const std::vector<std::string>& a) {
  torniq::nodetool::LogViewOptions o;
  std::string error;
  if (!torniq::nodetool::ParseLogViewOptions({a.begin() + 1, a.end()}, &o, &error)) {
    return Usage(error);
  }
  const std::string path = torniq::nodetool::FindRunLog(o.dir, o.env, &error);
  if (path.empty()) {
    std::cerr << "nodetool: " << error << "\n";
    return 1;
  }
  torniq::nodetool::PosixLogOpener opener;
  return torniq::nodetool::ShowRunLog(o, opener, path, std::cout, std::cerr);
}

int LockTestCommand(const std::vector<std::string>& a) {
  const bool peer = a.size() == 3 && a[1] == "--peer";
  if (a.size() != 2 && a.size() != 3) {
    return Usage("locktest needs a directory and at most a second, or --peer and a directory");
  }
  bool failed = false;
  const auto found = peer ? torniq::nodetool::LockTestPeer(a[2])
                          : torniq::nodetool::LockTest(a[1], a.size() == 3 ? a[2] : a[1]);
  for (const auto& f : found) {
    std::cout << f.line << "\n";
    failed = failed || !f.ok;
  }
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.empty() || a[0] == "-h" || a[0] == "--help") {
    (a.empty() ? std::cerr : std::cout) << FullUsage();
    return a.empty() ? 2 : 0;
  }
  if (a[0] == "--version") {
    std::cout << "nodetool " TORNIQ_VERSION_TEXT "\n";
    return 0;
  }
  if (AskedForHelp(a)) return CommandHelp(a[0]);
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
