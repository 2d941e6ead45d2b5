/*
 * Runs CheckNode on real directories and looks for findings by level and part of their text. A
 * test builds a Node, a fresh sample directory, changes it through the helpers and passes it to
 * Check, which answers environment lookups from the node's own map. Cases with a FIFO, a device or
 * a huge file run through CheckInAChild, so that a check that hangs becomes a failed test and not
 * a stuck run. Allows and ShownLines are also tested directly, without a node.
 */
#include "nodetool/check/node_check.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "base/test_kit_test.h"
#include "nodetool/check/check_texts.h"
#include "nodetool/node_files.h"

namespace torniq::nodetool {
namespace {

using test_kit::HasSubstr;
using test_kit::Not;

namespace fs = std::filesystem;

// A sample node in a fresh directory, with helpers to break it.
class Node {
 public:
  // The body runs after the members below have their values, so dir already names the fresh
  // directory.
  Node() {
    std::string error;
    EXPECT_TRUE(WriteSampleNode(dir, NodeSettings{}, &error)) << error;
  }

  std::string Path(const std::string& name) const { return dir + "/" + name; }
  std::string Read(const std::string& name) const { return test_kit::Slurp(Path(name)); }
  // Makes missing parent directories, then replaces the whole file. The stream is a temporary that
  // closes at the end of its statement, so the bytes are written out before the check reads them.
  void Write(const std::string& name, const std::string& bytes) const {
    fs::create_directories(fs::path(Path(name)).parent_path());
    std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  // Little-endian bytes at `at` of a file.
  void Poke(const std::string& name, std::size_t at, uint32_t value, int width) const {
    std::string b = Read(name);
    // The shift binds tighter than the &, so each turn takes one byte, lowest first: 199 with
    // width 2 writes C7 00. The index is not checked, so `at` + `width` must lie within the file.
    for (int i = 0; i < width; ++i) b[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
    Write(name, b);
  }
  // The path is stored as a length byte at 155 and its characters from 156 on, so "DATA" writes 4
  // and then four characters. What is left of a longer old path stays behind the new one, past the
  // stored length. The length must fit in one byte.
  void DataPath(const std::string& path) const {
    std::string b = Read("CONFIG.SL2");
    b[155] = static_cast<char>(path.size());
    // Replaces as many bytes as it puts in, so the file keeps its size and the later fields keep
    // their offsets.
    b.replace(156, path.size(), path);
    Write("CONFIG.SL2", b);
  }
  // The rename needs the target's directory to exist, so it is made first.
  void Move(const std::string& name, const std::string& to) const {
    fs::create_directories(fs::path(Path(to)).parent_path());
    fs::rename(Path(name), Path(to));
  }

  // SLBBS and the DOSDRIVE_X mappings as this node sees them; a case adds to it and Check hands it
  // on.
  std::map<std::string, std::string> env;
  // Must stay declared before dir, whose initial value is read from it. The name given here turns
  // up in expected findings as "/tmp/nodecheck-".
  test_kit::TempDir temp{"nodecheck"};
  std::string dir = temp.str();
};

// Leaves door_output empty, so doordrv's screen file is sysop-screen.txt in the node directory.
CheckReport Check(const Node& node, const Identity& who) {
  CheckOptions o;
  o.dir = node.dir;
  auto env = node.env;
  // Holds its own copy of the map. A name that is not in it counts as unset, so an SLBBS in the
  // shell that runs the tests has no effect on them.
  o.env = [env](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  o.who = who;
  return CheckNode(o);
}

Identity Me() { return CurrentIdentity(); }

// Level and text must belong to the same finding. The text is searched for in its stored form, in
// which bytes that do not show are already <XX>.
bool Has(const CheckReport& r, Level level, const std::string& text) {
  for (const Finding& f : r.findings()) {
    if (f.level == level && f.text.find(text) != std::string::npos) return true;
  }
  return false;
}

// The baseline for the tests below: the untouched sample gives no error and no warning, so what a
// changed node reports comes from the change.
TEST(NodeCheckTest, TheSampleNodeCanRun) {
  Node node;
  CheckReport r = Check(node, Me());
  EXPECT_EQ(r.Count(Level::kError), 0) << r.Format();
  EXPECT_EQ(r.Count(Level::kWarning), 0) << r.Format();
  EXPECT_TRUE(Has(r, Level::kOk, "this call's user is record 2 (ALICE CALLER)")) << r.Format();
  EXPECT_TRUE(Has(r, Level::kOk, "torniq.cfg line 7, dial command: \"ATDT\"")) << r.Format();
  EXPECT_TRUE(Has(r, Level::kOk, "exclude.cfg: 3 entries")) << r.Format();
}

// The door would extend NODES.SL2 to four records; the check only says so.
TEST(NodeCheckTest, ChecksChangeNothing) {
  Node node;
  // Sets NodeCount to 3. The sample then lacks the records of nodes 1 to 3, which gives the check
  // something the door would write.
  node.Poke("CONFIG.SL2", 59, 3, 2);
  std::map<std::string, std::string> before;
  for (const auto& e : fs::directory_iterator(node.dir)) {
    before[e.path().filename()] = node.Read(e.path().filename());
  }
  CheckReport r = Check(node, Me());
  EXPECT_TRUE(Has(r, Level::kNote,
                  "the door appends 3 empty records (all zero bytes) for nodes 1 to 3, so that it "
                  "holds one for every node from 0 to NodeCount 3"))
      << r.Format();
  std::map<std::string, std::string> after;
  // Lists the directory anew and does not reuse the names in `before`, so a file the check had
  // made would show as an extra entry, and a removed one as a missing entry.
  for (const auto& e : fs::directory_iterator(node.dir)) {
    after[e.path().filename()] = node.Read(e.path().filename());
  }
  EXPECT_EQ(after, before);
}

// Each case breaks a sample node in one way; the check names it at its level.
TEST(NodeCheckTest, BrokenNodesAreNamed) {
  struct Case {
    const char* name;
    // Takes the node by reference because a case may set its env as well as change its files.
    std::function<void(Node&)> change;
    // The level the finding must have. It also settles whether the report as a whole may hold
    // errors, which the loop below tests.
    Level level;
    // A part of the finding's text. Paths are cut after "/tmp/nodecheck-", since the rest of the
    // directory's name differs from run to run.
    const char* finding;
  } cases[] = {
      {"config one byte short",
       [](Node& n) { n.Write("CONFIG.SL2", n.Read("CONFIG.SL2").substr(0, 6857)); }, Level::kError,
       "6857 bytes, not 6858"},
      {"config version 199", [](Node& n) { n.Poke("CONFIG.SL2", 61, 199, 2); }, Level::kError,
       "version 199, below 200"},
      {"no config, no SLBBS", [](Node& n) { fs::remove(n.Path("CONFIG.SL2")); }, Level::kError,
       "not in the node directory, and SLBBS is not set"},
      {"SLBBS on an unmapped drive",
       [](Node& n) {
         n.Move("CONFIG.SL2", "BBS/CONFIG.SL2");
         // The moved file does exist under BBS, but env holds no DOSDRIVE_E, so the drive E: leads
         // nowhere and the finding names the variable to set.
         n.env["SLBBS"] = "E:\\BBS";
       },
       Level::kError, "nor in SLBBS=E:\\BBS (its drive has no mapping: set DOSDRIVE_E)"},
      {"config in SLBBS",
       [](Node& n) {
         n.Move("CONFIG.SL2", "BBS/CONFIG.SL2");
         // A relative SLBBS is taken from the node directory. The finding shows it with a
         // backslash added, "BBS\".
         n.env["SLBBS"] = "BBS";
       },
       Level::kOk, "CONFIG.SL2 in \"BBS\\\" (from SLBBS)"},
      {"config in SLBBS as a Linux directory",
       [](Node& n) {
         n.Move("CONFIG.SL2", "BBS/CONFIG.SL2");
         // A full Linux path also gets the backslash added, which is why the expected text reads
         // "/BBS\".
         n.env["SLBBS"] = n.dir + "/BBS";
       },
       Level::kOk, "/BBS\\\" (from SLBBS): 6858 bytes"},
      {"rooted data path",
       [](Node& n) {
         n.DataPath("\\DATA\\");
         n.Move("USER.SL2", "DATA/USER.SL2");
         n.Move("NODES.SL2", "DATA/NODES.SL2");
       },
       Level::kOk, "DataPath \"\\DATA\\\" is the directory"},
      {"data path without its backslash",
       [](Node& n) {
         n.DataPath("DATA");
         // The directory is there, so the error comes from the missing backslash and not from a
         // missing directory.
         fs::create_directory(n.Path("DATA"));
       },
       Level::kError, "does not end in a backslash"},
      // A Linux DataPath under SLBBS ends in a slash, and the door finds
      // USER.SL2 there.
      {"data path a Linux directory ending in /",
       [](Node& n) {
         n.DataPath(n.dir + "/DATA/");
         n.Move("USER.SL2", "DATA/USER.SL2");
         n.Move("NODES.SL2", "DATA/NODES.SL2");
         // SLBBS names the node directory itself, so CONFIG.SL2 can stay where it is.
         n.env["SLBBS"] = n.dir;
       },
       Level::kOk, "/DATA/USER.SL2: record size 256"},
      {"data path to a missing directory", [](Node& n) { n.DataPath("\\GONE\\"); }, Level::kError,
       "leads to no directory"},
      // Where a DOS path leads nowhere, the Linux path the door tries.
      {"data path through a missing directory", [](Node& n) { n.DataPath("\\GONE\\SUB\\"); },
       Level::kError, "DataPath \"\\GONE\\SUB\\\" leads to no directory (/tmp/nodecheck-"},
      {"user file through a missing directory", [](Node& n) { n.DataPath("\\GONE\\SUB\\"); },
       Level::kError, "/GONE/SUB/USER.SL2) cannot be read"},
      {"nodes file through a missing directory",
       [](Node& n) {
         n.DataPath("\\GONE\\SUB\\");
         // NODES.SL2 is also looked for beside CONFIG.SL2. Left there it would be found, and the
         // finding that names both places would not come.
         fs::remove(n.Path("NODES.SL2"));
       },
       Level::kError, "/GONE/SUB/NODES.SL2 and /tmp/nodecheck-"},
      {"SLBBS through a missing directory",
       [](Node& n) {
         fs::remove(n.Path("CONFIG.SL2"));
         // BBS is not there either, so the DOS path breaks at its first part; the finding then
         // names the Linux path that was tried.
         n.env["SLBBS"] = "BBS\\X";
       },
       Level::kError, "nor in SLBBS=BBS\\X (tried /tmp/nodecheck-"},
      {"SLBBS a Linux directory without CONFIG.SL2",
       [](Node& n) {
         fs::remove(n.Path("CONFIG.SL2"));
         // The directory exists but is empty, so the finding names the place that was tried. The
         // next case leaves the directory out and must be told "no such Linux directory" instead.
         fs::create_directory(n.Path("BBS"));
         n.env["SLBBS"] = n.dir + "/BBS";
       },
       Level::kError, "/BBS (tried /tmp/nodecheck-"},
      {"SLBBS a Linux directory that does not exist",
       [](Node& n) {
         fs::remove(n.Path("CONFIG.SL2"));
         n.env["SLBBS"] = n.dir + "/GONE";
       },
       Level::kError, "/GONE (no such Linux directory)"},
      {"nodes file of one all-zero record",
       [](Node& n) { n.Write("NODES.SL2", std::string(128, '\0')); }, Level::kNote,
       "the door appends 1 empty record (all zero bytes) for node 1, so that it holds one for "
       "every node from 0 to NodeCount 1"},
      {"nodes file of one all-zero record, counted",
       [](Node& n) { n.Write("NODES.SL2", std::string(128, '\0')); }, Level::kOk,
       "NODES.SL2: 128 bytes, 1 record of 128 bytes (node 0)"},
      {"nodes file with a partial record",
       [](Node& n) { n.Write("NODES.SL2", std::string(300, '\x01')); }, Level::kOk,
       ": 300 bytes, 2 records of 128 bytes (nodes 0 to 1), then 44 bytes of a partial record"},
      {"drive with no mapping", [](Node& n) { n.DataPath("D:\\"); }, Level::kError,
       "drive D: has no mapping; set DOSDRIVE_D"},
      {"drive mapped",
       [](Node& n) {
         // The lower-case letter must find DOSDRIVE_D. The drive is mapped to the node directory,
         // so the data files need no move.
         n.DataPath("d:\\");
         n.env["DOSDRIVE_D"] = n.dir;
       },
       Level::kOk, "drive d: is DOSDRIVE_D="},
      {"record size too small", [](Node& n) { n.Poke("USER.SL2", 2, 200, 2); }, Level::kError,
       "record size 200, first record at byte 256; a record needs at least 220"},
      {"record size above the buffer", [](Node& n) { n.Poke("USER.SL2", 2, 300, 2); },
       Level::kError, "at most 256 bytes"},
      {"user file shorter than its header", [](Node& n) { n.Write("USER.SL2", "abc"); },
       Level::kError, "shorter than its 12-byte header"},
      {"user past the file", [](Node& n) { n.Poke("CONFIG.SL2", 616, 9, 4); }, Level::kError,
       "is 9, not a record of USER.SL2 (1 to 4)"},
      {"user without a password", [](Node& n) { n.Poke("CONFIG.SL2", 616, 3, 4); }, Level::kWarning,
       "no password stored"},
      // The door's file layer takes a missing owner write bit for the
      // read-only attribute, whoever runs the check.
      {"user file without its owner write bit",
       [](Node& n) { ::chmod(n.Path("USER.SL2").c_str(), 0444); }, Level::kError,
       "/USER.SL2): its owner may not write it, which the door takes for read-only: it refuses to "
       "open it for writing, also as root; fix: chmod u+w /tmp/nodecheck-"},
      {"no nodes file", [](Node& n) { fs::remove(n.Path("NODES.SL2")); }, Level::kError,
       "NODES.SL2 is neither in DataPath nor beside CONFIG.SL2"},
      {"node number past every record", [](Node& n) { n.Poke("CONFIG.SL2", 57, 5, 2); },
       Level::kError, "READ Error 100"},
      {"no dial command",
       [](Node& n) { n.Write("torniq.cfg", "50\r\n10\r\n1\r\n255\r\n60\r\n30\r\n\r\n+++\r\n"); },
       Level::kError, "dial command: empty"},
      {"letters glued to a number", [](Node& n) { n.Write("torniq.cfg", "50x\r\n"); },
       Level::kError, "Runtime error 106"},
      {"no torniq.cfg", [](Node& n) { fs::remove(n.Path("torniq.cfg")); }, Level::kError,
       "torniq.cfg cannot be read: the door stops at start with \"Runtime error 2"},
      // An empty line among the numbers: every later value one line down.
      // Harmless while each still lands in its own field...
      {"empty line beside the numbers",
       [](Node& n) {
         n.Write("torniq.cfg",
                 "50\r\n\r\n10\r\n1\r\n255\r\n60\r\n30\r\nATDT\r\n+++\r\nATH0\r\nTRUE\r\n");
       },
       Level::kNote,
       "torniq.cfg line 2 is empty: the door passes over it, so access value B and every value "
       "after it come one line further down"},
      {"values taken from the lines below",
       [](Node& n) {
         n.Write("torniq.cfg",
                 "50\r\n\r\n10\r\n1\r\n255\r\n60\r\n30\r\nATDT\r\n+++\r\nATH0\r\nTRUE\r\n");
       },
       Level::kOk, "torniq.cfg line 8, dial command: \"ATDT\""},
      {"the switch one line down",
       [](Node& n) {
         n.Write("torniq.cfg",
                 "50\r\n\r\n10\r\n1\r\n255\r\n60\r\n30\r\nATDT\r\n+++\r\nATH0\r\nTRUE\r\n");
       },
       Level::kOk, "torniq.cfg line 11, add to exclude.cfg: yes"},
      // ...an error once a value lands in another field: here the empty
      // line stood for a value, so the hang-up string takes the switch.
      {"empty line in place of a value",
       [](Node& n) {
         n.Write("torniq.cfg", "50\r\n\r\n1\r\n255\r\n60\r\n30\r\n5\r\n+++\r\nATH0\r\nTRUE\r\n");
       },
       Level::kError,
       "torniq.cfg line 10, hang-up string 2: \"TRUE\" (this is no hang-up string 2"},
      {"a number taken as the dial command",
       [](Node& n) {
         n.Write("torniq.cfg", "\r\n50\r\n10\r\n1\r\n255\r\n60\r\n30\r\n7\r\nATDT\r\n+++\r\n");
       },
       Level::kError, "torniq.cfg line 8, dial command: \"7\" (this is no dial command"},
      {"lines past the tenth",
       [](Node& n) {
         n.Write("torniq.cfg",
                 "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\nATDT\r\n+++\r\nATH0\r\nTRUE\r\nnotes\r\n");
       },
       Level::kNote, "torniq.cfg has 11 lines: the door never reads past line 10"},
      {"lines past the tenth, one line down",
       [](Node& n) {
         n.Write("torniq.cfg",
                 "1\r\n\r\n2\r\n3\r\n4\r\n5\r\n6\r\nATDT\r\n+++\r\nATH0\r\nTRUE\r\nnotes\r\n");
       },
       Level::kNote, "torniq.cfg has 12 lines: the door never reads past line 11"},
      // A file that ends early: what the door takes for the lines it
      // never finds.
      {"torniq.cfg of nine lines",
       [](Node& n) {
         // A missing switch is only a note, so the report must hold no error.
         n.Write("torniq.cfg", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\nATDT\r\n+++\r\nATH0\r\n");
       },
       Level::kNote,
       "torniq.cfg ends after line 9: line 10 is missing, and the door takes add to exclude.cfg "
       "as no (a verified number is not added to exclude.cfg)"},
      {"torniq.cfg of seven lines",
       [](Node& n) { n.Write("torniq.cfg", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\nATDT"); }, Level::kNote,
       "torniq.cfg ends after line 7: lines 8 to 10 are missing, and the door takes hang-up "
       "string 1 as empty (nothing is sent), hang-up string 2 as empty (nothing is sent) and add "
       "to exclude.cfg as no (a verified number is not added to exclude.cfg)"},
      {"malformed number named with its line",
       [](Node& n) { n.Write("torniq.cfg", "50\r\n10\r\n1x\r\n"); }, Level::kError,
       "torniq.cfg line 3, access value C: \"1x\" is no whole number"},
      {"malformed number one line down",
       [](Node& n) { n.Write("torniq.cfg", "50\r\n\r\n10\r\n$G\r\n"); }, Level::kError,
       "torniq.cfg line 4, access value C: \"$G\" is no whole number (digits with an optional + "
       "or -, or $ and hexadecimal digits), taken from this line because an empty line above "
       "moved the numbers down; the door stops at start with \"Runtime error 106"},
      {"dial command without AT",
       [](Node& n) {
         // A command that does not begin with AT is a warning: the door still runs with it.
         n.Write("torniq.cfg", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\nADTT\r\n+++\r\nATH0\r\nTRUE\r\n");
       },
       Level::kWarning, "torniq.cfg line 7, dial command: \"ADTT\" (it does not begin with AT"},
      {"dial command in lower case",
       [](Node& n) {
         // The test for AT takes either case, so this must be Ok and not the warning of the case
         // before.
         n.Write("torniq.cfg", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\natdt\r\n+++\r\nATH0\r\nTRUE\r\n");
       },
       Level::kOk, "torniq.cfg line 7, dial command: \"atdt\""},
      {"dial command cut at 10",
       [](Node& n) {
         // Exactly 10 characters, the longest command that is taken whole.
         n.Write("torniq.cfg",
                 "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\nATX4L0M1DT\r\n+++\r\nATH0\r\nTRUE\r\n");
       },
       Level::kOk, "torniq.cfg line 7, dial command: \"ATX4L0M1DT\""},
      {"dial command longer than 10",
       [](Node& n) {
         // 15 characters: the first 10 are "ATX4L0M1S7", and the 5 left over are "=60DT", which
         // the finding quotes.
         n.Write("torniq.cfg",
                 "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\nATX4L0M1S7=60DT\r\n+++\r\nATH0\r\nTRUE\r\n");
       },
       Level::kWarning,
       "torniq.cfg line 7, dial command: \"ATX4L0M1S7\" (the line holds 15 characters and the "
       "door takes only the first 10; the rest, \"=60DT\", is never sent)"},
      {"switch not TRUE",
       [](Node& n) {
         // A word other than TRUE counts as no, so "yes" turns the switch off. That is a note, as
         // the door runs either way.
         n.Write("torniq.cfg", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\nATDT\r\n+++\r\nATH0\r\nyes\r\n");
       },
       Level::kNote, "add to exclude.cfg: no (\"yes\" is not TRUE)"},
      {"exclusion with dashes", [](Node& n) { n.Write("exclude.cfg", "612-555-0100\r\n"); },
       Level::kError, "holds \"-\": a dial string is digits only"},
      {"exclusion with a trailing blank", [](Node& n) { n.Write("exclude.cfg", "5550100 \r\n"); },
       Level::kError, "holds \" \""},
      {"empty exclusion line", [](Node& n) { n.Write("exclude.cfg", "1900\r\n\r\n"); },
       Level::kNote, "exclude.cfg line 2 is empty"},
      {"Ctrl-Z in the list",
       [](Node& n) {
         // "1900" with its CR LF is 6 bytes, so the Ctrl-Z stands at byte 6 counted from 0. The
         // literal is split because \x1A would otherwise take in the digits that follow.
         n.Write("exclude.cfg",
                 "1900\r\n\x1A"
                 "5550100\r\n");
       },
       Level::kError, "a Ctrl-Z (1Ah) at byte 6 ends the list"},
      {"no exclude.cfg", [](Node& n) { fs::remove(n.Path("exclude.cfg")); }, Level::kError,
       "exclude.cfg cannot be read"},
      {"unknown colour code", [](Node& n) { n.Write("intro.txt", "\\zzHello\r\n"); },
       Level::kWarning, "intro.txt line 1: \"\\zz\" is no colour code"},
      {"UTF-8 in a text",
       [](Node& n) { n.Write("validate.txt", "Merci\r\nd\xC3\xA9j\xC3\xA0\r\n"); }, Level::kWarning,
       "validate.txt line 2 holds bytes of 80h and above"},
      {"calldat too wide",
       [](Node& n) { n.Write("calldat.txt", "\\cy" + std::string(48, 'x') + "\r\n"); },
       Level::kWarning, "calldat.txt line 1 is 48 columns wide"},
      {"no validate.txt", [](Node& n) { fs::remove(n.Path("validate.txt")); }, Level::kNote,
       "the door shows its own thank-you screen"},
  };
  for (const Case& c : cases) {
    // A new node for each case, so no change reaches the next one.
    Node node;
    c.change(node);
    CheckReport r = Check(node, Me());
    EXPECT_TRUE(Has(r, c.level, c.finding)) << c.name << "\n" << r.Format();
    // An error case may bring further errors with it, so one or more will do. Any other case must
    // have none: a note or a warning that comes along with an error would tell the sysop that the
    // door cannot run.
    int errors = r.Count(Level::kError);
    if (c.level == Level::kError) {
      EXPECT_GT(errors, 0) << c.name;
    } else {
      EXPECT_EQ(errors, 0) << c.name << "\n" << r.Format();
    }
  }
}

// Runs `job` (a check and its verdict: "" for pass) in a child; a job
// still running after 20 s is killed and fails.
std::string CheckInAChild(const std::function<std::string()>& job) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  const pid_t child = fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    close(out[0]);
    // The prefix tells a pass from a crash: a passing job sends the five bytes "said:", while a
    // child that dies first sends nothing.
    const std::string said = "said:" + job();
    if (write(out[1], said.data(), said.size()) < 0) _exit(1);
    // _exit ends the child here. A return would carry on with the test loop in a second process,
    // and exit would run the exit handlers and flush the output buffers copied from the parent.
    _exit(0);
  }
  // The parent has to give up its own write end. While it held one, read would not see the end of
  // the pipe after the child is gone, and the loop would wait out the full time.
  close(out[1]);
  std::string got;
  pollfd p{out[0], POLLIN, 0};
  char buf[4096];
  // The 20 s start anew with each wait. The child writes once, after its job, so the first wait is
  // the one that limits the job.
  while (poll(&p, 1, 20000) > 0) {
    const ssize_t n = read(out[0], buf, sizeof buf);
    // 0 is the end of the pipe, once the child has written and gone; below 0 is a failed read.
    // What has come so far is judged below.
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  // Sent even when the child has ended. Its process id cannot be given to another process before
  // waitpid below collects it, so the signal cannot hit a stranger.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  // A search from position 0 backwards can match only at the start, so this asks whether the
  // prefix is there.
  if (got.rfind("said:", 0) != 0) return "the check did not end within 20 s";
  return got.substr(5);
}

// A FIFO, a device, a directory or a link that leads nowhere where the
// door or doordrv opens a file: the door's open refuses it (it never waits,
// and takes regular files only), and the check names what stands there and
// what the refusal does, without waiting on a FIFO either.
TEST(NodeCheckTest, WhatStandsInPlaceOfAFileIsNamed) {
  struct Case {
    // The name in the node directory that is cleared and then filled with what stands in its
    // place.
    const char* file;
    // "fifo", "dir", "loop" (a link to itself), "nowhere" (a link into a
    // directory that does not exist), "later" (a link to a file not made
    // yet), or a device to link to.
    const char* what;
    // Given for log cases only: the same unusable log is a warning without limits and an error
    // with them. No case gives limits and replaces limits.cfg as well, since the file written here
    // would then be in the way.
    const char* limits;  // limits.cfg's bytes, or nullptr for none
    Level level;
    std::string finding;
  } cases[] = {
      {"intro.txt", "fifo", nullptr, Level::kWarning,
       "intro.txt is a FIFO, not a regular file: the door cannot open it, so nothing is shown "
       "after the title"},
      {"calldat.txt", "fifo", nullptr, Level::kWarning,
       "calldat.txt is a FIFO, not a regular file"},
      {"validate.txt", "fifo", nullptr, Level::kWarning,
       "validate.txt is a FIFO, not a regular file"},
      {"intro.txt", "/dev/urandom", nullptr, Level::kWarning,
       "intro.txt is a device, not a regular file"},
      {"intro.txt", "loop", nullptr, Level::kWarning,
       "intro.txt is a symbolic link in a loop (to intro.txt, which leads back round): the door "
       "cannot open it, so nothing is shown after the title"},
      {"USER.SL2", "fifo", nullptr, Level::kError,
       "(a FIFO, not a regular file): the door stops with its configuration error"},
      {"USER.SL2", "/dev/zero", nullptr, Level::kError,
       "(a device, not a regular file): the door stops with its configuration error"},
      {"CONFIG.SL2", "fifo", nullptr, Level::kError,
       "/CONFIG.SL2) is a FIFO, which the door passes over, and SLBBS is not set: the door stops "
       "with its configuration error"},
      {"CONFIG.SL2", "/dev/zero", nullptr, Level::kError,
       "/CONFIG.SL2) is a symbolic link to a character device (/dev/zero), which the door passes "
       "over"},
      {"CONFIG.SL2", "loop", nullptr, Level::kError,
       "/CONFIG.SL2) is a symbolic link in a loop (to CONFIG.SL2, which leads back round), which "
       "the door passes over"},
      // Without limits a log the door cannot open costs the log; with
      // limits, the limits too.
      {"torniq.log", "fifo", nullptr, Level::kWarning,
       "/torniq.log) is a FIFO: every run fails to open it: runs are not logged"},
      {"torniq.log", "fifo", "1\r\n", Level::kError,
       "/torniq.log) is a FIFO: every run fails to open it: runs are not logged and the limits are "
       "not applied"},
      {"torniq.log", "dir", nullptr, Level::kWarning,
       "/torniq.log) is a directory: every run fails to open it"},
      {"torniq.log", "/dev/null", "0\r\n3\r\n", Level::kError,
       "/torniq.log) is a symbolic link to a character device (/dev/null): every run fails to "
       "open it"},
      {"torniq.log", "loop", "1\r\n", Level::kError,
       "/torniq.log) is a symbolic link in a loop (to torniq.log, which leads back round): every "
       "run fails to open it"},
      {"torniq.log", "nowhere", nullptr, Level::kWarning,
       "/torniq.log) is a symbolic link to gone/torniq.log, whose directory does not exist: every "
       "run fails to open it"},
      {"torniq.log", "later", "1\r\n", Level::kNote,
       "/torniq.log) is a symbolic link to logs/torniq.log, which does not exist yet: the door "
       "makes /tmp/nodecheck-"},
      // A limits.cfg the door cannot open means no limits at all.
      {"limits.cfg", "fifo", nullptr, Level::kError,
       "/limits.cfg) is a FIFO: the door cannot read it and applies no limits"},
      {"limits.cfg", "loop", nullptr, Level::kError,
       "/limits.cfg) is a symbolic link in a loop (to limits.cfg, which leads back round): the "
       "door cannot read it and applies no limits"},
      {"limits.cfg", "nowhere", nullptr, Level::kError,
       "/limits.cfg) is a symbolic link to gone/limits.cfg, which does not exist: the door cannot "
       "read it and applies no limits"},
      // A dialplan.cfg the door cannot open is set aside: the default plan.
      {"dialplan.cfg", "fifo", nullptr, Level::kWarning,
       "/dialplan.cfg) is a FIFO: the door sets the whole file aside and dials only the default "
       "plan (fixed and mobile lines of US and CA)"},
      {"dialplan.cfg", "dir", nullptr, Level::kWarning,
       "/dialplan.cfg) is a directory: the door sets the whole file aside"},
      {"dialplan.cfg", "/dev/zero", nullptr, Level::kWarning,
       "/dialplan.cfg) is a symbolic link to a character device (/dev/zero): the door sets"},
      {"dialplan.cfg", "loop", nullptr, Level::kWarning,
       "/dialplan.cfg) is a symbolic link in a loop (to dialplan.cfg, which leads back round): "
       "the door sets the whole file aside"},
      {"dialplan.cfg", "nowhere", nullptr, Level::kWarning,
       "/dialplan.cfg) is a symbolic link to gone/dialplan.cfg, which does not exist: the door "
       "sets the whole file aside"},
      // doordrv's own files.
      {"doordrv.lock", "later", nullptr, Level::kError,
       "/doordrv.lock) is a symbolic link (to logs/doordrv.lock), which doordrv does not follow: "
       "doordrv cannot claim the node and ends at once"},
      {"sysop-screen.txt", "fifo", nullptr, Level::kError,
       "/sysop-screen.txt) is a FIFO: doordrv writes the door's screen there"},
  };
  for (const Case& c : cases) {
    Node node;
    const std::string path = node.Path(c.file);
    // Clears the name for what is put there. Removing a file that is not there is no error, so
    // this serves names the sample may lack.
    fs::remove(path);
    if (c.limits) node.Write("limits.cfg", c.limits);
    const std::string what = c.what;
    if (what == "fifo") {
      // An ASSERT, as the case means nothing without its FIFO; a failure ends the whole test.
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    } else if (what == "dir") {
      fs::create_directory(path);
    } else if (what == "loop") {
      // A relative link is resolved from the directory it stands in, so a link that holds its own
      // name leads back to itself.
      fs::create_symlink(c.file, path);
    } else if (what == "nowhere") {
      // The directory "gone" is not made, so the file cannot be created through the link either.
      fs::create_symlink(std::string("gone/") + c.file, path);
    } else if (what == "later") {
      // Here the directory exists and only the file is missing, so an open that creates files can
      // succeed through the link. That is why the log gives just a note, while doordrv.lock is
      // still an error: doordrv follows no link for it.
      fs::create_directory(node.Path("logs"));
      fs::create_symlink(std::string("logs/") + c.file, path);
    } else {
      // What is left is the full path of a device, which serves as the link's target.
      fs::create_symlink(c.what, path);
    }
    // In a child, because opening a FIFO with no writer can wait for good, and /dev/zero and
    // /dev/urandom never come to an end.
    const std::string said = CheckInAChild([&]() -> std::string {
      CheckReport r = Check(node, Me());
      if (!Has(r, c.level, c.finding)) return "not found in:\n" + r.Format();
      // Compares both ways: an error case must have an error, and a case at a lower level must
      // have none.
      if ((r.Count(Level::kError) > 0) != (c.level == Level::kError)) return r.Format();
      return "";
    });
    EXPECT_EQ(said, "") << c.file << " " << c.what << "\n" << c.finding;
  }
}

// A USER.SL2 of 4 GiB (sparse): the check reads its header and the
// caller's record, counts the records from the file's length, and takes a
// few MB of memory, not the file's size.
TEST(NodeCheckTest, ALargeUserFileIsNotReadWhole) {
  Node node;
  const std::string header = node.Read("USER.SL2").substr(0, 12);
  // Two little-endian numbers of 16 bits, the record size at byte 2 and the start of the first
  // record at byte 4. The casts keep a byte of 80h and above from turning negative before the
  // shift.
  const uint64_t size = uint8_t(header[2]) | uint8_t(header[3]) << 8;
  const uint64_t first = uint8_t(header[4]) | uint8_t(header[5]) << 8;
  // Shifted as a 64-bit value, because 4 << 30 does not fit in a 32-bit int.
  const uint64_t length = uint64_t{4} << 30;
  // Extends the file with zero bytes; where the file system keeps sparse files, they take up
  // almost no disk space.
  fs::resize_file(node.Path("USER.SL2"), length);
  // The count comes from the lengths alone. With a record size of 256 and a first record at 256,
  // it is (4294967296 - 256) / 256 = 16777215 users.
  const std::string users = std::to_string((length - first) / size) + " users";
  const std::string said = CheckInAChild([&]() -> std::string {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    CheckReport r = Check(node, Me());
    getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is the highest use so far, in KB on Linux, and does not fall again. So memory that
    // the check took and gave back still counts.
    const long grew_kb = after.ru_maxrss - before.ru_maxrss;
    if (!Has(r, Level::kOk, users)) return "no \"" + users + "\" in:\n" + r.Format();
    if (!Has(r, Level::kOk, "this call's user is record 2 (ALICE CALLER)")) return r.Format();
    // 64 MB leaves room for ordinary growth and is still far below the 4 GiB that reading the
    // whole file would take.
    if (grew_kb > 64 * 1024) return "the check took " + std::to_string(grew_kb) + " KB more";
    return "";
  });
  EXPECT_EQ(said, "");
}

// Judges the files for a user other than the one who runs the test: the check weighs owner, group
// and mode for the identity it is given, so the test needs no second account.
TEST(NodeCheckTest, FilesTheDoorWritesMustBeWritableByItsUser) {
  Node node;
  ::chmod(node.dir.c_str(), 0755);
  // The modes are set outright, so the result does not hang on the umask the tests run under.
  for (const char* f : {"CONFIG.SL2", "USER.SL2", "NODES.SL2", "exclude.cfg", "torniq.cfg"}) {
    ::chmod(node.Path(f).c_str(), 0644);
  }
  // A user who owns none of the files: the "other" bits apply, read only.
  Identity stranger{"bbs", 4242, {4242}, "4242", true};
  CheckReport r = Check(node, stranger);
  // torniq.cfg is left out here: it has the same mode, but the door only reads it, and the last
  // expectation holds the check to that difference.
  for (const char* f : {"CONFIG.SL2", "USER.SL2", "NODES.SL2", "exclude.cfg"}) {
    EXPECT_TRUE(Has(r, Level::kError,
                    std::string(f) + " (" + node.Path(f) +
                        "): bbs can read it but not write it, and the door writes it"))
        << f << "\n"
        << r.Format();
  }
  EXPECT_FALSE(Has(r, Level::kError, "torniq.cfg")) << "read only is enough\n" << r.Format();
}

// What the door's file layer refuses, and what was never found, as the
// permission findings tell it.
TEST(NodeCheckTest, PermissionFindingsSayWhatTheDoorMeets) {
  // Both identities are plain values handed to the check; the process that runs the test need not
  // be root.
  const Identity root{"root", 0, {0}, "root", true};
  const Identity stranger{"bbs", 4242, {4242}, "4242", true};
  struct Case {
    const char* name;
    std::function<void(Node&)> change;
    Identity who;
    Level level;
    std::string finding;
    // Looked for in findings of every level. It must not be empty, because every text contains the
    // empty string and the case would then fail.
    std::string never;  // no finding holds this
  } cases[] = {
      // The owner's write bit is the read-only attribute, for root too.
      {"root, USER.SL2 without its owner write bit",
       [](Node& n) { ::chmod(n.Path("USER.SL2").c_str(), 0444); }, root, Level::kError,
       "): its owner may not write it, which the door takes for read-only: it refuses to open it "
       "for writing, also as root",
       "may read and write"},
      {"root, exclude.cfg read-only while numbers are added",
       [](Node& n) { ::chmod(n.Path("exclude.cfg").c_str(), 0444); }, root, Level::kError,
       "exclude.cfg (", "permissions: root"},
      {"root, exclude.cfg read-only and only read",
       [](Node& n) {
         ::chmod(n.Path("exclude.cfg").c_str(), 0444);
         // With FALSE in the last line the door adds no numbers to exclude.cfg and only reads it.
         // So the mode that was an error in the case before is now enough, and the file belongs in
         // the list of those that are read.
         n.Write("torniq.cfg", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\nATDT\r\n+++\r\nATH0\r\nFALSE\r\n");
       },
       root, Level::kOk, ", read torniq.cfg, exclude.cfg", "refuses"},
      {"a file it may not even read", [](Node& n) { ::chmod(n.Path("NODES.SL2").c_str(), 0600); },
       stranger, Level::kError, "bbs can neither read nor write it, and the door does both",
       "permissions: bbs"},
      // A file not found is not judged, nor counted as fine.
      {"USER.SL2 missing", [](Node& n) { fs::remove(n.Path("USER.SL2")); }, root, Level::kOk,
       "permissions: root may read and write CONFIG.SL2, NODES.SL2 and exclude.cfg", "USER.SL2,"},
  };
  for (const Case& c : cases) {
    Node node;
    ::chmod(node.dir.c_str(), 0755);
    // Comes after the directory's mode is set, so a case starts from a directory that others may
    // enter and may change it from there.
    c.change(node);
    CheckReport r = Check(node, c.who);
    // The number of errors is not looked at here, so the case without USER.SL2 can ask for its Ok
    // finding whatever else the report holds.
    EXPECT_TRUE(Has(r, c.level, c.finding)) << c.name << "\n" << r.Format();
    for (const Finding& f : r.findings()) {
      EXPECT_THAT(f.text, Not(HasSubstr(c.never))) << c.name << ": " << f.text;
    }
  }
}

TEST(NodeCheckTest, PermissionBits) {
  // The user belongs to two groups, 500 and 20. The cases with group 20 show that the second one
  // counts as well.
  Identity user{"bbs", 500, {500, 20}, "500", true};
  struct {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    // The access asked for, as R_OK and W_OK joined; all of it must be granted. Mode 0400 gives
    // the owner reading only, so R_OK | W_OK is refused.
    int want;
    bool allowed;
  } cases[] = {
      {500, 1, 0600, R_OK | W_OK, true}, {500, 1, 0400, R_OK | W_OK, false},
      {7, 20, 0660, R_OK | W_OK, true},  {7, 20, 0640, R_OK | W_OK, false},
      {7, 9, 0664, R_OK | W_OK, false},  {7, 9, 0666, R_OK | W_OK, true},
      {500, 20, 0066, R_OK, false},  // the owner's bits decide, even when the group's allow
  };
  for (const auto& c : cases) {
    // Filled in by hand and not read from a file, so any owner and group can be tried without the
    // right to change a file's owner.
    struct stat st {};
    st.st_uid = c.uid;
    st.st_gid = c.gid;
    st.st_mode = S_IFREG | c.mode;
    EXPECT_EQ(Allows(st, user, c.want), c.allowed) << std::oct << c.mode << " uid " << c.uid;
  }
}

// Each list holds the widths of the shown lines in order, so it also fixes how many lines there
// are. In "\ye1\cy two" the two codes take nothing, and "1" and " two" make 1 + 4 = 5. A line end
// that closes the text adds no line of its own, but a last line without one, such as "gh", still
// counts.
TEST(ShownLinesTest, WidthsAndCodesAsTheDoorShowsThem) {
  struct {
    const char* name;
    std::string bytes;
    std::vector<int> widths;
  } cases[] = {
      {"CR LF, LF and CR end lines", "ab\r\ncde\nf\rgh", {2, 3, 1, 2}},
      {"colour codes take no column", "\\ye1\\cy two\r\n", {5}},
      {"\\cr breaks a line", "one\\crtwo", {3, 3}},
      {"Ctrl-Z ends the text",
       "abc\x1A"
       "defgh\r\n",
       {3}},
      {"control bytes are dropped",
       "a\tb\x07"
       "c\r\n",
       {3}},
  };
  for (const auto& c : cases) {
    std::vector<int> widths;
    for (const ShownLine& l : ShownLines(c.bytes)) widths.push_back(l.width);
    EXPECT_EQ(widths, c.widths) << c.name;
  }
  // \LC is a colour code in capitals and must be accepted, while \Qz is none and must be kept just
  // as it was written, with its backslash. Both stand on the second line, so its number is tested
  // too.
  std::vector<ShownLine> lines = ShownLines("x\r\n\\Qzy\\LC\r\n");
  // An ASSERT, because lines[1] below would be out of range if there were fewer lines.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].number, 2);
  EXPECT_EQ(lines[1].unknown_codes, std::vector<std::string>{"\\Qz"});
}

}  // namespace
}  // namespace torniq::nodetool
