// One driver per node: the claim on the node directory that a run holds
// from its start to its end, taken before the socket file is touched.
#pragma once

#include <string>

namespace torniq::doordrv {

// Takes an exclusive lock on the file `name` in the current directory
// (created, mode 0600).  The lock is held as long as the returned
// descriptor is open, and is let go however the process ends, so a killed
// run never leaves the node claimed.  Returns the descriptor, or -1 with a
// message: *busy is set when another run holds the claim.
int ClaimNode(const std::string& name, bool* busy, std::string* error);

// Removes the lock file while the claim is still held, then lets it go.
void ReleaseNode(int fd, const std::string& name);

}  // namespace torniq::doordrv
