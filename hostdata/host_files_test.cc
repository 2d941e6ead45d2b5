/*
 * Exercises the loading of the host files by writing them to a run's directory, calling
 * LoadHostConfig with a selector, and comparing the getters, file bytes, log text and exit code. A
 * fixture::Node describes the files, so its fields must be set before run.Write puts them on disk.
 * Faults come from run.dos.faults, and a competing node is played by OtherNode, timed by callbacks
 * on run.hook; both are set up before the load. Tables of load cases build a fresh HostRun for
 * each row, so open handles and call counts do not carry over.
 */
#include "hostdata/host_files.h"

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "base/test_kit_test.h"
#include "gtest/gtest.h"
#include "hostdata/host_run_test.h"
#include "hostdata/other_node_fake.h"

namespace torniq {
namespace {

namespace fs = std::filesystem;
using Op = FaultSwitch::Op;

constexpr const char* kMismatch = "Version mismatch -- Please run CONFIG program\r\n";

// The base case is node 2 of 3, hence multi-node, with 512 bytes of NODES.SL2. That is exactly
// records 0 to 3, so nothing is extended unless a test shortens the file or raises the count.
class HostFilesTest : public ::testing::Test {
 protected:
  HostFilesTest() {
    node.config.node_number = 2;
    node.config.node_count = 3;
    node.config.user_number = 7;
    node.config.timer_method = 2;
    node.nodes_length = 4 * 128;
  }
  // Selector 3 asks for CONFIG.SL2 and NODES.SL2; 5 is CONFIG.SL2 with CHAT.SL2, and 7 is all
  // three. The files are written on each call, so a test that removes or alters one on disk calls
  // run.Write itself and then loads directly.
  bool Load(uint8_t selector = 3) {
    run.Write(node);
    return run.host.LoadHostConfig(selector);
  }
  // For loads expected to end the program. ExitCodeOf gives -1 when the call returns normally,
  // which the tables below use for rows that must not exit.
  int LoadExit(uint8_t selector = 3) {
    run.Write(node);
    return ExitCodeOf([&] { run.host.LoadHostConfig(selector); });
  }
  std::string Nodes() const { return run.p.ReadFile("NODES.SL2"); }

  HostRun run;
  fixture::Node node;
};

// Sets fields of different widths and checks that each comes back from its own offset. The record
// filled with C proves that node 2 was read from byte 256, and the count of 4 is 512 / 128.
// Without the chat bit CHAT.SL2 must be neither opened nor created.
TEST_F(HostFilesTest, LoadsTheConfigurationAndThisNodesRecord) {
  node.config.data_path = "";
  node.config.connect_rate = 5;
  node.config.caller_rip = 1;
  node.config.com_port = 2;
  node.config.port_setting = 0x1234;
  ASSERT_TRUE(Load());
  const HostConfig& c = run.host.config();
  EXPECT_EQ(c.NodeNumber(), 2);
  EXPECT_EQ(c.NodeCount(), 3);
  EXPECT_EQ(c.ConfigVersion(), 200);
  EXPECT_EQ(c.UserNumber(), 7);
  EXPECT_EQ(c.ConnectRate(), 5);
  EXPECT_EQ(c.ComPort(), 2);
  EXPECT_EQ(c.PortSetting(), 0x1234);
  EXPECT_EQ(c.CallerRip(), 1);
  EXPECT_EQ(c.Byte(3000), fixture::ConfigFiller(3000));  // the host's own bytes, as read
  EXPECT_EQ(run.shared.MultiNode(), 1);
  EXPECT_EQ(run.multitask.TimerMethod(), 2);
  EXPECT_TRUE(run.host.ConfigOpen());
  EXPECT_TRUE(run.host.NodesOpen());
  EXPECT_FALSE(run.host.ChatOpen());
  EXPECT_EQ(run.host.ConfigDir(), "");
  const auto& rec = run.host.NodeRecord();
  EXPECT_EQ(std::string(rec.begin(), rec.end()), std::string(128, 'C'));  // record 2
  EXPECT_EQ(run.Log(), "");
  EXPECT_FALSE(fs::exists(run.p.Path("CHAT.SL2")));
  EXPECT_EQ(run.host.NodeRecordCount(), 4);
}

// The count is signed: -1 must give single node, though read as unsigned it would be 65535. Node
// number 0 keeps this node's record inside a one-record file, which the counts 0 and -1 do not
// extend.
TEST_F(HostFilesTest, NodeCountDecidesMultiNode) {
  struct Case {
    int16_t count;
    uint8_t multi;
  } cases[] = {{1, 0}, {2, 1}, {0, 0}, {-1, 0}, {255, 1}};
  for (const Case& t : cases) {
    HostRun r;
    fixture::Node n;
    n.config.node_number = 0;
    n.config.node_count = t.count;
    n.nodes_length = 128;
    // Counts above 1 get a file that is already complete, 256 records for 255 nodes, so the guard
    // and the extension stay out of this test.
    if (t.count > 1) n.nodes_length = (t.count + 1) * 128;
    r.Write(n);
    ASSERT_TRUE(r.host.LoadHostConfig(3)) << t.count;
    EXPECT_EQ(r.shared.MultiNode(), t.multi) << t.count;
  }
}

// A missing file is an ordinary false with nothing logged, unlike a mismatch. The load stops
// before ReadHostConfig, so the configuration is still all zero.
TEST_F(HostFilesTest, AMissingConfigIsFalseAndSilent) {
  run.Write(node);
  fs::remove(run.p.Path("CONFIG.SL2"));
  EXPECT_FALSE(run.host.LoadHostConfig(3));
  EXPECT_EQ(run.Log(), "");
  EXPECT_FALSE(run.host.ConfigOpen());
  EXPECT_FALSE(run.host.NodesOpen());
  EXPECT_EQ(run.host.config().UserNumber(), 0);
}

// Size is tested on the search result before the file is opened, version only after the record has
// been read. An empty file counts as found, so it is a mismatch and not a missing file. The limit
// is inclusive: 200 loads, 199 exits.
TEST_F(HostFilesTest, SizeOrVersionMismatchEndsWithExitCodeOne) {
  struct Case {
    const char* name;
    std::size_t size;
    int16_t version;
    int exit;
  } cases[] = {
      {"one byte short", 6857, 200, 1},
      {"one byte long", 6859, 200, 1},
      {"empty", 0, 200, 1},
      {"version 199", 6858, 199, 1},
      {"negative version", 6858, -1, 1},
      {"version 200", 6858, 200, -1},
      {"version 201", 6858, 201, -1},
  };
  for (const Case& t : cases) {
    HostRun r;
    fixture::Node n;
    n.config.size = t.size;
    n.config.config_version = t.version;
    r.Write(n);
    EXPECT_EQ(ExitCodeOf([&] { r.host.LoadHostConfig(3); }), t.exit) << t.name;
    EXPECT_EQ(r.Log(), t.exit == 1 ? kMismatch : "") << t.name;
    // In the version rows CONFIG.SL2 was already open when the mismatch was seen, so these checks
    // show that it was closed before the exit.
    if (t.exit == 1) {
      EXPECT_FALSE(r.host.ConfigOpen()) << t.name;
      EXPECT_FALSE(r.host.NodesOpen()) << t.name;
    }
  }
}

// The search accepts the read-only attribute, but the open asks for shared read-write access and
// is refused. That gives false without a log line, not a mismatch.
TEST_F(HostFilesTest, AReadOnlyConfigIsFoundButNotOpened) {
  run.Write(node);
  fs::permissions(run.p.Path("CONFIG.SL2"), fs::perms::owner_read);
  EXPECT_FALSE(run.host.LoadHostConfig(3));
  EXPECT_EQ(run.Log(), "");
  EXPECT_FALSE(run.host.ConfigOpen());
}

// No configuration is written to the run's own directory, so the first search fails and SLBBS
// decides. The directory keeps the case it was given in, gets a backslash only where one is
// needed, and D: stays drive-relative.
TEST_F(HostFilesTest, SlbbsNamesTheConfigDirectory) {
  struct Case {
    const char* slbbs;
    const char* config_dir;
  } cases[] = {
      {"C:\\BBS", "C:\\BBS\\"},
      {"C:\\BBS\\", "C:\\BBS\\"},
      {"c:\\bbs", "c:\\bbs\\"},
      {"D:", "D:"},
  };
  for (const Case& t : cases) {
    HostRun r;
    fs::create_directories(r.p.dir / "cdrive" / "BBS");
    fs::create_directories(r.p.dir / "ddrive");
    // These variables map the DOS drive letters to directories of this run.
    r.p.platform_env["DOSDRIVE_C"] = (r.p.dir / "cdrive").string();
    r.p.platform_env["DOSDRIVE_D"] = (r.p.dir / "ddrive").string();
    fs::path where = t.config_dir[0] == 'D' ? r.p.dir / "ddrive" : r.p.dir / "cdrive" / "BBS";
    fixture::Node n;
    n.config.user_number = 42;
    fixture::WriteNode(where, n);
    r.dos.env["SLBBS"] = t.slbbs;
    ASSERT_TRUE(r.host.LoadHostConfig(3)) << t.slbbs;
    EXPECT_EQ(r.host.ConfigDir(), t.config_dir) << t.slbbs;
    EXPECT_EQ(r.host.ConfigFile().name, std::string(t.config_dir) + "CONFIG.SL2");
    EXPECT_EQ(r.host.config().UserNumber(), 42) << t.slbbs;
    // DataPath is empty: NODES.SL2 is not in the current directory, so the
    // one beside CONFIG.SL2 is used.
    EXPECT_EQ(r.host.NodesFile().name, std::string(t.config_dir) + "NODES.SL2");
  }
}

// SLBBS set on Linux to the BBS's directory finds CONFIG.SL2 there, and
// NODES.SL2 beside it; DataPath keeps the DOS rules: a rooted DataPath is
// taken from the node directory.
TEST_F(HostFilesTest, SlbbsMayBeALinuxDirectory) {
  const test_kit::TempDir bbs_dir("slbbs");
  const std::string bbs = bbs_dir.str();
  fixture::Node there;
  there.config.user_number = 42;
  there.config.data_path = "\\DATA\\";
  fixture::WriteNode(bbs, there);
  // The files are split so that each check names one directory: CONFIG.SL2 and NODES.SL2 remain
  // only in the SLBBS directory, USER.SL2 only in DATA under the node directory. The nodes file is
  // therefore found on the second try, and OpenUserFile can succeed only through DataPath.
  fs::remove(fs::path(bbs) / "USER.SL2");
  fs::create_directories(run.p.dir / "DATA");
  fixture::WriteNode(run.p.dir / "DATA", there);
  fs::remove(run.p.dir / "DATA" / "CONFIG.SL2");
  fs::remove(run.p.dir / "DATA" / "NODES.SL2");
  // The door reads SLBBS and the Linux layer maps it: on Linux one
  // environment, in the fake two.
  run.dos.env["SLBBS"] = bbs;
  run.p.platform_env["SLBBS"] = bbs;
  ASSERT_TRUE(run.host.LoadHostConfig(3));
  // The Linux path ends in no backslash, so AddDirSeparator adds one as it would for a DOS path.
  EXPECT_EQ(run.host.ConfigDir(), bbs + "\\");
  EXPECT_EQ(run.host.config().UserNumber(), 42);
  EXPECT_EQ(run.host.NodesFile().name, bbs + "\\NODES.SL2");
  EXPECT_TRUE(run.user.OpenUserFile());
  run.host.CloseHostFiles();
}

// Both directories hold a CONFIG.SL2, told apart by user number 7 here and 99 in SLBBS. Since the
// first search succeeds, ConfigDir stays empty. NODES.SL2 is then missed in DataPath and found
// through that empty directory, hence the plain name.
TEST_F(HostFilesTest, TheCurrentDirectoryWinsOverSlbbs) {
  fs::create_directories(run.p.dir / "bbs");
  fixture::Node elsewhere;
  elsewhere.config.user_number = 99;
  fixture::WriteNode(run.p.dir / "bbs", elsewhere);
  run.dos.env["SLBBS"] = "bbs";
  node.config.data_path = "DATA\\";  // no NODES.SL2 there
  ASSERT_TRUE(Load());
  EXPECT_EQ(run.host.ConfigDir(), "");
  EXPECT_EQ(run.host.config().UserNumber(), 7);
  EXPECT_EQ(run.host.NodesFile().name, "NODES.SL2");
}

// An unset SLBBS reads as an empty string, so the second search has the same name as the first.
// The count of 2 pins that repeat down.
TEST_F(HostFilesTest, SlbbsUnsetRepeatsTheSearchHereOnly) {
  run.Write(node);
  fs::remove(run.p.Path("CONFIG.SL2"));
  EXPECT_FALSE(run.host.LoadHostConfig(3));
  EXPECT_EQ(run.dos.faults.calls(Op::kFind), 2);
  EXPECT_EQ(run.Log(), "");
}

// NODES.SL2 exists in both places, and the fill byte tells which one was read: d from DataPath,
// where the current directory's record 2 would give C. Four full records keep the extension from
// touching the file.
TEST_F(HostFilesTest, NodesFileInDataPathComesFirst) {
  fs::create_directories(run.p.dir / "data");
  node.config.data_path = "DATA\\";
  run.Write(node);
  fixture::WriteBytes(run.p.dir / "data" / "NODES.SL2", std::string(4 * 128, 'd'));
  ASSERT_TRUE(run.host.LoadHostConfig(3));
  EXPECT_EQ(run.host.NodesFile().name, "DATA\\NODES.SL2");
  EXPECT_EQ(run.host.NodeRecord()[0], 'd');
}

// A length of -1 leaves NODES.SL2 out. CONFIG.SL2 is open by then and must be closed again, but
// closing does not clear the values already read.
TEST_F(HostFilesTest, NoNodesFileAnywhereIsFalseWithEverythingClosed) {
  node.nodes_length = -1;
  EXPECT_FALSE(Load());
  EXPECT_FALSE(run.host.ConfigOpen());
  EXPECT_FALSE(run.host.NodesOpen());
  EXPECT_EQ(run.Log(), "");
  EXPECT_EQ(run.host.config().UserNumber(), 7);  // what was read stays
}

// Each row lets the load succeed, so the node number must lie inside the extended file. In the
// first row 300 / 128 gives 2 whole records; writing starts at byte 256, and the 44 bytes of the
// broken record become zeros. In the second, counting starts at record 5, past the last one
// needed. With 384 bytes records 0 to 2 exist and only record 3 is added. A count of -1 ends the
// loop before its first pass.
TEST_F(HostFilesTest, ShortNodesFilesGetZeroRecords) {
  struct Case {
    const char* name;
    int16_t count;
    uint16_t number;
    std::size_t length;
    std::string after;
  } cases[] = {
      {"300 bytes, 3 nodes: records 2 and 3 from byte 256", 3, 1, 300,
       fixture::NodesBytes(256) + std::string(256, '\0')},
      {"640 bytes, 3 nodes: nothing written", 3, 1, 640, fixture::NodesBytes(640)},
      {"exactly 3 nodes' records, 3 nodes: record 3 added", 3, 1, 384,
       fixture::NodesBytes(384) + std::string(128, '\0')},
      {"empty, 0 nodes: record 0", 0, 0, 0, std::string(128, '\0')},
      {"one record, negative count: nothing", -1, 0, 128, fixture::NodesBytes(128)},
      {"empty, 1 node", 1, 1, 0, std::string(256, '\0')},
  };
  for (const Case& t : cases) {
    HostRun r;
    fixture::Node n;
    n.config.node_count = t.count;
    n.config.node_number = t.number;
    n.nodes_length = static_cast<long>(t.length);
    r.Write(n);
    ASSERT_TRUE(r.host.LoadHostConfig(3)) << t.name;
    EXPECT_EQ(r.p.ReadFile("NODES.SL2"), t.after) << t.name;
  }
}

// One node needs records 0 and 1, which 256 bytes hold, so nothing is added. Node 5's record would
// start at byte 640, past the end, and its read ends the run with code 2. The extension follows
// the node count, not the node number.
TEST_F(HostFilesTest, ANodeNumberPastTheFileIsAReadError) {
  node.config.node_count = 1;
  node.config.node_number = 5;
  node.nodes_length = 256;
  EXPECT_EQ(LoadExit(), 2);
  EXPECT_EQ(run.Log(), "READ Error 100 on file NODES.SL2\r\n");
  EXPECT_EQ(Nodes(), fixture::NodesBytes(256));
}

// With one node there is nobody to guard against, so the lock list must stay empty while records 0
// and 1 are still written, 256 bytes in all.
TEST_F(HostFilesTest, SingleNodeExtensionTakesNoLock) {
  node.config.node_count = 1;
  node.config.node_number = 1;
  node.nodes_length = 0;
  ASSERT_TRUE(Load());
  EXPECT_TRUE(run.dos.lock_calls.empty());
  EXPECT_EQ(Nodes(), std::string(256, '\0'));
}

// Exactly two calls are expected, the guard taken with mode 0 and released with mode 1. The record
// writes and the read of this node's record add no locks of their own.
TEST_F(HostFilesTest, MultiNodeExtensionHappensUnderTheGuard) {
  node.nodes_length = 128;
  ASSERT_TRUE(Load());
  ASSERT_EQ(run.dos.lock_calls.size(), 2u);
  EXPECT_EQ(run.dos.lock_calls[0].mode, 0);
  EXPECT_EQ(run.dos.lock_calls[0].offset, 0x7FFFFFF0u);
  EXPECT_EQ(run.dos.lock_calls[0].length, 1u);
  EXPECT_EQ(run.dos.lock_calls[1].mode, 1);
  EXPECT_EQ(Nodes(), fixture::NodesBytes(128) + std::string(3 * 128, '\0'));
  // The guard lies past every record: a host that knows nothing of it can
  // lock any record or the header meanwhile.
  OtherNode host;
  ASSERT_TRUE(host.Open(run.Unix("NODES.SL2")));
  EXPECT_TRUE(host.Lock(0, 512));
}

// The first length query, in RecordCount, reports 256 bytes, so the loop starts at record 2
// although the host has just filled it. The second query, made before the write, sees 384 bytes,
// enough for record 2, which is skipped. Record 3 would end at 512 and gets zeros. Without the
// second query the Z bytes would be lost.
TEST_F(HostFilesTest, ARecordAnotherNodeFillsDuringTheExtensionSurvives) {
  node.nodes_length = 256;  // records 0 and 1; 2 and 3 are missing
  run.Write(node);
  OtherNode other;
  ASSERT_TRUE(other.Open(run.Unix("NODES.SL2")));
  int lengths = 0;
  run.hook.length = [&](uint16_t, uint32_t real, uint32_t* length) -> uint16_t {
    *length = real;
    // Right after the door has measured the file, the host fills record 2.
    if (++lengths == 1) {
      EXPECT_TRUE(other.Write(256, std::string(128, 'Z')));
    }
    return 0;
  };
  ASSERT_TRUE(run.host.LoadHostConfig(3));
  EXPECT_EQ(Nodes(), fixture::NodesBytes(256) + std::string(128, 'Z') + std::string(128, '\0'));
}

// The other door holds the guard until this door's second refused attempt, then fills records 1 to
// 3 and unlocks. The next attempt gets the lock, and only then is the file measured: 512 bytes are
// 4 records, so no write may follow. Measuring before taking the guard would have counted 1
// record.
TEST_F(HostFilesTest, AnotherDoorExtendingFirstLeavesNothingToWrite) {
  node.nodes_length = 128;
  run.Write(node);
  OtherNode other;
  ASSERT_TRUE(other.Open(run.Unix("NODES.SL2")));
  ASSERT_TRUE(other.Lock(0x7FFFFFF0, 1));
  int refusals = 0;
  run.hook.after_lock = [&](uint16_t, uint8_t mode, uint32_t, uint32_t, uint16_t result) {
    // Code 33 is the DOS lock violation. The mode test leaves unlock calls out of the count.
    if (mode == 0 && result == 33 && ++refusals == 2) {
      // The other door finishes its extension (its node record filled in)
      // and lets go.
      EXPECT_TRUE(other.Write(128, std::string(3 * 128, 'Q')));
      EXPECT_TRUE(other.Unlock(0x7FFFFFF0, 1));
    }
  };
  ASSERT_TRUE(run.host.LoadHostConfig(3));
  EXPECT_EQ(run.dos.faults.calls(Op::kWrite), 0);
  EXPECT_EQ(Nodes(), fixture::NodesBytes(128) + std::string(3 * 128, 'Q'));
  EXPECT_EQ(run.Log(), "");
}

// The guard is never released, so every attempt is refused and one LOCK line is logged. That is
// not fatal: record 2 ends at byte 384, the very length of the file, so this node's record is read
// and the load succeeds without record 3.
TEST_F(HostFilesTest, AGuardHeldThroughAllAttemptsSkipsTheExtension) {
  node.nodes_length = 128 * 3;  // this node's record 2 is there; record 3 is not
  run.Write(node);
  OtherNode other;
  ASSERT_TRUE(other.Open(run.Unix("NODES.SL2")));
  ASSERT_TRUE(other.Lock(0x7FFFFFF0, 1));
  ASSERT_TRUE(run.host.LoadHostConfig(3));
  EXPECT_EQ(run.Log(), "LOCK Error 33 on file NODES.SL2\r\n");
  EXPECT_EQ(Nodes(), fixture::NodesBytes(3 * 128));
  EXPECT_EQ(run.host.NodeRecord()[0], 'C');
}

// Two nodes need chat records 0 to 2, that is 1536 zero bytes in a new file. An empty ChatPath
// falls back to DataPath, here the current directory; a ChatPath that is set replaces it.
TEST_F(HostFilesTest, ChatFileIsCreatedAndExtendedOnRequest) {
  struct Case {
    const char* name;
    std::string chat_path;
    std::string where;
  } cases[] = {
      {"in DataPath", "", "CHAT.SL2"},
      {"in ChatPath", "CHAT\\", "chat/CHAT.SL2"},
  };
  for (const Case& t : cases) {
    HostRun r;
    fs::create_directories(r.p.dir / "chat");
    fixture::Node n;
    n.config.node_count = 2;
    n.config.node_number = 1;
    n.config.chat_path = t.chat_path;
    n.nodes_length = 3 * 128;
    r.Write(n);
    ASSERT_TRUE(r.host.LoadHostConfig(7)) << t.name;
    EXPECT_TRUE(r.host.ChatOpen()) << t.name;
    EXPECT_EQ(r.p.ReadFile(t.where), std::string(3 * 512, '\0')) << t.name;
    EXPECT_EQ(r.host.ChatRecordCount(), 3) << t.name;
  }
}

// 600 bytes hold one whole chat record of 512. Record 1 is written from byte 512, so the 88 bytes
// after it turn to zeros. Selector 5 also shows that the chat step does not depend on the nodes
// step.
TEST_F(HostFilesTest, AShortChatFileIsExtended) {
  node.config.node_count = 1;
  node.config.node_number = 1;
  run.Write(node);
  fixture::WriteBytes(run.p.Path("CHAT.SL2"), fixture::ChatBytes(600));
  ASSERT_TRUE(run.host.LoadHostConfig(5));
  EXPECT_FALSE(run.host.NodesOpen());
  EXPECT_EQ(run.p.ReadFile("CHAT.SL2"), fixture::ChatBytes(512) + std::string(512, '\0'));
}

TEST_F(HostFilesTest, AChatFileThatCannotBeMadeIsFalse) {
  node.config.chat_path = "NODIR\\";
  EXPECT_FALSE(Load(7));
  EXPECT_FALSE(run.host.ConfigOpen());
  EXPECT_FALSE(run.host.NodesOpen());
  EXPECT_FALSE(run.host.ChatOpen());
}

// The second load skips the search and depends on the handle the first one left open.
// ReadHostConfig has to seek back to the start, since the first read left the position at the end
// of the record.
TEST_F(HostFilesTest, ALaterCallWithoutTheConfigBitReadsTheOpenConfigAgain) {
  ASSERT_TRUE(Load(1));
  EXPECT_FALSE(run.host.NodesOpen());
  ASSERT_TRUE(run.host.LoadHostConfig(2));
  EXPECT_TRUE(run.host.NodesOpen());
  EXPECT_EQ(run.host.config().UserNumber(), 7);
}

// No load came before this one, so there is no handle to read from. The run-time error number is
// also the exit code.
TEST_F(HostFilesTest, WithoutAnOpenConfigTheReadIsARuntimeError) {
  run.Write(node);
  EXPECT_EQ(ExitCodeOf([&] { run.host.LoadHostConfig(2); }), 103);
  EXPECT_EQ(run.Log().rfind("Runtime error 103 at ", 0), 0u) << run.Log();
}

// The number beside each operation is which call of that kind fails. The first read is the
// configuration, the second this node's record; the first length query is RecordCount's. Failures
// on the configuration or a length exit with the DOS or run-time code itself, while record reads
// and writes name the file and exit with 2.
TEST_F(HostFilesTest, HostFileIoFailuresOutsideTheRetriedTransfers) {
  struct Case {
    const char* name;
    Op op;
    int n;
    uint16_t code;
    const char* log_start;
    int exit;
    int cut_to;  // -1, or the read returns this many bytes and no error
  } cases[] = {
      {"config seek", Op::kSeek, 1, 6, "Runtime error 6 at ", 6, -1},
      {"config read", Op::kRead, 1, 5, "Runtime error 5 at ", 5, -1},
      // The file shrank between the size check and the read.
      {"config read cut short", Op::kRead, 1, 0, "Runtime error 100 at ", 100, 6857},
      {"config read of nothing", Op::kRead, 1, 0, "Runtime error 100 at ", 100, 0},
      {"nodes length", Op::kLength, 1, 6, "Runtime error 6 at ", 6, -1},
      {"zero record write", Op::kWrite, 1, 31, "WRITE Error 31 on file NODES.SL2", 2, -1},
      {"node record read", Op::kRead, 2, 31, "READ Error 31 on file NODES.SL2", 2, -1},
  };
  for (const Case& t : cases) {
    HostRun r;
    fixture::Node n = node;
    // One record for three nodes makes the load extend the file, so that the write row has a write
    // to fail.
    n.nodes_length = 128;
    r.Write(n);
    // A shortened read reports success with fewer bytes, so these rows need no DOS code; the 100
    // they expect is set by ReadHostConfig itself.
    if (t.cut_to >= 0) {
      r.dos.faults.Short(t.op, t.n, t.cut_to);
    } else {
      r.dos.faults.Fail(t.op, t.n, t.code);
    }
    EXPECT_EQ(ExitCodeOf([&] { r.host.LoadHostConfig(3); }), t.exit) << t.name;
    EXPECT_EQ(r.Log().rfind(t.log_start, 0), 0u) << t.name << ": " << r.Log();
  }
}

// The faults of a network file system (EIO and ESTALE are DOS code 31,
// ENOLCK 36; "made" is a call that was done and whose flush then failed) at
// each step of the multi-node extension of NODES.SL2 under its guard: the
// line and exit code of that step, and the file's length is a whole number
// of records.
TEST_F(HostFilesTest, NetworkFileSystemFaultsDuringTheGuardedExtension) {
  struct Case {
    const char* name;
    Op op;
    int n;
    bool after;
    uint16_t code;
    const char* log_start;
    int exit;
  } cases[] = {
      // The extension is skipped; this node's record is not in the file,
      // so its read ends the run after the LOCK line.
      {"guard lock, EIO", Op::kLock, 1, false, 31,
       "LOCK Error 31 on file NODES.SL2\r\nREAD Error 100 on file NODES.SL2", 2},
      {"guard lock, ENOLCK", Op::kLock, 1, false, 36, "\r\nSHARE buffer overflow", 2},
      {"length under the guard, ESTALE", Op::kLength, 2, false, 31, "Runtime error 31 at ", 31},
      {"zero record write, EIO", Op::kWrite, 1, false, 31, "WRITE Error 31 on file NODES.SL2", 2},
      {"zero record made, its flush failed", Op::kWrite, 1, true, 31,
       "WRITE Error 31 on file NODES.SL2", 2},
      {"guard unlock, EIO", Op::kUnlock, 1, false, 31, "UNLOCK Error 31 on file NODES.SL2", -1},
      {"guard unlock, ENOLCK", Op::kUnlock, 1, false, 36, "\r\nSHARE buffer overflow", 2},
      {"node record read, ESTALE", Op::kRead, 2, false, 31, "READ Error 31 on file NODES.SL2", 2},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    HostRun r;
    fixture::Node n = node;
    n.nodes_length = 128;
    r.Write(n);
    // FailAfter lets the call take effect and then reports the error, whereas Fail reports it in
    // place of the call.
    if (t.after) {
      r.dos.faults.FailAfter(t.op, t.n, t.code, true);
    } else {
      r.dos.faults.Fail(t.op, t.n, t.code, true);
    }
    EXPECT_EQ(ExitCodeOf([&] { r.host.LoadHostConfig(3); }), t.exit);
    EXPECT_EQ(r.Log().rfind(t.log_start, 0), 0u) << r.Log();
    r.dos.faults.Clear();
    EXPECT_EQ(Nodes().size() % 128, 0u);
  }
}

// Selector 7 leaves three files open, and a first load closes none on the way. The second call
// must add no closes, because each flag was cleared by the first; closing again could hit a handle
// that DOS has since given to another file.
TEST_F(HostFilesTest, CloseHostFilesClosesEachOpenFileOnce) {
  ASSERT_TRUE(Load(7));
  run.host.CloseHostFiles();
  EXPECT_EQ(run.dos.faults.calls(Op::kClose), 3);
  run.host.CloseHostFiles();
  EXPECT_EQ(run.dos.faults.calls(Op::kClose), 3);
  EXPECT_FALSE(run.host.ConfigOpen() || run.host.NodesOpen() || run.host.ChatOpen());
}

// Record numbers count from 0, so chat record 3 starts at byte 1536 and is the last of the four.
// Comparing everything from there to the end also shows that the write did not lengthen the file.
TEST_F(HostFilesTest, NodeAndChatRecordAccess) {
  ASSERT_TRUE(Load(7));
  std::array<uint8_t, 128> node_rec{};
  node_rec.fill('N');
  run.host.WriteNodeRecord(1, node_rec);
  std::array<uint8_t, 128> back{};
  run.host.ReadNodeRecord(1, back);
  EXPECT_EQ(back, node_rec);
  std::array<uint8_t, 512> chat_rec{};
  chat_rec.fill('c');
  run.host.WriteChatRecord(3, chat_rec);
  std::string chat = run.p.ReadFile("CHAT.SL2");
  EXPECT_EQ(chat.substr(3 * 512), std::string(512, 'c'));
  EXPECT_EQ(Nodes().substr(128, 128), std::string(128, 'N'));
}

// Only a colon or a backslash counts as an ending, so BBS/ still gets a backslash. The empty
// string stays empty, since a lone backslash would mean the root instead of the current directory.
TEST(AddDirSeparator, AddsABackslashOnlyWhereNeeded) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"C:\\BBS", "C:\\BBS\\"}, {"C:\\BBS\\", "C:\\BBS\\"}, {"D:", "D:"}, {"", ""},
      {"BBS/", "BBS/\\"},
  };
  for (Case& t : cases) {
    std::string s = t.in;
    AddDirSeparator(s);
    EXPECT_EQ(s, t.out) << t.in;
  }
}

}  // namespace
}  // namespace torniq
