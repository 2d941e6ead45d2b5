#include "nodetool/check/check_operations.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "callback/callback_limits.h"
#include "callback/exclusion_list.h"
#include "callback/run_log.h"
#include "nodetool/check/check_file_kind.h"
#include "platform/program_end.h"
#include "platform/text_file.h"

namespace torniq::nodetool {

namespace {

std::string Clock(int minute) {
  char text[24];
  std::snprintf(text, sizeof text, "%02d:%02d", minute / 60, minute % 60);
  return text;
}

std::string Limit(int n, const char* what) {
  if (n == 0) return std::string("no limit of callbacks ") + what;
  return "at most " + std::to_string(n) + (n == 1 ? " callback " : " callbacks ") + what +
         " in 24 hours";
}

}  // namespace

void CheckRunLogFile(CheckContext& ctx) {
  if (!ctx.host_loaded) return;
  // Without the log the door still verifies; with limits set it then
  // counts nothing, and the limits do not hold.
  const Level level = ctx.limits_counted ? Level::kError : Level::kWarning;
  const std::string lost = ctx.limits_counted
                               ? "runs are not logged and the limits are not applied"
                               : "runs are not logged (and limits would count nothing)";
  auto refused = [&](const std::string& text) {
    if (level == Level::kError) {
      ctx.report.Error(text + ": " + lost);
    } else {
      ctx.report.Warning(text + ": " + lost);
    }
  };
  const std::string dos_path = RunLogPath(ctx.host.DataPath() + "USER.SL2");
  uint16_t code = 0;
  const std::string unix_path = ctx.Unix(dos_path, &code);
  if (unix_path.empty()) {
    refused("torniq.log (" + dos_path + ") resolves to nothing (DOS error " + std::to_string(code) +
            ")");
    return;
  }
  DoorFileUse use{unix_path, "torniq.log", true};
  use.made_if_missing = true;
  use.level = level;
  use.refused = lost;
  const FileKind kind = KindAt(unix_path);
  if (kind.regular) {
    ctx.report.Ok("torniq.log " + unix_path + " is there; the door appends to it" +
                  (ctx.limits_counted ? " and counts the limits in it" : ""));
  } else if (!kind.entry) {
    ctx.report.Ok("torniq.log is not there yet: the door makes it at " + unix_path);
  } else if (kind.dangling &&
             KindAt(std::filesystem::path(kind.link_end).parent_path().string()).directory) {
    ctx.report.Note("torniq.log (" + unix_path + ") is " + kind.what + " yet: the door makes " +
                    kind.link_end);
  } else {
    refused("torniq.log (" + unix_path + ") is " +
            (kind.dangling
                 ? "a symbolic link to " + kind.link_to + ", whose directory does not exist"
                 : kind.what) +
            ": every run fails to open it");
    return;
  }
  ctx.files.push_back(use);
}

namespace {

// The door's limits.cfg lines, one finding each: a line the door comes to
// read goes here and in ParseLimits.
void ReportLimitLines(CheckContext& ctx, const CallbackLimits& limits) {
  ctx.report.Ok("limits.cfg line 1: " + Limit(limits.per_user, "a user"));
  ctx.report.Ok("limits.cfg line 2: " + Limit(limits.per_dial, "to one number"));
  if (!limits.quiet) {
    ctx.report.Ok("limits.cfg line 3: no quiet hours");
  } else if (limits.quiet->from == limits.quiet->to) {
    ctx.report.Warning("limits.cfg line 3: quiet hours " + Clock(limits.quiet->from) + "-" +
                       Clock(limits.quiet->to) + " are empty: no quiet hours");
  } else {
    ctx.report.Ok("limits.cfg line 3: no callbacks from " + Clock(limits.quiet->from) + " to " +
                  Clock(limits.quiet->to) + " local time" +
                  (limits.quiet->from > limits.quiet->to ? " (across midnight)" : ""));
  }
  ctx.report.Ok("limits.cfg line 4: " + Limit(limits.per_bbs, "for the whole BBS"));
}

// Any line of limits.cfg limits a callback.
bool AnyLimit(const CallbackLimits& limits) {
  return limits.per_user != 0 || limits.per_dial != 0 || limits.per_bbs != 0 ||
         (limits.quiet && limits.quiet->from != limits.quiet->to);
}

}  // namespace

void CheckLimitsFile(CheckContext& ctx) {
  const std::string path = ctx.Unix(kLimitsFile);
  const FileKind kind = KindAt(path);
  if (kind.entry && !kind.regular) {
    // The door takes a name that leads nowhere for no limits.cfg at all.
    ctx.report.Error("limits.cfg (" + path + ") is " + kind.what +
                     ": the door cannot read it and applies no limits");
    return;
  }
  std::vector<Bytes> lines;
  bool part_way = false;
  const uint16_t code = ReadLimitsLines(ctx.dos, ctx.console, &lines, &part_way);
  if (code == dos_error::kFileNotFound) {
    ctx.report.Note("no limits.cfg: callbacks are not limited");
    return;
  }
  if (code != 0) {
    ctx.report.Error("limits.cfg cannot be read (DOS error " + std::to_string(code) +
                     "): the door applies no limits");
    return;
  }
  if (part_way) {
    ctx.report.Error("limits.cfg cannot be read (" + ctx.kept.Take() +
                     "): the door applies no limits");
    return;
  }
  std::vector<std::string> notes;
  const CallbackLimits limits = ParseLimits(lines, &notes);
  // The notes quote the file's bytes as they stand: a BOM or a control
  // byte shows as <XX>.
  for (const std::string& note : notes) ctx.report.Warning(Visible(note, true));
  ReportLimitLines(ctx, limits);
  ctx.limits_counted = limits.per_user != 0 || limits.per_dial != 0 || limits.per_bbs != 0;
  DoorFileUse use{path, "limits.cfg", false};
  use.level = AnyLimit(limits) ? Level::kError : Level::kWarning;
  use.refused = "the door applies no limits";
  ctx.files.push_back(use);
}

void CheckPremiumNumbers(CheckContext& ctx) {
  for (const char* code : {"900", "976"}) {
    // A caller's number in the area code, in the long-distance dial form.
    const std::string dial = std::string("1") + code + "5550100";
    // The number plan refuses such a number before exclude.cfg is read.
    if (PlanRule(ctx.dial_plan, dial.substr(1))) continue;
    bool excluded = false;
    try {
      excluded = IsExcluded(ctx.dos, ctx.console, dial);
    } catch (const ProgramEnd&) {
      ctx.kept.Take();
      return;  // the exclusion list's own finding says why it cannot be read
    }
    if (!excluded) {
      ctx.report.Warning(
          std::string("exclude.cfg leaves 1-") + code + " numbers dialable (a caller's " + code +
          "-555-0100 in the long-distance form dials " + dial + "): add a line 1" + code);
    }
  }
}

}  // namespace torniq::nodetool
