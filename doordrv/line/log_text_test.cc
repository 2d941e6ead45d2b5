#include "doordrv/line/log_text.h"

#include <gtest/gtest.h>

namespace torniq::doordrv {
namespace {

TEST(LogTextTest, ControlAndHighBytesAreEscaped) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"CONNECT 14400/ARQ", "CONNECT 14400/ARQ"},
      // A title-setting sequence a hostile modem might send.
      {"CONNECT 14400/\x1b]0;owned\x07", "CONNECT 14400/\\x1b]0;owned\\x07"},
      {"a\r\nb\tc", "a\\x0d\\x0ab\\x09c"},
      {std::string_view("\x00\x7f\x80\x9b\xff", 5), "\\x00\\x7f\\x80\\x9b\\xff"},
      // A backslash is doubled, so a logged "\x1b" cannot be a raw one.
      {"C:\\x1b", "C:\\\\x1b"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LogText(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace torniq::doordrv
