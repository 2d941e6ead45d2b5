// The permission findings of a node check for the user the door runs as,
// asked of the kernel in a child that takes that user's ids.  Needs root;
// each test says so in one line and skips without it.
#include "nodetool/check/check_access.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "base/test_kit_test.h"
#include "nodetool/check/check_options.h"
#include "nodetool/check/node_check.h"
#include "nodetool/node_files.h"

namespace torniq::nodetool {
namespace {

using test_kit::HasSubstr;

namespace fs = std::filesystem;

// A uid no user has, for "the BBS's user" of a test.
uid_t FreeUid() {
  uid_t uid = 4242;
  while (getpwuid(uid) != nullptr) ++uid;
  return uid;
}

// A sample node at TOP/node, everything owned by a uid of its own, in a
// directory every user may pass through: the node as the guide sets it up.
class AsUserTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: a check --as another user takes its ids";
    temp.emplace("nodeas");
    top = temp->str();
    ::chmod(top.c_str(), 0755);
    node = top + "/node";
    std::string error;
    ASSERT_TRUE(WriteSampleNode(node, NodeSettings{}, &error)) << error;
    uid = FreeUid();
    bbs = *IdentityOf(std::to_string(uid));
    GiveToBbs(node);
  }

  void TearDown() override { temp.reset(); }

  std::string Path(const std::string& name) const { return node + "/" + name; }
  // chown -R to the BBS's user.
  void GiveToBbs(const std::string& path) const {
    ASSERT_EQ(::lchown(path.c_str(), uid, uid), 0);
    if (!fs::is_directory(fs::symlink_status(path))) return;
    for (const auto& e : fs::recursive_directory_iterator(path)) {
      ASSERT_EQ(::lchown(e.path().c_str(), uid, uid), 0);
    }
  }
  // A file as a run as root leaves it: owned by root, with `mode`.
  void RootFile(const std::string& name, const std::string& bytes, mode_t mode) const {
    std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << bytes;
    ASSERT_EQ(::chown(Path(name).c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(Path(name).c_str(), mode), 0);
  }
  void BbsFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << bytes;
    GiveToBbs(Path(name));
  }
  CheckReport Check(const Identity& who) const {
    CheckOptions o;
    o.dir = node;
    o.env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    o.who = who;
    return CheckNode(o);
  }

  std::optional<test_kit::TempDir> temp;  // a fresh one for each SetUp
  std::string top, node;
  uid_t uid = 0;
  Identity bbs;
};

bool Has(const CheckReport& r, Level level, const std::string& text) {
  for (const Finding& f : r.findings()) {
    if (f.level == level && f.text.find(text) != std::string::npos) return true;
  }
  return false;
}

// After one trial run as root, the next run as the BBS's user would end at
// once (doordrv's lock and the sysop's screen) and log nothing; the check
// says so for each file, and passes once the files are the user's again.
TEST_F(AsUserTest, ATrialRunAsRootIsFoundAndTheGuidesFixClearsIt) {
  RootFile("torniq.log", "", 0644);
  RootFile("sysop-screen.txt", "", 0644);
  RootFile("doordrv.lock", "", 0600);
  const std::string u = std::to_string(uid);
  CheckReport r = Check(bbs);
  const struct {
    Level level;
    std::string text;
  } expected[] = {
      {Level::kWarning, "torniq.log (" + Path("torniq.log") + "): uid " + u +
                            " can read it but not write it, and the door writes it (owner "
                            "root:root, mode 0644): runs are not logged"},
      {Level::kError, "doordrv.lock (" + Path("doordrv.lock") + "): uid " + u +
                          " can neither read nor write it, and the door does both (owner "
                          "root:root, mode 0600): doordrv cannot claim the node and ends at once"},
      {Level::kError, "sysop-screen.txt (" + Path("sysop-screen.txt") + "): uid " + u +
                          " cannot write it (owner root:root, mode 0644)"},
      {Level::kError, "; fix: chown " + u + ":" + u + " " + Path("doordrv.lock")},
  };
  for (const auto& e : expected)
    EXPECT_TRUE(Has(r, e.level, e.text)) << e.text << "\n" << r.Format();
  EXPECT_EQ(r.Count(Level::kError), 2) << r.Format();

  // The guide's fix: chown -R bbs:bbs on the node directory.
  GiveToBbs(node);
  r = Check(bbs);
  EXPECT_EQ(r.Count(Level::kError), 0) << r.Format();
  EXPECT_EQ(r.Count(Level::kWarning), 0) << r.Format();
  EXPECT_TRUE(Has(r, Level::kOk, "permissions: uid " + u + " may read and write CONFIG.SL2"))
      << r.Format();
}

// One way each of a node the BBS's user cannot use; the finding names the
// file, its owner and mode, and the fix.
TEST_F(AsUserTest, EachRefusalIsNamedWithItsFix) {
  const std::string u = std::to_string(uid);
  const Identity nobody = *IdentityOf("nobody");
  const Identity numbered = *IdentityOf("999");
  struct Case {
    const char* name;
    std::function<void(AsUserTest&)> change;
    const Identity* who;  // nullptr: the BBS's user
    Level level;
    std::function<std::string(const AsUserTest&)> finding;
  } cases[] = {
      {"the log root 0600 with limits on",
       [](AsUserTest& t) {
         t.BbsFile("limits.cfg", "1\r\n");
         t.RootFile("torniq.log", "", 0600);
       },
       nullptr, Level::kError,
       [&](const AsUserTest& t) {
         return "torniq.log (" + t.Path("torniq.log") + "): uid " + u +
                " can neither read nor write it, and the door does both (owner root:root, mode "
                "0600): runs are not logged and the limits are not applied; fix: chown " +
                u + ":" + u + " " + t.Path("torniq.log");
       }},
      {"limits.cfg root 0600", [](AsUserTest& t) { t.RootFile("limits.cfg", "1\r\n", 0600); },
       nullptr, Level::kError,
       [&](const AsUserTest& t) {
         return "limits.cfg (" + t.Path("limits.cfg") + "): uid " + u +
                " cannot read it, and the door reads it (owner root:root, mode 0600): the door "
                "applies no limits";
       }},
      {"dialplan.cfg root 0600",
       [](AsUserTest& t) { t.RootFile("dialplan.cfg", "local 612\r\n", 0600); }, nullptr,
       Level::kWarning,
       [&](const AsUserTest& t) {
         return "dialplan.cfg (" + t.Path("dialplan.cfg") + "): uid " + u +
                " cannot read it, and the door reads it (owner root:root, mode 0600): the door "
                "sets the whole file aside and dials only the default plan (fixed and mobile lines "
                "of US and CA); fix: chown " +
                u + ":" + u + " " + t.Path("dialplan.cfg");
       }},
      {"a DataPath directory root:bbs 0750",
       [](AsUserTest& t) {
         std::string config = test_kit::Slurp(t.Path("CONFIG.SL2"));
         config[155] = 6;
         config.replace(156, 6, "\\DATA\\");
         t.BbsFile("CONFIG.SL2", config);
         t.BbsFile("limits.cfg", "0\r\n2\r\n");
         fs::create_directory(t.Path("DATA"));
         fs::rename(t.Path("USER.SL2"), t.Path("DATA/USER.SL2"));
         fs::rename(t.Path("NODES.SL2"), t.Path("DATA/NODES.SL2"));
         ASSERT_EQ(::chown(t.Path("DATA").c_str(), 0, t.uid), 0);
         ASSERT_EQ(::chmod(t.Path("DATA").c_str(), 0750), 0);
       },
       nullptr, Level::kError,
       [&](const AsUserTest& t) {
         return "the directory " + t.Path("DATA") + " (owner root:" + u + ", mode 0750): uid " + u +
                " cannot make files in it, and torniq.log is made there: runs are not logged and "
                "the limits are not applied; fix: chown " +
                u + ":" + u + " " + t.Path("DATA");
       }},
      {"a directory on the way closed", [](AsUserTest& t) { ::chmod(t.top.c_str(), 0700); },
       nullptr, Level::kError,
       [&](const AsUserTest& t) {
         return "the directory " + t.top + " (owner root:root, mode 0700): uid " + u +
                " cannot pass through it to the node directory nor to anything else in it; fix: "
                "chmod o+x " +
                t.top;
       }},
      {"--as nobody", [](AsUserTest&) {}, &nobody, Level::kError,
       [&](const AsUserTest& t) {
         return "CONFIG.SL2 (" + t.Path("CONFIG.SL2") +
                "): nobody can read it but not write it, "
                "and the door writes it (owner " +
                u + ":" + u +
                ", mode 0644); fix: chown "
                "nobody:nogroup " +
                t.Path("CONFIG.SL2");
       }},
      {"--as 999", [](AsUserTest&) {}, &numbered, Level::kError,
       [&](const AsUserTest& t) {
         return "the node directory " + t.node + " (owner " + u + ":" + u +
                ", mode 0755): " + numbered.name +
                " cannot make files in it: doordrv makes its socket and its lock "
                "there";
       }},
      // The kernel's answer counts an ACL the mode bits do not show.
      {"an ACL lets the user write a root file",
       [](AsUserTest& t) {
         t.RootFile("exclude.cfg", "1900\r\n1976\r\n", 0644);
         const std::string acl = "setfacl -m u:" + std::to_string(t.uid) + ":rw " +
                                 t.Path("exclude.cfg") + " 2>/dev/null";
         if (std::system(acl.c_str()) != 0) GTEST_SKIP() << "no setfacl, or no ACLs in /tmp";
       },
       nullptr, Level::kOk,
       [&](const AsUserTest&) {
         return "permissions: uid " + u +
                " may read and write CONFIG.SL2, USER.SL2, NODES.SL2 "
                "and exclude.cfg";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.change(*this);
    if (IsSkipped()) return;
    CheckReport r = Check(c.who ? *c.who : bbs);
    EXPECT_TRUE(Has(r, c.level, c.finding(*this))) << c.finding(*this) << "\n" << r.Format();
    EXPECT_EQ(r.Count(Level::kError) > 0, c.level == Level::kError) << r.Format();
  }
}

// Not root, a check --as another user cannot take its ids: it judges from
// the mode bits and says so, and still names what they refuse.
TEST_F(AsUserTest, WithoutRootTheModeBitsAndANote) {
  RootFile("sysop-screen.txt", "", 0644);
  const Identity nobody = *IdentityOf("nobody");
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) _exit(3);
    const std::string said = Check(nobody).Format();
    _exit(::write(out[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 4);
  }
  ::close(out[1]);
  std::string said;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
    said.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_THAT(said,
              HasSubstr("note     the permissions for nobody are judged from owner, group and mode "
                        "bits only (only root can take another user's ids; ACLs are not seen)"))
      << said;
  EXPECT_THAT(said, HasSubstr("ERROR    sysop-screen.txt (" + Path("sysop-screen.txt") +
                              "): nobody cannot write it (owner root:root, mode 0644)"))
      << said;
}

TEST(IdentityTest, ANameOrAUid) {
  struct {
    const char* given;
    bool found;
    uid_t uid;
  } cases[] = {
      {"root", true, 0},
      {"0", true, 0},
      {"nobody", true, 65534},
      {"65534", true, 65534},
      {"no-such-user-xq", false, 0},
      {"4294967295", false, 0},
      {"99999999999", false, 0},
      {"12x", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    std::optional<Identity> who = IdentityOf(c.given);
    EXPECT_EQ(who.has_value(), c.found) << c.given;
    if (who && c.found) {
      EXPECT_EQ(who->uid, c.uid) << c.given;
    }
  }
  // A uid with no user: its own number is its group, and the name says so.
  const uid_t free = FreeUid();
  std::optional<Identity> who = IdentityOf(std::to_string(free));
  ASSERT_TRUE(who);
  EXPECT_EQ(who->name, "uid " + std::to_string(free));
  EXPECT_EQ(who->groups, std::vector<gid_t>{static_cast<gid_t>(free)});
  EXPECT_FALSE(who->known);
}

TEST(CheckOptionsTest, TheCommandLine) {
  struct {
    std::vector<std::string> args;
    const char* error;  // "": accepted
  } cases[] = {
      {{"n"}, ""},
      {{"n", "--as", "root"}, ""},
      {{"--as", "0", "n"}, ""},
      {{"n", "--door-output", "screen.txt", "--as", "nobody"}, ""},
      {{}, "check needs a directory"},
      {{"n", "--as"}, "--as needs a user name or uid"},
      {{"n", "--as", "no-such-user-xq"}, "--as no-such-user-xq: no user has that name"},
      {{"n", "--door-output"}, "--door-output needs a file"},
      {{"n", "m"}, "check takes one directory"},
      {{"n", "--colour"}, "unknown option \"--colour\""},
  };
  for (const auto& c : cases) {
    CheckOptions o;
    std::string error;
    EXPECT_EQ(ParseCheckOptions(c.args, &o, &error), std::string(c.error).empty()) << error;
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error);
  }
  CheckOptions o;
  std::string error;
  ASSERT_TRUE(ParseCheckOptions({"n", "--door-output", "s.txt", "--as", "nobody"}, &o, &error));
  EXPECT_EQ(o.dir, "n");
  EXPECT_EQ(o.door_output, "s.txt");
  EXPECT_EQ(o.who.name, "nobody");
}

}  // namespace
}  // namespace torniq::nodetool
