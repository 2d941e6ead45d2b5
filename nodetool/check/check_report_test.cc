// The findings show every byte a sysop cannot see as <XX>.
#include "nodetool/check/check_report.h"

#include <gtest/gtest.h>

namespace torniq::nodetool {
namespace {

// The broken sequences come out byte by byte: ED A0 80 is refused at ED as a surrogate, then A0
// and 80 are refused as bytes that start nothing. Some literals are split because a hex escape
// takes in any hex digits that follow it, as the "1" after \xBF would be.
TEST(VisibleTest, BytesASysopCannotSee) {
  struct {
    const char* name;
    std::string text;
    bool all_high;
    std::string shown;
  } cases[] = {
      {"plain text", "limits.cfg line 1", false, "limits.cfg line 1"},
      {"a byte-order mark",
       "\xEF\xBB\xBF"
       "1",
       false, "<EF><BB><BF>1"},
      {"control bytes and DEL", "a\tb\x1B[2Jc\x7F", false, "a<09>b<1B>[2Jc<7F>"},
      {"a zero-width space and a word joiner",
       "a\xE2\x80\x8B"
       "b\xE2\x81\xA0",
       false, "a<E2><80><8B>b<E2><81><A0>"},
      {"UTF-8 a sysop sees stays", "/srv/caf\xC3\xA9/DATA", false, "/srv/caf\xC3\xA9/DATA"},
      {"bytes that are no UTF-8", "x\xC3(\xFF\x80", false, "x<C3>(<FF><80>"},
      {"an overlong form and a surrogate", "\xC0\xAF\xED\xA0\x80", false, "<C0><AF><ED><A0><80>"},
      {"a sequence cut at the end", "ab\xE2\x80", false, "ab<E2><80>"},
      {"a DOS file's bytes: every high byte", "\xC3\xA9\x80", true, "<C3><A9><80>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Visible(c.text, c.all_high), c.shown) << c.name;
}

// Goes in through Error and reads findings(), so it holds Add to escaping before it stores, not
// Format while printing.
TEST(VisibleTest, EveryFindingIsShownSo) {
  CheckReport r;
  r.Error("torniq.log (/srv/bbs\x1B]0;x\x07/torniq.log) is a FIFO");
  EXPECT_EQ(r.findings()[0].text, "torniq.log (/srv/bbs<1B>]0;x<07>/torniq.log) is a FIFO");
}

}  // namespace
}  // namespace torniq::nodetool
