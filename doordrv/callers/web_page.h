// The files of the browser caller's page, under the page's folder (the
// build's web/ folder: the page's own files beside the node_modules that
// npm installed there).  Only these paths are served; every other one is
// not found, so nothing else under the folder (or outside it) is reachable.
#pragma once

#include <string>
#include <string_view>

namespace torniq::doordrv {

struct PageFile {
  std::string path;          // under the page's folder
  std::string content_type;  // for the Content-Type header
};

// The file for a request target ("/", "/page.js", ...; a query is ignored);
// false when the target names none.
bool PageFileFor(std::string_view target, PageFile* file);

// The request target of the WebSocket that is the caller's line.
inline constexpr std::string_view kLineTarget = "/line";

}  // namespace torniq::doordrv
