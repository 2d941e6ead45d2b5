/*
 * Reads the arguments of make into a MakeRequest and looks for node files already present in a
 * directory. ParseMakeOptions goes through the arguments once, checks values with WholeNumber and
 * RateCode, and stops at the first fault with its reason in the error string. The request is
 * filled in along the way, so after a false return it may hold part of the settings.
 */
#include "tools/nodetool/make_options.h"

#include <dirent.h>
#include <strings.h>

#include <algorithm>

#include "doordrv/line/serial_rate.h"

namespace torniq::nodetool {

namespace {

bool RateCode(const std::string& option, int v, std::string* error) {
  // The range test also guarantees that the callers' casts to uint8_t lose nothing.
  if (v >= 0 && v <= 255 && doordrv::SpeedForRateCode(v)) return true;
  *error = option + " " + std::to_string(v) +
           ": no such rate code (0-7 are 110 to 9600, 8-13 are 19200, 38400, 7200, 12000, "
           "14400, 16800)";
  return false;
}

}  // namespace

bool WholeNumber(const std::string& s, int* v) {
  try {
    std::size_t used = 0;
    *v = std::stoi(s, &used);
    // stoi stops at the first character that is no digit: 12x uses 2 of 3 characters and is
    // refused, though v already holds 12. Text without a number or a value too big for int throws
    // and ends in the catch. A sign or leading blanks are accepted.
    return used == s.size();
  } catch (...) {
    return false;
  }
}

bool ParseMakeOptions(const std::vector<std::string>& a, MakeRequest* r, std::string* error) {
  // A first argument with a leading dash is taken for an option, so the directory cannot come
  // after the options.
  if (a.empty() || a[0].empty() || a[0][0] == '-') {
    *error = "make needs a directory first";
    return false;
  }
  r->dir_ = a[0];
  NodeSettings& s = r->settings_;
  const int users = static_cast<int>(SampleUsers().size());
  for (std::size_t i = 1; i < a.size(); ++i) {
    const std::string& o = a[i];
    int v = 0;
    bool takes_value = o == "--user" || o == "--rate" || o == "--locked" || o == "--nodes";
    if (takes_value) {
      // Fetches the value for all four options in one place. A negative number gets through here
      // and is turned down by the range test of its option.
      if (i + 1 >= a.size() || !WholeNumber(a[i + 1], &v)) {
        *error = o + " needs a whole number";
        return false;
      }
      ++i;
    }
    if (o == "--user") {
      if (v < 1 || v > users) {
        *error =
            "--user " + std::to_string(v) + ": the sample has users 1 to " + std::to_string(users);
        return false;
      }
      // An option given twice simply overwrites the earlier value.
      s.user_number_ = v;
    } else if (o == "--rate") {
      if (!RateCode(o, v, error)) return false;
      s.connect_rate_ = static_cast<uint8_t>(v);
    } else if (o == "--locked") {
      if (!RateCode(o, v, error)) return false;
      // The one option sets both the flag and the rate, so the flag is not set without a checked
      // rate.
      s.rate_locked_ = 1;
      s.locked_rate_ = static_cast<uint8_t>(v);
    } else if (o == "--nodes") {
      if (v < 1 || v > 999) {
        *error = "--nodes " + std::to_string(v) + ": a host has 1 to 999 nodes (this is node 1)";
        return false;
      }
      s.node_count_ = static_cast<int16_t>(v);
    } else if (o == "--rip") {
      s.rip_ = true;
    } else if (o == "--no-ansi") {
      s.ansi_ = false;
    } else if (o == "--force") {
      r->force_ = true;
    } else {
      *error = "unknown option \"" + o + "\"";
      return false;
    }
  }
  return true;
}

std::vector<std::string> ExistingNodeFiles(const std::string& dir) {
  std::vector<std::string> found;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return found;
  // The names to look for come from the sample itself, built with default settings.
  const std::vector<NodeFile> sample = SampleNode(NodeSettings{});
  while (const struct dirent* e = ::readdir(d)) {
    for (const NodeFile& f : sample) {
      // Keeps the spelling found on disk, so two files that differ only in case are both listed.
      if (::strcasecmp(e->d_name, f.name_.c_str()) == 0) found.push_back(e->d_name);
    }
  }
  ::closedir(d);
  // readdir promises no order; sorting gives the same list each time.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace torniq::nodetool
