/*
 * Turns the words after `make` into a checked MakeRequest, and finds sample files already present
 * in a directory. Parsing is one pass that stores values in the request as it meets them, followed
 * by checks that depend on more than one option, so options may come in any order. The first
 * failing check sets the reason and returns false, leaving the request partly filled. Nothing here
 * writes to disk, so a caller can refuse before touching the directory.
 */
#include "nodetool/make_options.h"

#include <dirent.h>
#include <strings.h>

#include <algorithm>

#include "doordrv/line/serial_rate.h"

namespace torniq::nodetool {

namespace {

// One more would need a fifth digit: 1000 + 8999 is 9999, the last number that UsersOf prints in
// four.
constexpr int kMostCallers = 8999;  // phones 612-555-1001 to 612-555-9999
constexpr std::size_t kDataPathMax = 45;

// The range matters beyond the lookup: accepted codes are narrowed to uint8_t, where 256 would
// turn into 0.
bool RateCode(const std::string& option, int v, std::string* error) {
  if (v >= 0 && v <= 255 && doordrv::SpeedForRateCode(v)) return true;
  *error = option + " " + std::to_string(v) +
           ": no such rate code (0-7 are 110 to 9600, 8-13 are 19200, 38400, 7200, 12000, "
           "14400, 16800)";
  return false;
}

}  // namespace

// std::stoi throws on text without a number or past int's range, and stops at the first character
// it can't use. Comparing `used` with the length refuses "3x", though *v already holds 3 by then.
bool WholeNumber(const std::string& s, int* v) {
  try {
    std::size_t used = 0;
    *v = std::stoi(s, &used);
    return used == s.size();
  } catch (...) {
    return false;
  }
}

bool ParseMakeOptions(const std::vector<std::string>& a, MakeRequest* r, std::string* error) {
  if (a.empty() || a[0].empty() || a[0][0] == '-') {
    *error = "make needs a directory first";
    return false;
  }
  r->dir = a[0];
  NodeSettings& s = r->settings;
  bool user_given = false, node_given = false;
  for (std::size_t i = 1; i < a.size(); ++i) {
    const std::string& o = a[i];
    int v = 0;
    if (o == "--data-path" || o == "--data-dir") {
      if (i + 1 >= a.size() || a[i + 1].empty()) {
        *error = o + " needs a path";
        return false;
      }
      (o == "--data-path" ? s.data_path : r->data_dir) = a[++i];
      continue;
    }
    bool takes_value = o == "--user" || o == "--rate" || o == "--locked" || o == "--nodes" ||
                       o == "--node" || o == "--callers";
    if (takes_value) {
      if (i + 1 >= a.size() || !WholeNumber(a[i + 1], &v)) {
        *error = o + " needs a whole number";
        return false;
      }
      ++i;
    }
    if (o == "--user") {
      s.user_number = v;
      user_given = true;
    } else if (o == "--node") {
      // Clamped before narrowing to int16_t, where 65537 would wrap to 1 and pass. It becomes 1000
      // instead, past the highest node count of 999, so the check after the loop refuses it.
      s.node_number = static_cast<int16_t>(std::clamp(v, -1, 1000));
      node_given = true;
    } else if (o == "--callers") {
      if (v < 1 || v > kMostCallers) {
        *error = "--callers " + std::to_string(v) + ": from 1 to " + std::to_string(kMostCallers);
        return false;
      }
      s.callers = v;
    } else if (o == "--rate") {
      if (!RateCode(o, v, error)) return false;
      s.connect_rate = static_cast<uint8_t>(v);
    } else if (o == "--locked") {
      if (!RateCode(o, v, error)) return false;
      s.rate_locked = 1;
      s.locked_rate = static_cast<uint8_t>(v);
    } else if (o == "--nodes") {
      if (v < 1 || v > 999) {
        *error = "--nodes " + std::to_string(v) + ": a host has 1 to 999 nodes";
        return false;
      }
      s.node_count = static_cast<int16_t>(v);
    } else if (o == "--rip") {
      s.rip = true;
    } else if (o == "--no-ansi") {
      s.ansi = false;
    } else if (o == "--force") {
      r->force = true;
    } else {
      *error = "unknown option \"" + o + "\"";
      return false;
    }
  }
  // Counted after the loop because --callers replaces the list: with --callers 3, user 4 is
  // refused although the fixed sample has four.
  const int users = static_cast<int>(UsersOf(s).size());
  if (user_given && (s.user_number < 1 || s.user_number > users)) {
    *error = "--user " + std::to_string(s.user_number) + ": the sample has users 1 to " +
             std::to_string(users);
    return false;
  }
  if (!user_given && s.callers != 0) s.user_number = 1;
  if (node_given && (s.node_number < 1 || s.node_number > s.node_count)) {
    *error = "--node " + std::to_string(s.node_number) + ": the host has nodes 1 to " +
             std::to_string(s.node_count) + " (--nodes)";
    return false;
  }
  if (!s.data_path.empty()) {
    const char last = s.data_path.back();
    // ConfigBytes stores at most 45 characters, so a longer path would be cut and lose its closing
    // separator.
    if (s.data_path.size() > kDataPathMax || (last != '\\' && last != '/' && last != ':')) {
      *error = "--data-path " + s.data_path +
               ": at most 45 characters, ending in a backslash (or a / on a Linux path)";
      return false;
    }
  }
  if (!r->data_dir.empty() && s.data_path.empty()) {
    *error = "--data-dir needs --data-path (the path the door reads to reach it)";
    return false;
  }
  return true;
}

std::vector<std::string> ExistingNodeFiles(const std::string& dir) {
  std::vector<std::string> found;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return found;
  // Default settings have no data path, so USER.SL2 and NODES.SL2 are among the names looked for.
  const std::vector<NodeFile> sample = SampleNode(NodeSettings{});
  while (const struct dirent* e = ::readdir(d)) {
    for (const NodeFile& f : sample) {
      if (::strcasecmp(e->d_name, f.name.c_str()) == 0) found.push_back(e->d_name);
    }
  }
  ::closedir(d);
  // readdir promises no order; sorting keeps the result stable.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace torniq::nodetool
