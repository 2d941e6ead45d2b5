// nodetool make's command line, checked in full before anything is written,
// and the guard against writing over a node that is already there.
#pragma once

#include <string>
#include <vector>

#include "nodetool/node_files.h"

namespace torniq::nodetool {

struct MakeRequest {
  std::string dir;
  NodeSettings settings;
  // Where USER.SL2 and NODES.SL2 go when DataPath is set (the Linux
  // directory it leads to); "": they are not written.
  std::string data_dir;
  bool force = false;
};

// The whole of `s` as a decimal number.
bool WholeNumber(const std::string& s, int* v);

// `args` after "make".  False with a one-line reason for a missing
// directory, an unknown option, a value that is no number, a user past the
// sample's users, a rate code that names no speed, fewer than one node, a
// node number past the nodes, a DataPath the door cannot take, or
// --data-dir without --data-path.
bool ParseMakeOptions(const std::vector<std::string>& args, MakeRequest* request,
                      std::string* error);

// The names in `dir` that are one of the sample's files, compared without
// regard to case as the door finds them; empty when dir holds none (or
// does not exist).
std::vector<std::string> ExistingNodeFiles(const std::string& dir);

}  // namespace torniq::nodetool
