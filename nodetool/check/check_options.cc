/*
 * Turns the words after "check" into options in one pass from left to right, stopping at the first
 * bad word with its reason in *error and the options partly filled.
 */
#include "nodetool/check/check_options.h"

namespace torniq::nodetool {

bool ParseCheckOptions(const std::vector<std::string>& a, CheckOptions* o, std::string* error) {
  // The current user stands unless --as replaces it below; a repeated option keeps its last value.
  o->who = CurrentIdentity();
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::string& arg = a[i];
    if (arg == "--as" || arg == "--door-output") {
      if (i + 1 >= a.size() || a[i + 1].empty()) {
        *error = arg + (arg == "--as" ? " needs a user name or uid" : " needs a file");
        return false;
      }
      // Stepping i onto the value keeps the loop from reading it as an option or the directory,
      // even when it begins with a dash.
      const std::string& value = a[++i];
      if (arg == "--door-output") {
        o->door_output = value;
        continue;
      }
      std::optional<Identity> who = IdentityOf(value);
      if (!who) {
        *error = "--as " + value + ": no user has that name (give a name or a uid)";
        return false;
      }
      o->who = *who;
    } else if (!arg.empty() && arg[0] == '-') {
      *error = "unknown option \"" + arg + "\"";
      return false;
    } else if (!o->dir.empty()) {
      *error = "check takes one directory (\"" + o->dir + "\", then \"" + arg + "\")";
      return false;
    } else {
      o->dir = arg;
    }
  }
  if (o->dir.empty()) {
    *error = "check needs a directory";
    return false;
  }
  return true;
}

}  // namespace torniq::nodetool
