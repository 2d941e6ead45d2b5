// The node check's findings on the verification log, limits.cfg,
// dialplan.cfg and the premium-rate numbers, on the sample node changed one
// way at a time.
#include "nodetool/check/check_operations.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/test_kit_test.h"
#include "nodetool/check/node_check.h"
#include "nodetool/node_files.h"

namespace torniq::nodetool {
namespace {

namespace fs = std::filesystem;

// One node directory per case: the constructor fills it with the sample files, the case changes
// them through Write or dir, and Check runs the whole node check on the result. No change reaches
// the next case.
struct SampleNode {
  SampleNode() {
    std::string error;
    EXPECT_TRUE(WriteSampleNode(dir, NodeSettings{}, &error)) << error;
  }
  // The kit removes the directory; its permissions are given back first.
  ~SampleNode() { fs::permissions(dir, fs::perms::owner_all); }
  void Write(const std::string& name, const std::string& bytes) const {
    // Binary mode keeps CR LF, a lone CR and Ctrl-Z as the case gives them. The stream is a
    // temporary that closes at the end of the statement, so Check finds the bytes on disk.
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  }
  CheckReport Check() const {
    CheckOptions o;
    o.dir = dir;
    // Every lookup answers none, so the environment of whoever runs the tests cannot change the
    // findings through it.
    o.env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    o.who = CurrentIdentity();
    return CheckNode(o);
  }
  // Must stay above dir, which is initialised from it: members are built in declaration order.
  test_kit::TempDir temp{"nodeops"};
  std::string dir = temp.str();
};

// The findings of one level that mention `text`.
int Count(const CheckReport& r, Level level, const std::string& text) {
  int n = 0;
  // The whole condition adds 0 or 1, so a finding that holds the text twice still counts once.
  for (const Finding& f : r.findings())
    n += f.level == level && f.text.find(text) != std::string::npos;
  return n;
}

TEST(CheckOperationsTest, FindingsForEachChange) {
  struct Case {
    const char* name;
    std::function<void(SampleNode&)> change;
    Level level;
    const char* text;
  };
  const Case cases[] = {
      {"the sample as made", [](SampleNode&) {}, Level::kNote,
       "no limits.cfg: callbacks are not limited"},
      {"no log yet", [](SampleNode&) {}, Level::kOk, "torniq.log is not there yet"},
      {"a writable log", [](SampleNode& n) { n.Write("torniq.log", ""); }, Level::kOk,
       "/torniq.log is there; the door appends to it"},
      {"a read-only log",
       [](SampleNode& n) {
         // With no limits.cfg nothing is counted in the log, so a log the door cannot open is a
         // warning here; with a count limit set the same file would give an error.
         n.Write("torniq.log", "");
         fs::permissions(n.dir + "/torniq.log", fs::perms::owner_read);
       },
       Level::kWarning,
       "/torniq.log): its owner may not write it, which the door takes for read-only: it refuses "
       "to open it for writing, also as root: runs are not logged"},
      {"limits, line 1", [](SampleNode& n) { n.Write("limits.cfg", "1\r\n"); }, Level::kOk,
       "limits.cfg line 1: at most 1 callback a user in 24 hours"},
      {"limits, line 2", [](SampleNode& n) { n.Write("limits.cfg", "\n3\n"); }, Level::kOk,
       "limits.cfg line 2: at most 3 callbacks to one number in 24 hours"},
      {"limits, no limit", [](SampleNode& n) { n.Write("limits.cfg", "0\r\n"); }, Level::kOk,
       "limits.cfg line 2: no limit of callbacks to one number"},
      {"limits, line 4", [](SampleNode& n) { n.Write("limits.cfg", "\r\n\r\n\r\n20\r\n"); },
       Level::kOk, "limits.cfg line 4: at most 20 callbacks for the whole BBS in 24 hours"},
      {"quiet hours across midnight",
       [](SampleNode& n) { n.Write("limits.cfg", "\r\n\r\n22:00-7:30\r\n"); }, Level::kOk,
       "limits.cfg line 3: no callbacks from 22:00 to 07:30 local time (across midnight)"},
      {"a value the door cannot take", [](SampleNode& n) { n.Write("limits.cfg", "one\r\n"); },
       Level::kWarning, "limits.cfg line 1 \"one\" is not a whole number: no limit"},
      // The door's own note quotes the file's bytes: the findings show
      // those a sysop cannot see.
      {"a BOM before the first limit",
       [](SampleNode& n) {
         // The literal is split because a hex escape takes every hex digit that follows: joined,
         // \xBF1 would be a single escape, too large for a char.
         n.Write("limits.cfg",
                 "\xEF\xBB\xBF"
                 "1\r\n");
       },
       Level::kWarning, "limits.cfg line 1 \"<EF><BB><BF>1\" is not a whole number: no limit"},
      {"a tab in the quiet hours",
       [](SampleNode& n) { n.Write("limits.cfg", "\r\n\r\n22:00\t-07:00\r\n"); }, Level::kWarning,
       "limits.cfg line 3 \"22:00<09>-07:00\" is not HH:MM-HH:MM"},
      {"quiet hours the door cannot take",
       [](SampleNode& n) { n.Write("limits.cfg", "\r\n\r\n10pm-6am\r\n"); }, Level::kWarning,
       "limits.cfg line 3 \"10pm-6am\" is not HH:MM-HH:MM: no quiet hours"},
      {"empty quiet hours", [](SampleNode& n) { n.Write("limits.cfg", "\r\n\r\n10:00-10:00\r\n"); },
       Level::kWarning, "are empty: no quiet hours"},
      // The default number plan refuses premium numbers before exclude.cfg
      // is read: only a plan that allows them needs the list's lines.
      {"premium numbers refused by the plan, not by the list",
       [](SampleNode& n) { n.Write("exclude.cfg", "5550100\r\n"); }, Level::kOk,
       "exclude.cfg: 1 entry of digits"},
      {"1-900 left dialable by a plan that allows premium numbers",
       [](SampleNode& n) {
         // Both files are needed. The plan must let premium numbers through, or the check skips
         // the number before it asks exclude.cfg; the list then holds only 5550100, which is the
         // end of the number tried, 19005550100, and does not refuse it.
         n.Write("dialplan.cfg", "types fixed-line mobile premium-rate\r\n");
         n.Write("exclude.cfg", "5550100\r\n");
       },
       Level::kWarning, "exclude.cfg leaves 1-900 numbers dialable"},
      {"all long distance refused", [](SampleNode& n) { n.Write("exclude.cfg", "1\r\n"); },
       Level::kOk, "exclude.cfg: 1 entry of digits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleNode node;
    c.change(node);
    CheckReport r = node.Check();
    EXPECT_EQ(Count(r, c.level, c.text), 1) << r.Format();
    // A case that expects kOk or kNote must draw no warning anywhere in the report; a warning case
    // may bring others with it.
    if (c.level != Level::kWarning) {
      EXPECT_EQ(r.Count(Level::kWarning), 0) << r.Format();
    }
    // No change here amounts to an error: where a count limit is set, the log is merely missing
    // and can be made.
    EXPECT_EQ(r.Count(Level::kError), 0) << r.Format();
  }
}

// dialplan.cfg as the door reads it: the plan in one line, or a warning for
// each line the door cannot take (the bytes shown) and no plan line, since
// the door then sets the whole file aside.
TEST(CheckOperationsTest, TheNumberPlanAsTheDoorTakesIt) {
  const std::string kSetAside =
      ": the door sets the whole file aside and dials only the default plan (fixed and mobile "
      "lines of US and CA)";
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // none: no dialplan.cfg
    std::vector<std::string> warnings;
    const char* ok;  // the plan's line when no warning
  };
  // Some inputs prove a rule indirectly. GB after the Ctrl-Z would draw the warning that "regions
  // US GB" draws, so the plain plan line shows that reading stopped. The two local lines add up,
  // and 651290 is shown as 651-290. The line of 256 characters is one over the limit and is named
  // by number only.
  const Case cases[] = {
      {"no file",
       std::nullopt,
       {},
       "no dialplan.cfg: the default plan holds (the door dials fixed-line, mobile and "
       "fixed-line-or-mobile numbers of US and CA)"},
      {"US and Canada, written out",
       "# the default\r\nregions US CA\r\ntypes fixed-line mobile fixed-line-or-mobile\r\n",
       {},
       "dialplan.cfg: the door dials fixed-line, mobile and fixed-line-or-mobile numbers of US and "
       "CA"},
      {"comments only",
       "# nothing yet\n\n",
       {},
       "dialplan.cfg: the door dials fixed-line, mobile and fixed-line-or-mobile numbers of US and "
       "CA"},
      {"local exchanges",
       "local 612-555 612-234\rlocal 651290\r",
       {},
       "dialplan.cfg: the door dials fixed-line, mobile and fixed-line-or-mobile numbers of US and "
       "CA that begin with 612-555, 612-234 or 651-290"},
      {"regions and types in any case",
       "REGIONS us ca jm\ntypes Toll-Free\n",
       {},
       "dialplan.cfg: the door dials toll-free numbers of US, CA and JM"},
      {"a Ctrl-Z ends the file",
       "local 612\r\n\x1Aregions GB\r\n",
       {},
       "dialplan.cfg: the door dials fixed-line, mobile and fixed-line-or-mobile numbers of US and "
       "CA that begin with 612"},
      {"a byte-order mark",
       "\xEF\xBB\xBF"
       "regions US CA\r\n",
       {"dialplan.cfg line 1 \"<EF><BB><BF>regions US CA\": \"<EF><BB><BF>regions\" is not one of "
        "regions, types, local" +
        kSetAside},
       nullptr},
      {"two damaged lines among good ones",
       "regions US GB\r\nlocal 612\r\ntypes landline\r\n",
       {"dialplan.cfg line 1 \"regions US GB\": \"GB\" is not a region of the North American "
        "plan" +
            kSetAside,
        "dialplan.cfg line 3 \"types landline\": \"landline\" is not a type of number" + kSetAside},
       nullptr},
      {"a control byte in a prefix",
       "local 612\x01\r\n",
       {"dialplan.cfg line 1 \"local 612<01>\": \"612<01>\" is not an area code or area "
        "code-exchange" +
        kSetAside},
       nullptr},
      {"a line too long",
       "local 612\r\n" + std::string(256, 'x') + "\r\n",
       {"dialplan.cfg line 2 is longer than 255 characters" + kSetAside},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleNode node;
    if (c.bytes) node.Write("dialplan.cfg", *c.bytes);
    CheckReport r = node.Check();
    for (const std::string& w : c.warnings)
      EXPECT_EQ(Count(r, Level::kWarning, w), 1) << r.Format();
    // With each expected warning found once, an equal total means that no other warning came,
    // whatever file it concerns.
    EXPECT_EQ(r.Count(Level::kWarning), static_cast<int>(c.warnings.size())) << r.Format();
    // The plan's own line (the permissions' summary names the file too).
    int plan_lines = 0;
    // rfind with position 0 tests how the text starts. The count does not look at c.ok, so a plan
    // line printed beside warnings is caught as well.
    for (const Finding& f : r.findings()) {
      plan_lines += f.level == Level::kOk && (f.text.rfind("dialplan.cfg", 0) == 0 ||
                                              f.text.rfind("no dialplan.cfg", 0) == 0);
    }
    EXPECT_EQ(plan_lines, c.ok ? 1 : 0) << r.Format();
    // ok is null in the cases that expect warnings, and building a std::string from a null pointer
    // is undefined.
    if (c.ok) {
      EXPECT_EQ(Count(r, Level::kOk, c.ok), 1) << r.Format();
    }
    EXPECT_EQ(Count(r, Level::kNote, "dialplan.cfg"), 0) << r.Format();
    EXPECT_EQ(r.Count(Level::kError), 0) << r.Format();
  }
}

}  // namespace
}  // namespace torniq::nodetool
