// Each program's --version names the package's version and the door's own,
// the one the door's title shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "terminal/screen_texts.h"
#include "torniq_version.h"

namespace torniq::e2e {
namespace {

std::string Output(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

TEST(VersionTest, EveryProgramNamesThePackageAndTheDoorsOwnVersion) {
  // The title's words and --version tell the same door version.
  ASSERT_EQ(std::string(screen_text::kVersionWords), "version 10C");
  for (const auto& [name, path] : {std::pair{"torniq", TORNIQ_DOOR_BIN},
                                   {"doordrv", TORNIQ_DOORDRV_BIN},
                                   {"nodetool", TORNIQ_NODETOOL_BIN}})
    EXPECT_EQ(Output(std::string("'") + path + "' --version"),
              std::string(name) + " " TORNIQ_VERSION " (door version 10C)\n");
}

}  // namespace
}  // namespace torniq::e2e
