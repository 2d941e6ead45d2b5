// nodetool: makes a sample node directory for the door and prints the door's
// fields of a user record, so a sysop can see what a run changed.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/nodetool/node_files.h"
#include "torniq_version.h"

namespace {

const char kUsage[] =
    "usage: nodetool make DIR [--user N] [--rate CODE] [--rip] [--no-ansi] [--nodes N]\n"
    "                         [--locked CODE]\n"
    "       nodetool show DIR [N]     the door's fields of user N (default: the caller on line)\n"
    "       nodetool hash TEXT        the host's password hash of TEXT\n"
    "       nodetool --help | --version\n";

int Usage(const std::string& why) {
  std::cerr << "nodetool: " << why << "\n" << kUsage;
  return 2;
}

bool Slurp(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *bytes = s.str();
  return true;
}

bool Int(const std::string& s, int* v) {
  try {
    std::size_t used = 0;
    *v = std::stoi(s, &used);
    return used == s.size();
  } catch (...) {
    return false;
  }
}

int Make(const std::vector<std::string>& a) {
  if (a.size() < 2) return Usage("make needs a directory");
  torniq::nodetool::NodeSettings s;
  for (std::size_t i = 2; i < a.size(); ++i) {
    int v = 0;
    auto next = [&](int* out) { return i + 1 < a.size() && Int(a[++i], out); };
    if (a[i] == "--user" && next(&v) && v >= 1) {
      s.user_number_ = v;
    } else if (a[i] == "--rate" && next(&v) && v >= 0 && v < 256) {
      s.connect_rate_ = static_cast<uint8_t>(v);
    } else if (a[i] == "--locked" && next(&v) && v >= 0 && v < 256) {
      s.rate_locked_ = 1;
      s.locked_rate_ = static_cast<uint8_t>(v);
    } else if (a[i] == "--nodes" && next(&v) && v >= 0 && v < 1000) {
      s.node_count_ = static_cast<int16_t>(v);
    } else if (a[i] == "--rip") {
      s.rip_ = true;
    } else if (a[i] == "--no-ansi") {
      s.ansi_ = false;
    } else {
      return Usage("bad option or value near \"" + a[i] + "\"");
    }
  }
  std::string error;
  if (!torniq::nodetool::WriteSampleNode(a[1], s, &error)) {
    std::cerr << "nodetool: " << error << "\n";
    return 1;
  }
  std::cout << "sample node in " << a[1] << ": caller on line is user " << s.user_number_ << "\n";
  return 0;
}

int Show(const std::vector<std::string>& a) {
  if (a.size() < 2 || a.size() > 3) return Usage("show needs a directory and at most a number");
  std::string config, users;
  int n = 0;
  if (a.size() == 3) {
    if (!Int(a[2], &n)) return Usage("not a record number: " + a[2]);
  } else {
    if (!Slurp(a[1] + "/CONFIG.SL2", &config)) {
      std::cerr << "nodetool: cannot read " << a[1] << "/CONFIG.SL2\n";
      return 1;
    }
    n = torniq::nodetool::ConfiguredUser(config);
  }
  if (!Slurp(a[1] + "/USER.SL2", &users)) {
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.empty() || a[0] == "-h" || a[0] == "--help") {
    std::cout << kUsage;
    return a.empty() ? 2 : 0;
  }
  if (a[0] == "--version") {
    std::cout << "nodetool " TORNIQ_VERSION "\n";
    return 0;
  }
  if (a[0] == "make") return Make(a);
  if (a[0] == "show") return Show(a);
  if (a[0] == "hash" && a.size() == 2) {
    auto h = torniq::nodetool::HashPassword(a[1]);
    std::printf("%02X %02X %02X\n", h[0], h[1], h[2]);
    return 0;
  }
  return Usage("unknown command \"" + a[0] + "\"");
}
