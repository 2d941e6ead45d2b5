// What of the caller's record reaches the logs: a name's length byte past
// the field's 30 characters takes no byte beyond them, so the password hash
// that follows never reaches torniq.log or the system log.
#include <gtest/gtest.h>

#include <string>

#include "base/test_kit_test.h"
#include "callback/door_run_fixture_test.h"

namespace torniq {
namespace {

using test_kit::HasSubstr;
using test_kit::Not;

TEST(RunLogNameTest, ALengthByteOverThirtyLogsThirtyCharactersAndNothingAfter) {
  struct Case {
    uint8_t length;
    const char* logged;  // the name field as logged
  };
  const Case cases[] = {
      {5, " name=ABCDE phone="},
      {30, " name=ABCDEFGHIJKLMNOPQRSTUVWXYZABCD phone="},
      {31, " name=ABCDEFGHIJKLMNOPQRSTUVWXYZABCD phone="},
      {200, " name=ABCDEFGHIJKLMNOPQRSTUVWXYZABCD phone="},
      {255, " name=ABCDEFGHIJKLMNOPQRSTUVWXYZABCD phone="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.length));
    fixture::Node node;
    fixture::UserFields& record = node.users.records[0];
    record.phone_number = "612-234-5678";
    record.password_hash = kSecretHash;  // bytes 69-71: 98h DAh 54h
    record.poke[0] = c.length;
    for (std::size_t i = 1; i <= 30; ++i) record.poke[i] = static_cast<uint8_t>('A' + (i - 1) % 26);
    // The bytes after the field up to the hash: '#'s a longer copy would show.
    for (std::size_t i = 31; i < 69; ++i) record.poke[i] = '#';
    OwnRun run(node);
    PastTheTitle(run.modem);
    run.modem.WhenSent(kConfirmPrompt, "q");
    EXPECT_EQ(run.Run(), 0);
    const std::string log = run.p.ReadFile("torniq.log");
    EXPECT_THAT(log, HasSubstr(c.logged)) << log;
    ASSERT_EQ(run.p.system_log.lines.size(), 1u);
    const std::string& system_line = run.p.system_log.lines[0];
    EXPECT_THAT(system_line, HasSubstr(c.logged)) << system_line;
    for (const std::string& line : {log, system_line}) {
      EXPECT_THAT(line, Not(HasSubstr("#"))) << line;
      // The hash's bytes as the log's UTF-8 would have them.
      EXPECT_THAT(line, Not(HasSubstr("\xC3\xBF"))) << line;      // 98h
      EXPECT_THAT(line, Not(HasSubstr("\xE2\x94\x8C"))) << line;  // DAh
    }
  }
}

}  // namespace
}  // namespace torniq
