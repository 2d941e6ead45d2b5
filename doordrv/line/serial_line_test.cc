// The serial backend on a pseudo-terminal pair: the backend opens the
// terminal side as its "device", the test plays the modem on the other
// side.  A pseudo-terminal has no modem-control lines, so the carrier comes
// from the result codes here, and DTR cannot be watched.
#include "doordrv/line/serial_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "base/test_kit_test.h"

namespace torniq::doordrv {
namespace {

using test_kit::HasSubstr;
using test_kit::PrintTo;
using test_kit::Slurp;

namespace fs = std::filesystem;
using namespace std::string_literals;

// Fixture with three parties on one pseudo-terminal: line_ is the backend under test, master_ is
// the modem's end, and view_ is a second descriptor on the device through which the test inspects
// its settings.
class SerialLineTest : public testing::Test {
 protected:
  void SetUp() override {
    // With an empty lock_dir_, LockPath() would name a file in the root directory, so the test
    // stops before it touches anything.
    ASSERT_FALSE(lock_dir_.empty());
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    // The terminal side can be opened only after grantpt and unlockpt, so both come before the
    // open of device_.
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    device_ = ::ptsname(master_);
    // The test's own view of the device's settings.
    view_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(view_, 0);
  }
  void TearDown() override {
    // The line goes first, while the other descriptors are still open, because its destructor runs
    // Finish, which restores the device. It may also log, and log_ is declared after line_ and so
    // would be destroyed before it if this were left to the members' own destruction.
    line_.reset();
    if (view_ >= 0) ::close(view_);
    if (master_ >= 0) ::close(master_);
  }

  // The short hang-up time keeps the tests quick, and the log callback collects the lines in log_
  // for the tests that inspect them. Carrier stays at kAuto.
  SerialOptions Options() {
    SerialOptions o;
    o.device = device_;
    o.lock_dir = lock_dir_;
    o.hangup_ms = 50;
    o.log = [this](std::string_view l) { log_.emplace_back(l); };
    return o;
  }
  void Start() {
    std::string error;
    line_ = SerialLine::Create(Options(), &error);
    ASSERT_NE(line_, nullptr) << error;
  }
  // The port number and setting word are fixed, since the serial backend ignores both. Negative
  // values pass through the casts unchanged, which the rate table uses for codes and flags of -1.
  void OpenAt(int code, int locked) {
    std::string error;
    ASSERT_TRUE(line_->Open(
        PortRequest{1, static_cast<int16_t>(code), 0x0003, static_cast<int16_t>(locked)}, &error))
        << error;
  }
  // Terminal settings belong to the device, not to a descriptor, so view_ sees what the backend
  // set through its own descriptor.
  termios View() {
    termios t{};
    EXPECT_EQ(::tcgetattr(view_, &t), 0);
    return t;
  }
  std::string LockPath() { return lock_dir_ + "/" + LockFileName(device_); }

  // The modem's side.
  void ModemSends(std::string_view bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::usleep(20 * 1000);  // let the terminal layer pass it on
  }
  // Collects output until want bytes have come or two seconds have passed. On a timeout it returns
  // what it has, so a lost byte shows up as a failed comparison and not as a hung test.
  std::string ModemReceives(std::size_t want) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (got.size() < want && std::chrono::steady_clock::now() < until) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[256];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  // Reads until a wait of 100 ms brings nothing, so data that comes in several pieces is joined;
  // the last, empty wait is part of the cost of every call.
  std::string LineReads() {
    std::string got;
    while (line_->Read(&got, 256, 100) > 0) {
    }
    return got;
  }

  // Must stay ahead of lock_dir_, whose initializer reads it; members are initialized in the order
  // they are declared.
  test_kit::TempDir dir_{"torniq-serial"};
  std::string lock_dir_ = dir_.str();
  std::string device_;
  int master_ = -1;
  int view_ = -1;
  std::unique_ptr<SerialLine> line_;
  std::vector<std::string> log_;
};

TEST_F(SerialLineTest, DataBothWaysUnchanged) {
  Start();
  OpenAt(7, 0);
  // The bytes are ones a cooked terminal would alter: output processing can turn LF into CR LF,
  // and in the other direction 03h would raise an interrupt and 7Fh would erase. The s suffix
  // keeps the zero byte, where a plain C string would end.
  const std::string to_caller = "TORNIQ v10C\r\n\xFF\x00\x1B[0m\n"s;
  line_->Write(to_caller);
  EXPECT_EQ(ModemReceives(to_caller.size()), to_caller);
  const std::string from_caller = "5551234\r\n\x08\x7F\x03\xFF"s;
  ModemSends(from_caller);
  EXPECT_EQ(LineReads(), from_caller);
}

TEST_F(SerialLineTest, ReadHonoursMaxBytesAndKeepsTheRest) {
  Start();
  OpenAt(7, 0);
  ModemSends("abcdef");
  std::string got;
  // The first Read drains all six bytes from the device into the backend's buffer and hands out
  // two; the other four must come from that buffer on later calls.
  EXPECT_EQ(line_->Read(&got, 2, 100), 2u);
  EXPECT_EQ(got, "ab");
  EXPECT_EQ(LineReads(), "cdef");
}

TEST_F(SerialLineTest, ReadWaitsForTheTimeoutWhenNothingArrives) {
  Start();
  OpenAt(7, 0);
  std::string got;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(line_->Read(&got, 10, 120), 0u);
  // The bound is 20 ms below the requested 120 ms to tolerate timer differences; only returning
  // too early is a failure.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST_F(SerialLineTest, PurgeDiscardsWhatWaits) {
  Start();
  OpenAt(7, 0);
  ModemSends("typed ahead");
  std::string got;
  // Reading 3 of the 11 bytes leaves 8 in the backend's own buffer, so the purge has to empty that
  // buffer and not just the device's queue.
  ASSERT_EQ(line_->Read(&got, 3, 100), 3u);  // some read, the rest buffered
  line_->Purge();
  ModemSends("x");
  EXPECT_EQ(LineReads(), "x");
}

// The opens run in order on one line, so a case can show what an earlier open leaves behind for a
// later one.
struct RateCase {
  const char* name;
  std::vector<std::pair<int, int>> opens;  // rate code, locked flag, in order
  speed_t speed;
};

// Test names and failure messages show the case's name.
class SerialRate : public SerialLineTest, public testing::WithParamInterface<RateCase> {};

TEST_P(SerialRate, PortRunsAtTheSpeed) {
  const RateCase& c = GetParam();
  Start();
  for (auto [code, locked] : c.opens) OpenAt(code, locked);
  const termios t = View();
  EXPECT_EQ(::cfgetospeed(&t), c.speed);
  EXPECT_EQ(::cfgetispeed(&t), c.speed);
}

// Rates without an entry of their own go up to the next listed speed, as 7200 does to 9600. The
// unknown and negative codes come after a valid open, which makes the kept speed visible. In
// LockedRateStays the first locked open fixes 38400, and codes 5 and 12 then change nothing; a
// flag of -1 locks as well, since any non-zero value does.
const RateCase kRateCases[] = {
    {"Code0Is110", {{0, 0}}, B110},
    {"Code2Is300", {{2, 0}}, B300},
    {"Code4Is1200", {{4, 0}}, B1200},
    {"Code5Is2400", {{5, 0}}, B2400},
    {"Code6Is4800", {{6, 0}}, B4800},
    {"Code7Is9600", {{7, 0}}, B9600},
    {"Code8Is19200", {{8, 0}}, B19200},
    {"Code9Is38400", {{9, 0}}, B38400},
    {"Code10Is7200UpTo9600", {{10, 0}}, B9600},
    {"Code11Is12000UpTo19200", {{11, 0}}, B19200},
    {"Code12Is14400UpTo19200", {{12, 0}}, B19200},
    {"Code13Is16800UpTo19200", {{13, 0}}, B19200},
    {"UnlockedFollowsTheNewCode", {{9, 0}, {5, 0}}, B2400},
    {"UnknownCodeKeepsTheSpeed", {{5, 0}, {14, 0}}, B2400},
    {"NegativeCodeKeepsTheSpeed", {{6, 0}, {-1, 0}}, B4800},
    {"LockedRateStays", {{9, 1}, {5, 1}, {12, 1}}, B38400},
    {"LockedFlagFFIsLocked", {{8, -1}, {4, -1}}, B19200},
};

INSTANTIATE_TEST_SUITE_P(Cases, SerialRate, testing::ValuesIn(kRateCases), test_kit::CaseName());

TEST_F(SerialLineTest, OpenSetsARawEightBitPort) {
  Start();
  OpenAt(5, 0);
  const termios t = View();
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  // HUPCL must be off, or the last close of the device would drop DTR and with it the call.
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | HUPCL), 0u);
  EXPECT_NE(t.c_cflag & CREAD, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  // IXON off lets the XON and XOFF bytes through as data, and ISTRIP off keeps the eighth bit.
  EXPECT_EQ(t.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

TEST_F(SerialLineTest, CarrierWatchSwitchIsClocal) {
  Start();
  OpenAt(5, 0);
  EXPECT_TRUE(line_->SwitchState());
  EXPECT_EQ(View().c_cflag & CLOCAL, 0u);  // watching the carrier
  line_->SwitchToggle();                   // the door, before its hang-up
  EXPECT_FALSE(line_->SwitchState());
  EXPECT_NE(View().c_cflag & CLOCAL, 0u);
  // Each open rebuilds the control flags, so CLOCAL has to be derived again from the switch; if it
  // were lost here, the missing DCD during dialling would hang the port up.
  OpenAt(7, 0);  // reopened for dialling: still not watching
  EXPECT_NE(View().c_cflag & CLOCAL, 0u);
  line_->SwitchToggle();  // after the callback
  EXPECT_TRUE(line_->SwitchState());
  EXPECT_EQ(View().c_cflag & CLOCAL, 0u);
}

TEST_F(SerialLineTest, FlowControlFollowsTheOption) {
  SerialOptions o = Options();
  o.hardware_flow = false;
  std::string error;
  line_ = SerialLine::Create(o, &error);
  ASSERT_NE(line_, nullptr) << error;
  OpenAt(5, 0);
  EXPECT_EQ(View().c_cflag & CRTSCTS, 0u);
  // The first line must be gone before Start() makes the second. In a plain assignment the old
  // line would be destroyed after the new one was set up, and its Finish would put the saved
  // settings back over the new ones.
  line_.reset();
  Start();
  OpenAt(5, 0);
  EXPECT_NE(View().c_cflag & CRTSCTS, 0u);
}

TEST_F(SerialLineTest, SettingsRestoredAtTheEnd) {
  termios before = View();
  // These values are the opposite of what the backend sets: canonical mode, echo and HUPCL on,
  // hardware flow control off, and a speed other than the one opened below. Each must therefore be
  // actively restored.
  before.c_lflag |= ICANON | ECHO;
  before.c_cflag |= HUPCL;
  before.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  ::cfsetispeed(&before, B1200);
  ::cfsetospeed(&before, B1200);
  ASSERT_EQ(::tcsetattr(view_, TCSANOW, &before), 0);
  // Read back because tcsetattr succeeds even if only some of the changes were made; the
  // comparison needs what the device really holds. This has to happen before Start(), since Create
  // saves the settings it finds.
  before = View();

  Start();
  OpenAt(9, 0);
  line_->SwitchToggle();
  // Proves that the backend did change the settings, without which the comparisons below would
  // pass for nothing.
  ASSERT_NE(View().c_lflag & ICANON, before.c_lflag & ICANON);
  line_->Finish();
  const termios after = View();
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(::cfgetospeed(&after), B1200);
}

TEST_F(SerialLineTest, NoModemLinesOnAPseudoTerminal) {
  Start();
  // The answer decides the carrier source under kAuto: false here means that the other tests get
  // their carrier from result codes.
  EXPECT_FALSE(line_->HasModemLines());
}

// The door's callback as the modem sees it, carrier from the result codes.
TEST_F(SerialLineTest, CallbackCarrierFromResultCodes) {
  Start();
  OpenAt(5, 0);
  // The result-code view starts as connected, since no CONNECT will come for a call that was
  // already up.
  EXPECT_TRUE(line_->Carrier());  // the caller the host handed over
  line_->SwitchToggle();
  line_->Purge();
  const auto start = std::chrono::steady_clock::now();
  line_->HangUp();
  // Holds on either path through HangUp: both the DTR control and the fallback through speed 0
  // wait for hangup_ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_FALSE(line_->Carrier());
  ModemSends("\r\nNO CARRIER\r\n\r\nOK\r\n");
  // Carrier() itself drains the device through the scanner, so no Read or Purge is needed for the
  // modem's report to count.
  EXPECT_FALSE(line_->Carrier());

  OpenAt(5, 0);
  line_->Write("ATDT 5551234\r\n");
  EXPECT_EQ(ModemReceives(14), "ATDT 5551234\r\n");
  // The door purges on every turn of its dial window; the report arrives
  // in pieces between purges and still counts.
  line_->Purge();
  ModemSends("ATDT 5551234\r\r\nCONN");
  // The purge throws the bytes away for the door, but the scanner has seen them and keeps CONN as
  // a partial line. The next piece completes it to CONNECT 2400; a purge that also reset the
  // scanner would lose the connection.
  line_->Purge();
  EXPECT_FALSE(line_->Carrier());
  ModemSends("ECT 2400\r\n");
  line_->Purge();
  EXPECT_TRUE(line_->Carrier());
  // A caller who types the words changes nothing; the modem's NO CARRIER does.
  ModemSends("CONNECT\r\n");
  EXPECT_TRUE(line_->Carrier());
  ModemSends("\r\nNO CARRIER\r\n");
  EXPECT_FALSE(line_->Carrier());

  bool logged_connect = false;
  // An exact match also proves that the two pieces were joined into one line before logging.
  for (const std::string& l : log_) logged_connect |= (l == "modem: CONNECT 2400");
  EXPECT_TRUE(logged_connect);
}

// A connect line with a terminal's title sequence in it is accepted, and
// logged with its control bytes escaped.
TEST_F(SerialLineTest, ModemBytesInTheLogAreEscaped) {
  Start();
  OpenAt(5, 0);
  line_->SwitchToggle();
  line_->HangUp();
  ModemSends("\r\nCONNECT 14400/\x1b]0;owned\x07\r\n");
  line_->Purge();
  EXPECT_TRUE(line_->Carrier());
  bool logged = false;
  for (const std::string& l : log_) {
    // Checks every logged line, not just the connect line, for a raw ESC or BEL.
    EXPECT_EQ(l.find_first_of("\x1b\x07"), std::string::npos) << l;
    logged |= l == "modem: CONNECT 14400/\\x1b]0;owned\\x07";
  }
  EXPECT_TRUE(logged);
}

TEST_F(SerialLineTest, FailedDialAttemptsLeaveNoCarrier) {
  Start();
  OpenAt(5, 0);
  line_->HangUp();
  // The hang-up has already cleared the connection, so the loop shows that none of these replies
  // brings it back. The third is the numeric form of BUSY.
  for (const char* reply : {"\r\nBUSY\r\n", "\r\nNO ANSWER\r\n", "7\r", "\r\nNO DIALTONE\r\n"}) {
    ModemSends(reply);
    EXPECT_FALSE(line_->Carrier()) << reply;
  }
  ModemSends("1\r");  // numeric CONNECT
  EXPECT_TRUE(line_->Carrier());
}

TEST_F(SerialLineTest, OtherSideClosingIsAHangUp) {
  Start();
  OpenAt(5, 0);
  ASSERT_TRUE(line_->Carrier());
  ::close(master_);
  // Keeps TearDown from closing the same descriptor number a second time.
  master_ = -1;
  EXPECT_FALSE(line_->Carrier());
  std::string got;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(line_->Read(&got, 10, 100), 0u);
  // A dead port would make poll return at once, so Read sleeps for the timeout itself; without
  // that a polling door would spin.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
  line_->Write("into the dead line");  // no error, no block
  // Finish tries to reopen a port that was hung up in order to restore its settings. The lock is
  // released whether or not that works.
  line_->Finish();
  EXPECT_FALSE(fs::exists(LockPath()));
}

TEST_F(SerialLineTest, LockFileHoldsOurPidWhileRunning) {
  Start();
  char expected[16];
  // The lock holds the process number as text, right-aligned in ten columns and followed by a
  // newline, 11 bytes in all.
  std::snprintf(expected, sizeof expected, "%10d\n", static_cast<int>(::getpid()));
  EXPECT_EQ(Slurp(LockPath()), expected);
  // Skips the directory and its slash; the nine characters show that the slash in pts/N has become
  // an underscore.
  EXPECT_EQ(LockPath().substr(lock_dir_.size() + 1, 9), "LCK..pts_");
  line_->Finish();
  EXPECT_FALSE(fs::exists(LockPath()));
}

TEST_F(SerialLineTest, LockNamingAnotherProcessIsLeftAtTheEnd) {
  Start();
  {
    // The lock now belongs to process 1, and removing it would let a third program take a port
    // that is in use.
    std::ofstream(LockPath()) << "         1\n";  // replaced behind our back
  }
  line_->Finish();
  EXPECT_EQ(Slurp(LockPath()), "         1\n");
}

// Gives the number of a process that has ended. The child leaves through _exit so that it runs
// none of the test program's exit handlers, and the parent waits for it because an unreaped child
// still counts as an existing process.
pid_t FinishedPid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// A lock file found at the start, and whether the backend may take it over.
struct LockCase {
  const char* name;
  std::string content;  // "@" stands for a finished process's pid
  bool taken;
};

class SerialLock : public SerialLineTest, public testing::WithParamInterface<LockCase> {};

TEST_P(SerialLock, ExistingLock) {
  const LockCase& c = GetParam();
  std::string content = c.content;
  if (content.find('@') != std::string::npos) {
    char pid[16];
    // No newline here, because the row supplies its own after the @.
    std::snprintf(pid, sizeof pid, "%10d", static_cast<int>(FinishedPid()));
    content.replace(content.find('@'), 1, pid);
  }
  { std::ofstream(LockPath(), std::ios::binary) << content; }
  std::string error;
  line_ = SerialLine::Create(Options(), &error);
  if (c.taken) {
    ASSERT_NE(line_, nullptr) << error;
    char expected[16];
    std::snprintf(expected, sizeof expected, "%10d\n", static_cast<int>(::getpid()));
    // Taking over a stale lock must replace its content with our own number, or another program
    // would judge the port free.
    EXPECT_EQ(Slurp(LockPath()), expected);
  } else {
    EXPECT_EQ(line_, nullptr);
    // Process 1 is named in every refusing row, so the message can be fixed.
    EXPECT_EQ(error, device_ + " is in use: locked by process 1 (" + LockPath() + ")");
    // A refusal must leave the owner's lock file untouched, byte for byte.
    EXPECT_EQ(Slurp(LockPath()), content);
  }
}

// Process 1 lives as long as the system, which makes it a dependable live owner. The last row
// holds the number 1 as a little-endian binary integer: it counts as stale, so only numbers
// written as text are honoured. Its s suffix keeps the zero bytes.
const LockCase kLockCases[] = {
    {"LiveOwnerRefuses", "         1\n", false},
    {"LiveOwnerWithoutPadding", "1\n", false},
    {"StaleOwnerIsTaken", "@\n", true},
    {"GarbageIsStale", "hello\n", true},
    {"EmptyIsStale", "", true},
    {"BinaryPidIsStale", "\x01\x00\x00\x00"s, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, SerialLock, testing::ValuesIn(kLockCases), test_kit::CaseName());

TEST_F(SerialLineTest, UnwritableLockDirectoryRefuses) {
  SerialOptions o = Options();
  // The directory is not created on demand. Create takes the lock before it opens the device, so a
  // failure here leaves the device alone.
  o.lock_dir = lock_dir_ + "/missing";
  std::string error;
  EXPECT_EQ(SerialLine::Create(o, &error), nullptr);
  EXPECT_THAT(error, HasSubstr("cannot write a lock in " + o.lock_dir)) << error;
}

TEST_F(SerialLineTest, DeviceThatIsNoTerminalRefusedAndUnlocked) {
  SerialOptions o = Options();
  o.device = lock_dir_ + "/plain";
  { std::ofstream(o.device) << "x"; }
  std::string error;
  // A plain file opens without trouble and fails only when its terminal settings are read, by
  // which time the lock is already held; the early return has to release it.
  EXPECT_EQ(SerialLine::Create(o, &error), nullptr);
  EXPECT_THAT(error, HasSubstr("is not a serial device")) << error;
  // Built from o.device because LockPath() names the lock of the pseudo-terminal.
  EXPECT_FALSE(fs::exists(lock_dir_ + "/" + LockFileName(o.device)));
}

// A leading /dev/ is dropped and a slash left in the rest becomes an underscore, so the result is
// a single file name directly in the lock directory. A name without /dev/ is used as it is.
TEST(LockFileNameTest, Names) {
  EXPECT_EQ(LockFileName("/dev/ttyS0"), "LCK..ttyS0");
  EXPECT_EQ(LockFileName("/dev/ttyUSB1"), "LCK..ttyUSB1");
  EXPECT_EQ(LockFileName("/dev/pts/3"), "LCK..pts_3");
  EXPECT_EQ(LockFileName("ttyS1"), "LCK..ttyS1");
}

}  // namespace
}  // namespace torniq::doordrv
