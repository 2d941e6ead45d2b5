/*
 * Reports which numbers the door will dial under dialplan.cfg and records that plan in the
 * context. The path is first tested for something other than a regular file, then the door's line
 * reader runs, and a file read whole goes on to the parser. A plan is taken over only if the
 * parser left no notes. A file that exists but fails to read or parse is still listed in
 * ctx.files.
 */
#include "nodetool/check/check_dial_plan.h"

#include <string>
#include <vector>

#include "callback/dial_plan_file.h"
#include "callback/number_kind.h"
#include "callback/number_plan.h"
#include "nodetool/check/check_file_kind.h"

namespace torniq::nodetool {

namespace {

constexpr char kDefaultOnly[] =
    "the door sets the whole file aside and dials only the default plan (fixed and mobile lines "
    "of US and CA)";

// "a, b and c" (or "a, b or c").
std::string Listed(const std::vector<std::string>& items, const char* last = " and ") {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? last : ", ";
    out += items[i];
  }
  return out;
}

// What the plan lets the door dial, as one sentence.
std::string Allowed(const DialPlan& plan) {
  std::vector<std::string> types, local;
  for (NumberType t : plan.types) types.emplace_back(NameOfType(t));
  for (const std::string& p : plan.local) {
    // A prefix of six digits is split for reading, so "612555" shows as "612-555"; other lengths
    // stay as written.
    local.push_back(p.size() == 6 ? p.substr(0, 3) + "-" + p.substr(3) : p);
  }
  std::string text = "the door dials " + Listed(types) + " numbers of " + Listed(plan.regions);
  if (!local.empty()) text += " that begin with " + Listed(local, " or ");
  return text;
}

}  // namespace

void CheckDialPlanFile(CheckContext& ctx) {
  const std::string path = ctx.Unix(kDialPlanFile);
  const FileKind kind = KindAt(path);
  // A name with no entry passes this test, and the reader then reports it as missing. Something
  // other than a regular file ends the check here, before the reader tries to open it.
  if (kind.entry && !kind.regular) {
    ctx.report.Warning("dialplan.cfg (" + path + ") is " + kind.what + ": " + kDefaultOnly);
    return;
  }
  const DialPlanLines got = ReadDialPlanLines(ctx.dos, ctx.console);
  switch (got.read) {
    case DialPlanLines::Read::kMissing:
      ctx.report.Ok("no dialplan.cfg: the default plan holds (" + Allowed(DefaultDialPlan()) + ")");
      return;
    case DialPlanLines::Read::kUnopened:
      ctx.report.Warning("dialplan.cfg cannot be read (DOS error " + std::to_string(got.code) +
                         "): " + kDefaultOnly);
      break;
    case DialPlanLines::Read::kCutShort:
      ctx.report.Warning("dialplan.cfg cannot be read to its end (" + ctx.kept.Take() +
                         "): " + kDefaultOnly);
      break;
    case DialPlanLines::Read::kWhole: {
      std::vector<std::string> notes;
      const DialPlan plan = ParseDialPlan(got.lines, &notes);
      // The notes quote the file's bytes: a BOM or a control byte as <XX>.
      for (const std::string& note : notes) {
        ctx.report.Warning(Visible(note, true) + ": " + kDefaultOnly);
      }
      if (notes.empty()) {
        ctx.report.Ok("dialplan.cfg: " + Allowed(plan));
        // With notes present this is skipped, and ctx.dial_plan keeps the default it was
        // initialised with.
        ctx.dial_plan = plan;
      }
      break;
    }
  }
  // The read, cut-short and unopened cases all arrive here. Being refused the file costs the door
  // its plan but does not stop it, hence a warning instead of the default error level.
  DoorFileUse use{path, "dialplan.cfg", false};
  use.level = Level::kWarning;
  use.refused = kDefaultOnly;
  ctx.files.push_back(use);
}

}  // namespace torniq::nodetool
