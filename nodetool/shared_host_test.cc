// nodetool make's multi-node and shared-data host, as the door and the
// other commands find it: two nodes of one host, each its own CONFIG.SL2,
// sharing USER.SL2 through DataPath; and every command's --help.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/test_kit_test.h"
#include "nodetool/check/node_check.h"
#include "nodetool/show_user.h"

namespace torniq::nodetool {
namespace {

using test_kit::HasSubstr;

namespace fs = std::filesystem;

const std::string kNodetool = TORNIQ_BINARY_DIR "/nodetool/nodetool";

struct Ran {
  int status = -1;
  std::string out;
};

// A shell command, its exit status and what it printed.
Ran Shell(const std::string& command) {
  const test_kit::TempDir temp("nodetool-out");
  const std::string out = (temp / "out").string();
  const int status = std::system(("(" + command + ") >" + out + " 2>&1").c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test_kit::Slurp(out)};
}

class SharedHostTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(top_.empty()); }

  // Node K of `nodes`, caller K on line, DataPath D:\ (DOSDRIVE_D = data).
  Ran MakeNode(int k, int nodes) const {
    return Shell(kNodetool + " make " + top_ + "/node-" + std::to_string(k) + " --nodes " +
                 std::to_string(nodes) + " --node " + std::to_string(k) + " --user " +
                 std::to_string(k) + " --callers " + std::to_string(nodes) +
                 " --data-path 'D:\\' --data-dir " + top_ + "/data");
  }
  PosixDos::EnvLookup Env() const {
    const std::string data = top_ + "/data";
    return [data](std::string_view name) -> std::optional<std::string> {
      if (name == "DOSDRIVE_D") return data;
      return std::nullopt;
    };
  }
  test_kit::TempDir temp_{"nodeshared"};
  std::string top_ = temp_.str();
};

bool Has(const CheckReport& r, Level level, const std::string& text) {
  for (const Finding& f : r.findings()) {
    if (f.level == level && f.text.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(SharedHostTest, TwoNodesShareOneUserFile) {
  ASSERT_EQ(MakeNode(1, 2).status, 0);
  // The second node keeps the data the first made (a sysop's changes too).
  std::ofstream(top_ + "/data/USER.SL2", std::ios::app) << std::string(256, '\0');
  const Ran second = MakeNode(2, 2);
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_THAT(second.out, HasSubstr("the data in " + top_ + "/data is kept")) << second.out;
  EXPECT_EQ(fs::file_size(top_ + "/data/USER.SL2"), 256u + 3 * 256);
  EXPECT_EQ(fs::file_size(top_ + "/data/NODES.SL2"), 2u * 128);
  EXPECT_FALSE(fs::exists(top_ + "/node-1/USER.SL2"));

  for (int k : {1, 2}) {
    SCOPED_TRACE(k);
    CheckOptions o;
    o.dir = top_ + "/node-" + std::to_string(k);
    o.env = Env();
    o.who = CurrentIdentity();
    CheckReport r = CheckNode(o);
    EXPECT_EQ(r.Count(Level::kError), 0) << r.Format();
    const std::string n = std::to_string(k);
    EXPECT_TRUE(Has(r, Level::kOk, "node " + n + " of 2 (several nodes")) << r.Format();
    EXPECT_TRUE(Has(r, Level::kOk, "DataPath \"D:\\\" is the directory " + top_ + "/data"))
        << r.Format();
    EXPECT_TRUE(Has(
        r, Level::kOk,
        "this call's user is record " + n + " (CALLER " + n + "), phone \"612-555-100" + n + "\""))
        << r.Format();

    std::ostringstream out, err;
    ASSERT_EQ(ShowUser(o.dir, std::nullopt, Env(), out, err), 0) << err.str();
    EXPECT_EQ(out.str().substr(0, out.str().find("  PasswordHash")),
              "user " + n + ": CALLER " + n + "\n  PhoneNumber   612-555-100" + n + "\n");
  }
  // The program finds USER.SL2 through DataPath as the door does.
  const Ran shown = Shell(kNodetool + " show " + top_ + "/node-2 1; DOSDRIVE_D=" + top_ + "/data " +
                          kNodetool + " show " + top_ + "/node-2");
  EXPECT_THAT(shown.out, HasSubstr("user 2: CALLER 2")) << shown.out;
  EXPECT_THAT(shown.out, HasSubstr("nodetool: cannot read D:\\USER.SL2"))
      << "without its drive mapping\n"
      << shown.out;
}

// `nodetool COMMAND --help`: that command's usage, and nothing done (make
// and locktest once took --help for a directory).
TEST_F(SharedHostTest, EveryCommandTakesHelp) {
  for (const char* command : {"make", "check", "show", "log", "locktest", "hash"}) {
    SCOPED_TRACE(command);
    const Ran r = Shell("cd " + top_ + " && " + kNodetool + " " + command + " --help");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.rfind("usage: nodetool " + std::string(command) + " ", 0), 0u) << r.out;
    EXPECT_TRUE(fs::is_empty(top_)) << "nothing made";
  }
  const Ran hashed = Shell(kNodetool + " hash x --help");
  EXPECT_EQ(hashed.status, 2) << "hash takes one text\n" << hashed.out;
}

}  // namespace
}  // namespace torniq::nodetool
