/*
 * Turns the program's own path into a page folder by probing the disk for index.html.
 */
#include "doordrv/run/web_root.h"

#include <filesystem>

namespace torniq::doordrv {

std::string WebRootBeside(const std::string& program) {
  const std::filesystem::path folder = std::filesystem::path(program).parent_path();
  std::error_code ec;
  // With ec passed, a failed lookup reads as absent and falls through instead of throwing.
  if (std::filesystem::exists(folder / "web" / "index.html", ec)) return (folder / "web").string();
  return (folder.parent_path() / "share/torniq/web").string();
}

std::string DefaultWebRoot() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  return WebRootBeside(self.string());
}

}  // namespace torniq::doordrv
