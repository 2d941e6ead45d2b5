// Where the browser caller's page is served from when --web-root is not
// given, found from where the program itself is: no path of the machine it
// was built on is compiled in.
#pragma once

#include <string>

namespace torniq::doordrv {

// For the program at `program` (an absolute path): the folder `web` beside
// it when that holds index.html (a build tree, where the build links it
// there), else ../share/torniq/web from the program's folder (an install:
// /usr/bin/doordrv serves /usr/share/torniq/web).  Both lie where only
// whoever may replace the program may write.
std::string WebRootBeside(const std::string& program);

// WebRootBeside for this running program (/proc/self/exe); empty when that
// cannot be read.
std::string DefaultWebRoot();

}  // namespace torniq::doordrv
