/*
 * Turns a request target into a file and content type by exact match against a fixed table, so the
 * path handed back comes from the table and is never built from the request.
 */
#include "doordrv/callers/web_page.h"

namespace torniq::doordrv {

namespace {

struct Entry {
  std::string_view target;
  std::string_view path;
  std::string_view content_type;
};

constexpr Entry kFiles[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/index.html", "index.html", "text/html; charset=utf-8"},
    {"/page.js", "page.js", "text/javascript; charset=utf-8"},
    {"/page.css", "page.css", "text/css; charset=utf-8"},
    {"/xterm.js", "node_modules/@xterm/xterm/lib/xterm.js", "text/javascript; charset=utf-8"},
    {"/xterm.css", "node_modules/@xterm/xterm/css/xterm.css", "text/css; charset=utf-8"},
};

}  // namespace

bool PageFileFor(std::string_view target, PageFile* file) {
  const std::size_t query = target.find('?');
  // Cut before the comparison, so "/page.js?v=2" is looked up as "/page.js".
  if (query != std::string_view::npos) target = target.substr(0, query);
  for (const Entry& e : kFiles) {
    if (e.target == target) {
      file->path = e.path;
      file->content_type = e.content_type;
      return true;
    }
  }
  return false;
}

}  // namespace torniq::doordrv
