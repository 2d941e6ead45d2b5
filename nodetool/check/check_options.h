// nodetool check's command line: the node directory, the user the door
// will run as (--as, a name or a uid) and doordrv's --door-output file.
#pragma once

#include <string>
#include <vector>

#include "nodetool/check/node_check.h"

namespace torniq::nodetool {

// `args` after "check".  False with a one-line reason for a missing
// directory, an unknown option, a missing value or a name no user has.
bool ParseCheckOptions(const std::vector<std::string>& args, CheckOptions* options,
                       std::string* error);

}  // namespace torniq::nodetool
