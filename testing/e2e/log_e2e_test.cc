// Whole runs of the real programs for the operator's side: a number outside
// the plan that the simulated line would put through is never dialled, and a
// verification leaves its line in torniq.log, in the system log (a socket
// of the test's own) and in nodetool log.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/test_kit_test.h"
#include "testing/e2e/outside_run.h"
#include "testing/e2e/vterm_screen.h"

namespace torniq::e2e {
namespace {

using test_kit::HasSubstr;
using test_kit::Not;

namespace fs = std::filesystem;

constexpr auto npos = std::string::npos;

class LogEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    ASSERT_EQ(
        std::system((Quote(TORNIQ_NODETOOL_BIN) + " make " + Quote(dir_) + " >/dev/null").c_str()),
        0);
  }
  void TearDown() override {
    if (log_socket_ >= 0) ::close(log_socket_);
  }

  // A datagram socket in the node directory standing in for /dev/log.
  void ListenAsTheSystemLog() {
    log_socket_ = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(log_socket_, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (dir_ / "log.sock").string();
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::copy(path.begin(), path.end(), addr.sun_path);
    ASSERT_EQ(::bind(log_socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  std::string SystemLogDatagram() {
    char buffer[2048];
    const ssize_t n = ::recv(log_socket_, buffer, sizeof buffer, MSG_DONTWAIT);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
  }

  // One run with a script written here; extra doordrv options before "--".
  int Run(const std::string& script, const std::string& options = "") {
    const fs::path script_file = dir_ / "script.txt";
    std::ofstream(script_file) << script;
    std::string cmd =
        env_ + ClockRateEnv(kTestClockRate) + "TORNIQ_SYSLOG_SOCKET=" + Quote(dir_ / "log.sock") +
        " " + Quote(TORNIQ_DOORDRV_BIN) + " -C " + Quote(dir_) + " --fast --answer-after 0 " +
        options + " --script " + Quote(script_file) + " --caller-log " +
        Quote(dir_ / "caller.log") + " --door-output " + Quote(dir_ / "sysop.txt") + " -- " +
        Quote(TORNIQ_DOOR_BIN) + " 2>" + Quote(dir_ / "doordrv.err");
    int status = std::system(cmd.c_str());
    caller_ = Slurp(dir_ / "caller.log");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Diagnostics() {
    return "doordrv: " + Slurp(dir_ / "doordrv.err") + "\nsysop:\n" + Slurp(dir_ / "sysop.txt");
  }

  test_kit::TempDir temp_{"torniq-e2e-log"};
  fs::path dir_;
  std::string env_;  // "NAME=value " settings for the run
  int log_socket_ = -1;
  std::string caller_;
};

// The first ten digits of a typed entry: the number the log names.
std::string TenDigitsOf(const std::string& typed) {
  std::string digits;
  for (char c : typed) {
    if (c >= '0' && c <= '9' && digits.size() < 10) digits += c;
  }
  return digits;
}

const char kToTheForms[] =
    "expect RETURN]\nsend \\r\nexpect RETURN]\nsend \\r\n"
    "expect (Q)uit:\nsend E\nexpect ####):\n";

// Numbers outside the plan in each form: the line routes each dial string
// to the caller, yet nothing is dialled, and the log names the rule.
TEST_F(LogEndToEndTest, ANumberOutsideThePlanIsNeverDialled) {
  struct Case {
    const char* typed;
    const char* form;
    const char* dial;
    const char* rule;
  };
  for (const Case& c :
       {Case{"6129115551", "3", "9115551", "n11"}, Case{"6129115551", "2", "19115551", "n11"},
        Case{"9115550142", "1", "19115550142", "n11"},
        Case{"6129881234", "3", "9881234", "exchange"},
        Case{"8765551234", "1", "18765551234", "region"},
        Case{"8005550142", "1", "18005550142", "type"},
        Case{"*67612555014", "1", "16761255501", "symbol"}}) {
    SCOPED_TRACE(c.dial);
    fs::remove(dir_ / "torniq.log");
    const std::string exclude_before = Slurp(dir_ / "exclude.cfg");
    const std::string user_before = Slurp(dir_ / "USER.SL2");
    const std::string script = std::string(kToTheForms) + "send " + c.typed +
                               "\\r\nexpect (Q)uit:\nsend C\nexpect Choose (1-3):\nsend " + c.form +
                               "\nexpect RETURN]\nsend \\r\n";
    ASSERT_EQ(Run(script, std::string("--route ") + c.dial), 0) << Diagnostics();
    EXPECT_THAT(caller_, HasSubstr("has been excluded")) << Diagnostics();
    EXPECT_THAT(caller_, Not(HasSubstr("RING")));
    EXPECT_THAT(caller_, Not(HasSubstr("about to hang up")));
    EXPECT_EQ(Slurp(dir_ / "exclude.cfg"), exclude_before);
    EXPECT_EQ(Slurp(dir_ / "USER.SL2"), user_before);
    EXPECT_THAT(Slurp(dir_ / "torniq.log"),
                HasSubstr(" dial=" + std::string(c.dial) + " number=" + TenDigitsOf(c.typed) +
                          " outcome=service rule=" + c.rule + " "));
  }
}

// A verification: its line in torniq.log, the same line in the system log
// under the ident torniq, and the run in nodetool log.
TEST_F(LogEndToEndTest, AVerificationIsLoggedInTheFileAndTheSystemLog) {
  ListenAsTheSystemLog();
  const std::string script =
      "expect RETURN]\nsend \\r\nexpect RETURN]\nsend \\r\n"
      "expect (Q)uit:\nsend C\nexpect Choose (1-3):\nsend 2\n"
      "expect (Q)uit:\nsend C\nexpect RING\nsend ATA\\r\n"
      "expect Password:\nsend secret\\r\n";
  // A zone half an hour off the hour, west of UTC: the offset is its own.
  env_ = "TZ=America/St_Johns ";
  ASSERT_EQ(Run(script), 0) << Diagnostics();
  const std::string log = Slurp(dir_ / "torniq.log");
  ASSERT_GE(log.size(), 30u);
  const std::string offset = log.substr(24, 6);
  EXPECT_TRUE(offset == "-03:30" || offset == "-02:30") << log;
  // The dialling line as the door dialled, then the run's end line.
  EXPECT_THAT(log,
              HasSubstr(" node=1 user=2 name=\"ALICE CALLER\" phone=612-555-0142 dial=15550142 "
                        "number=6125550142 outcome=dialling\n"));
  EXPECT_THAT(log,
              HasSubstr(" node=1 user=2 name=\"ALICE CALLER\" phone=612-555-0142 dial=15550142 "
                        "number=6125550142 outcome=verified tries=1 seconds="));
  ASSERT_TRUE(log.ends_with("\n"));
  const std::size_t last = log.rfind('\n', log.size() - 2);
  ASSERT_NE(last, std::string::npos) << log;
  const std::string line = log.substr(last + 1, log.size() - last - 2);
  const std::string datagram = SystemLogDatagram();
  EXPECT_TRUE(datagram.starts_with("<14>")) << datagram;
  EXPECT_THAT(datagram, HasSubstr(" torniq["));
  EXPECT_TRUE(datagram.ends_with("]: " + line)) << datagram;
  EXPECT_THAT(log, Not(HasSubstr("secret")));

  const std::string table = dir_ / "table.txt";
  ASSERT_EQ(std::system(
                (Quote(TORNIQ_NODETOOL_BIN) + " log " + Quote(dir_) + " >" + Quote(table)).c_str()),
            0);
  const std::string shown = Slurp(table);
  EXPECT_THAT(shown, HasSubstr("verified"));
  EXPECT_THAT(shown, HasSubstr("15550142"));
  EXPECT_THAT(shown, HasSubstr("ALICE CALLER"));
}

// Node directories node1..nodeN beside the sample node, each with its own
// CONFIG.SL2 (its node number) and door files, all on the sample node's
// USER.SL2 (DataPath D:\, the drive mapped to the first node's directory).
std::vector<fs::path> NodesSharingOneUserFile(const fs::path& dir, int count) {
  EXPECT_EQ(std::system((Quote(TORNIQ_NODETOOL_BIN) + " make " + Quote(dir) + " --force --nodes " +
                         std::to_string(count) + " >/dev/null")
                            .c_str()),
            0);
  std::string config = Slurp(dir / "CONFIG.SL2");
  EXPECT_EQ(config.size(), 6858u);
  const std::string data_path = "D:\\";
  config[155] = static_cast<char>(data_path.size());
  config.replace(156, data_path.size(), data_path);
  std::vector<fs::path> nodes;
  for (int n = 1; n <= count; ++n) {
    const fs::path node = dir / ("node" + std::to_string(n));
    fs::create_directory(node);
    for (const char* name :
         {"torniq.cfg", "exclude.cfg", "intro.txt", "calldat.txt", "validate.txt"}) {
      fs::copy_file(dir / name, node / name);
    }
    std::string mine = config;
    mine[57] = static_cast<char>(n);
    mine[58] = 0;
    std::ofstream(node / "CONFIG.SL2", std::ios::binary) << mine;
    nodes.push_back(node);
  }
  return nodes;
}

// Starts one doordrv with its door on each node at the same moment, each
// with the script, and waits for all; each node's exit code in its "code".
void RunAllAtOnce(const fs::path& dir, const std::vector<fs::path>& nodes,
                  const std::string& script) {
  std::string all;
  for (const fs::path& node : nodes) {
    all += '(';  // appended, not "(" + ...: g++ 12 at -O3 warns falsely of an overlap
    all += ClockRateEnv(kTestClockRate) + "DOSDRIVE_D=" + Quote(dir) + " " +
           Quote(TORNIQ_DOORDRV_BIN) + " -C " + Quote(node) + " --fast --answer-after 0 --script " +
           Quote(script) + " --caller-log " + Quote(node / "caller.log") + " --door-output " +
           Quote(node / "sysop.txt") + " -- " + Quote(TORNIQ_DOOR_BIN) + " 2>" +
           Quote(node / "doordrv.err") + "; echo $? >" + Quote(node / "code") + ") & ";
  }
  all += "wait";
  ASSERT_EQ(std::system(("bash -c " + Quote(all)).c_str()), 0);
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Eight doors at once, all on one shared USER.SL2: the shared log holds
// eight whole end lines, one a node, each after its dialling line.
TEST_F(LogEndToEndTest, EightDoorsAtOnceLeaveEightWholeLines) {
  constexpr int kNodes = 8;
  const std::vector<fs::path> nodes = NodesSharingOneUserFile(dir_, kNodes);
  RunAllAtOnce(dir_, nodes, std::string(TORNIQ_SOURCE_DIR) + "/testing/e2e/scripts/verify.txt");
  for (const fs::path& node : nodes) {
    EXPECT_EQ(Slurp(node / "code"), "0\n") << node << Slurp(node / "doordrv.err");
  }
  const std::string log = Slurp(dir_ / "torniq.log");
  std::vector<bool> seen(kNodes + 1, false);
  int lines = 0, dialling = 0;
  for (const std::string& line : LinesOf(log)) {
    if (line.ends_with(" outcome=dialling")) {
      ++dialling;
      continue;
    }
    ++lines;
    EXPECT_TRUE(line.starts_with("time=")) << line;
    const std::size_t at = line.find(" node=");
    ASSERT_NE(at, std::string::npos) << line;
    const int node = std::atoi(line.c_str() + at + 6);
    ASSERT_TRUE(node >= 1 && node <= kNodes) << line;
    EXPECT_FALSE(seen[node]) << line;
    seen[node] = true;
    EXPECT_THAT(line, HasSubstr(" user=2 name=\"ALICE CALLER\" phone=612-555-0142 dial=15550142 "
                                "number=6125550142 outcome=verified tries=1 seconds="));
  }
  EXPECT_EQ(lines, kNodes) << log;
  EXPECT_EQ(dialling, kNodes) << log;
  EXPECT_TRUE(log.ends_with("\n"));
}

// Three doors started at once for one number, with at most one callback to
// a number: exactly one dials; the others are stopped by the limit, before
// the hang-up notice or, when they passed that first look together, at the
// count taken under the log's guard just before the dial.
TEST_F(LogEndToEndTest, ThreeDoorsAtOnceUnderALimitOfOneLeaveOneCallback) {
  constexpr int kNodes = 3;
  const std::vector<fs::path> nodes = NodesSharingOneUserFile(dir_, kNodes);
  for (const fs::path& node : nodes) std::ofstream(node / "limits.cfg") << "0\r\n1\r\n";
  // The whole verification; a stopped caller's next expect runs out soon.
  const fs::path script = dir_ / "script.txt";
  std::ofstream(script) << "timeout 120000\n"
                        << Slurp(std::string(TORNIQ_SOURCE_DIR) +
                                 "/testing/e2e/scripts/verify.txt");
  RunAllAtOnce(dir_, nodes, script);
  const std::string log = Slurp(dir_ / "torniq.log");
  int dialling = 0, verified = 0, limited = 0;
  for (const std::string& line : LinesOf(log)) {
    if (line.ends_with(" outcome=dialling")) ++dialling;
    if (line.find(" outcome=verified tries=1 ") != std::string::npos) ++verified;
    if (line.find(" outcome=limit rule=dial count=1 max=1 ") != std::string::npos) ++limited;
  }
  EXPECT_EQ(dialling, 1) << log;
  EXPECT_EQ(verified, 1) << log;
  EXPECT_EQ(limited, kNodes - 1) << log;
  int rang = 0;
  for (const fs::path& node : nodes) rang += Slurp(node / "caller.log").find("RING") != npos;
  EXPECT_EQ(rang, 1);
}

}  // namespace
}  // namespace torniq::e2e
