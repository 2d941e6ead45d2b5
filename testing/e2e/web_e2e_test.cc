// A caller in the browser: headless Chromium (Debian's) opens the page of
// `doordrv --web` and goes through a whole verification, driven by
// testing/e2e/web_caller.cjs with playwright-core from the build's npm
// packages.  A screenshot of each screen goes to $TORNIQ_SHOTS_DIR (default:
// web-shots in the build; docs/images holds the committed ones).  Both
// programs run on the test clock rate (the door's minute of waits takes a few
// seconds); the browser keeps real time.
//
// Skips when Chromium, node or the npm packages are missing, unless
// TORNIQ_REQUIRE_BROWSER is set (CI sets it: there the test must run).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "base/test_kit_test.h"
#include "testing/e2e/outside_run.h"
#include "testing/e2e/verified_record.h"

namespace torniq::e2e {
namespace {

using test_kit::HasSubstr;

namespace fs = std::filesystem;

// What the browser test needs that is missing; empty when all is there.
std::string MissingForTheBrowser() {
  const char* chromium = std::getenv("TORNIQ_CHROMIUM");
  if (!fs::exists(chromium ? chromium : "/usr/bin/chromium"))
    return "Debian's chromium (apt-get install chromium)";
  if (std::system("command -v node >/dev/null") != 0) return "node";
  for (const char* package : {"playwright-core", "@xterm/xterm"})
    if (!fs::exists(fs::path(TORNIQ_WEB_MODULES) / package))
      return std::string(package) + " in " + TORNIQ_WEB_MODULES + " (the build runs npm ci)";
  return "";
}

TEST(WebCallerEndToEnd, WholeVerificationInChromium) {
  const std::string missing = MissingForTheBrowser();
  if (!missing.empty()) {
    if (std::getenv("TORNIQ_REQUIRE_BROWSER")) FAIL() << "missing: " << missing;
    GTEST_SKIP() << "missing: " << missing;
  }
  const TempDir temp("torniq-web");
  const fs::path dir = temp.path();
  ASSERT_TRUE(MakeSampleNode(dir));
  const std::string user_before = Slurp(dir / "USER.SL2");
  const char* shots_env = std::getenv("TORNIQ_SHOTS_DIR");
  const fs::path shots =
      shots_env ? fs::path(shots_env) : fs::path(TORNIQ_BINARY_DIR) / "web-shots";
  fs::create_directories(shots);

  const int port = FreeLoopbackPort();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  const auto start = std::chrono::steady_clock::now();
  BackgroundDoordrv run(
      {"-C", dir.string(), "--web", address, "--door-output", (dir / "sysop.txt").string()},
      dir / "doordrv.err", kTestClockRate);
  ASSERT_TRUE(BackgroundDoordrv::WaitForText(dir / "doordrv.err", "waiting for a browser", 5000))
      << Slurp(dir / "doordrv.err");

  const std::string expiry_before = TodaysExpiry(30);
  const std::string script = std::string(TORNIQ_SOURCE_DIR) + "/testing/e2e/web_caller.cjs";
  const int caller = std::system(("NODE_PATH=" + Quote(TORNIQ_WEB_MODULES) + " node " +
                                  Quote(script) + " http://" + address + "/ " + Quote(shots) +
                                  " >" + Quote(dir / "caller.out") + " 2>&1")
                                     .c_str());
  const int code = run.Wait(30000);
  const std::string expiry_after = TodaysExpiry(30, SecondsAhead(start, kTestClockRate));
  const std::string out = Slurp(dir / "caller.out");
  const std::string why = "browser: " + out + "\ndoordrv: " + Slurp(dir / "doordrv.err") +
                          "\nsysop:\n" + Slurp(dir / "sysop.txt");
  ASSERT_TRUE(WIFEXITED(caller) && WEXITSTATUS(caller) == 0) << why;
  EXPECT_EQ(code, 0) << why;

  const std::string user_after = Slurp(dir / "USER.SL2");
  EXPECT_TRUE(user_after == VerifiedUserFile(user_before, expiry_before) ||
              user_after == VerifiedUserFile(user_before, expiry_after))
      << why;
  EXPECT_EQ(Slurp(dir / "exclude.cfg"), kVerifiedExcludeCfg);
  EXPECT_FALSE(fs::exists(dir / "doordrv.sock"));

  // Each screen starts at the top left (a clear homes the cursor), and the
  // page closed the line at the door's hang-up.
  EXPECT_THAT(out, HasSubstr("notice row 1:   TORNIQ is about to hang up")) << why;
  EXPECT_THAT(out, HasSubstr("line: the line is closed")) << why;
  for (const char* screen : {"01-title", "05-hang-up-notice", "06-callback", "08-end"})
    EXPECT_TRUE(fs::exists(shots / ("web-caller-" + std::string(screen) + ".png"))) << screen;
}

}  // namespace
}  // namespace torniq::e2e
