#include "doordrv/run/web_root.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "base/test_kit_test.h"

namespace torniq::doordrv {
namespace {

namespace fs = std::filesystem;

// An install tree and a build tree under a temporary folder: the page is
// found from the program's own place in each, never from anywhere else.
TEST(WebRootTest, InstalledProgramUsesItsPrefixAndABuildUsesTheFolderBesideIt) {
  const test_kit::TempDir dir("doordrv-webroot");
  ASSERT_FALSE(dir.path().empty());
  const fs::path root = dir.path();

  // Installed: PREFIX/bin/doordrv and PREFIX/share/torniq/web.
  fs::create_directories(root / "usr/bin");
  fs::create_directories(root / "usr/share/torniq/web");
  std::ofstream(root / "usr/share/torniq/web/index.html") << "page";
  EXPECT_EQ(WebRootBeside((root / "usr/bin/doordrv").string()),
            (root / "usr/share/torniq/web").string());
  // A web folder without the page beside an installed program is not taken.
  fs::create_directories(root / "usr/bin/web");
  EXPECT_EQ(WebRootBeside((root / "usr/bin/doordrv").string()),
            (root / "usr/share/torniq/web").string());

  // A build tree: BUILD/doordrv/run/doordrv with web beside it.
  fs::create_directories(root / "build/doordrv/run/web");
  std::ofstream(root / "build/doordrv/run/web/index.html") << "page";
  EXPECT_EQ(WebRootBeside((root / "build/doordrv/run/doordrv").string()),
            (root / "build/doordrv/run/web").string());

  // The running program's answer comes from its own place.
  EXPECT_EQ(DefaultWebRoot(), WebRootBeside(fs::read_symlink("/proc/self/exe").string()));
}

}  // namespace
}  // namespace torniq::doordrv
