/*
 * Checks nodetool make at two levels: ParseMakeOptions called directly with a table of argument
 * lists, then the built program run against a temporary directory. The second test is one sequence
 * on a shared directory, where each run depends on the files left by the steps before it. It tells
 * a refusal over existing files (exit code 1) from a refused option value (exit code 2), and
 * compares file contents to show what changed.
 */
#include "nodetool/make_options.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/test_kit_test.h"

namespace torniq::nodetool {
namespace {

using test_kit::HasSubstr;
using test_kit::Not;

namespace fs = std::filesystem;

TEST(MakeOptionsTest, ValuesAreCheckedBeforeAnythingIsWritten) {
  struct {
    std::vector<std::string> args;
    // A refused case gives only the beginning of its message. The path of 45 x's and a backslash
    // is 46 characters, one over the limit.
    const char* error;  // empty: accepted
  } cases[] = {
      {{"n", "--user", "4", "--rate", "13", "--locked", "0", "--nodes", "3"}, ""},
      {{"n", "--user", "5"}, "--user 5: the sample has users 1 to 4"},
      {{"n", "--user", "0"}, "--user 0: the sample has users 1 to 4"},
      {{"n", "--rate", "14"}, "--rate 14: no such rate code"},
      {{"n", "--rate", "-1"}, "--rate -1: no such rate code"},
      {{"n", "--locked", "99"}, "--locked 99: no such rate code"},
      {{"n", "--nodes", "0"}, "--nodes 0: a host has 1 to 999 nodes"},
      {{"n", "--nodes", "two"}, "--nodes needs a whole number"},
      {{"n", "--user"}, "--user needs a whole number"},
      {{"n", "--colour"}, "unknown option \"--colour\""},
      {{"n", "--nodes", "3", "--node", "2", "--callers", "3", "--user", "3", "--data-path", "D:\\",
        "--data-dir", "d"},
       ""},
      {{"n", "--callers", "10", "--data-path", "/srv/bbs/DATA/"}, ""},
      {{"n", "--node", "2"}, "--node 2: the host has nodes 1 to 1 (--nodes)"},
      {{"n", "--nodes", "2", "--node", "0"}, "--node 0: the host has nodes 1 to 2"},
      {{"n", "--callers", "3", "--user", "4"}, "--user 4: the sample has users 1 to 3"},
      {{"n", "--callers", "0"}, "--callers 0: from 1 to 8999"},
      {{"n", "--callers", "9000"}, "--callers 9000: from 1 to 8999"},
      {{"n", "--data-path", "DATA"},
       "--data-path DATA: at most 45 characters, ending in a backslash"},
      {{"n", "--data-path", std::string(45, 'x') + "\\"}, "--data-path xxxx"},
      {{"n", "--data-path"}, "--data-path needs a path"},
      {{"n", "--data-dir", "d"}, "--data-dir needs --data-path"},
      {{"--force"}, "make needs a directory first"},
      {{}, "make needs a directory first"},
  };
  for (const auto& c : cases) {
    // A fresh request for each case, since a refused parse can leave values behind.
    MakeRequest r;
    std::string error;
    bool ok = ParseMakeOptions(c.args, &r, &error);
    EXPECT_EQ(ok, std::string(c.error).empty()) << error;
    // For an accepted case the expected prefix is empty, so this comparison holds trivially and
    // the check on `ok` does the work.
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error);
    EXPECT_THAT(error, Not(HasSubstr("\n"))) << "one line";
  }
}

using test_kit::Slurp;

// The program itself: a refused make leaves the directory as it was.
TEST(MakeOptionsTest, MakeRefusesAnExistingNodeAndChangesNothing) {
  const std::string nodetool = TORNIQ_BINARY_DIR "/nodetool/nodetool";
  const test_kit::TempDir temp("nodemake");
  const fs::path dir = temp.path();
  auto run = [&](const std::string& args) {
    int status =
        std::system((nodetool + " make " + dir.string() + " " + args + " 2>/dev/null").c_str());
    // std::system returns a wait status, which has to be unpacked before it can be compared with
    // an exit code; -1 stands for a run that did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(run(""), 0);
  // The sysop's own changes, and a file of any letter case counts.
  std::ofstream(dir / "torniq.cfg", std::ios::trunc) << "1\r\n";
  fs::rename(dir / "USER.SL2", dir / "user.sl2");
  std::ofstream(dir / "user.sl2", std::ios::app) << "x";
  std::string cfg = Slurp(dir / "torniq.cfg"), users = Slurp(dir / "user.sl2");
  // CONFIG.SL2, the two data files and five text files make eight; the renamed user.sl2 still
  // counts because the comparison ignores case.
  EXPECT_EQ(ExistingNodeFiles(dir.string()).size(), 8u);

  EXPECT_EQ(run(""), 1);
  EXPECT_EQ(run("--user 9 --force"), 2);  // a bad value is refused before --force acts
  EXPECT_EQ(Slurp(dir / "torniq.cfg"), cfg);
  EXPECT_EQ(Slurp(dir / "user.sl2"), users);
  // On a case-sensitive file system, a write by the refused runs would show up as a second file
  // beside user.sl2.
  EXPECT_FALSE(fs::exists(dir / "USER.SL2"));

  EXPECT_EQ(run("--force"), 0);
  // The one-line torniq.cfg written above must have been replaced by the sample's text.
  EXPECT_NE(Slurp(dir / "torniq.cfg"), cfg);

  fs::path fresh = dir / "new";
  // The directory does not exist yet, so its absence afterwards shows that the options were
  // refused before any mkdir.
  EXPECT_NE(std::system((nodetool + " make " + fresh.string() + " --nodes 0 2>/dev/null").c_str()),
            0);
  EXPECT_FALSE(fs::exists(fresh)) << "a refused make creates no directory";
}

}  // namespace
}  // namespace torniq::nodetool
