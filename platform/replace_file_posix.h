// Replacing a small file whole on Linux, for a reader that may look at any
// moment, the writer killed at any moment included: the bytes go to a file
// of their own beside it (NAME.PID.tmp, created new, never through a
// symbolic link), are synced, and that file is renamed over NAME; then the
// directory is synced, so that the rename itself outlives a power cut.  A
// reader finds the old file or the new one, never a part of either.  A
// writer killed before its rename leaves its NAME.PID.tmp behind and NAME
// as it was.
#pragma once

#include <string>
#include <string_view>

namespace torniq {

// Returns an empty text on success, otherwise what failed and why
// ("torniq.res.123.tmp: cannot be created: Permission denied"); on a
// failure NAME is as it was and no temporary file is left.  The new file's
// mode is 0640 less the process's umask.
std::string ReplaceFileWhole(const std::string& path, std::string_view bytes);

}  // namespace torniq
