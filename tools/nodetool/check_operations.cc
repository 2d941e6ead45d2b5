/*
 * Reports on the run log, the callback limits and premium-rate numbers. The checks use the
 * callback code's own functions for the log path, the limits and the exclusion test, so the
 * findings follow its rules and not a second copy of them. Nothing here is reported as an error;
 * problems come out as warnings.
 */
#include "tools/nodetool/check_operations.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "callback/callback_limits.h"
#include "callback/exclusion_list.h"
#include "callback/run_log.h"
#include "platform/program_end.h"
#include "platform/text_file.h"

namespace torniq::nodetool {

namespace {

// Takes minutes since midnight: 1350 gives "22:30".
std::string Clock(int minute) {
  char text[24];
  std::snprintf(text, sizeof text, "%02d:%02d", minute / 60, minute % 60);
  return text;
}

// Zero means no limit. Limit(3, "a user") reads "at most 3 callbacks a user in 24 hours".
std::string Limit(int n, const char* what) {
  if (n == 0) return std::string("no limit of callbacks ") + what;
  return "at most " + std::to_string(n) + (n == 1 ? " callback " : " callbacks ") + what +
         " in 24 hours";
}

}  // namespace

void CheckRunLogFile(CheckContext& ctx) {
  // The log's path is built from the host's data path, so without a loaded host there is nothing
  // to check.
  if (!ctx.host_loaded_) return;
  const std::string dos_path = RunLogPath(ctx.host_.DataPath() + "USER.SL2");
  uint16_t code = 0;
  const std::string unix_path = ctx.Unix(dos_path, &code);
  if (unix_path.empty()) {
    ctx.report_.Warning("torniq.log (" + dos_path + ") resolves to nothing (DOS error " +
                        std::to_string(code) + "): runs are not logged");
    return;
  }
  uint16_t handle = 0;
  // Opening for read and write shows whether the log can be written without changing its contents;
  // the handle is closed again at once.
  code = ctx.dos_.Open(dos_path, open_mode::kReadWrite, &handle);
  if (code == 0) {
    ctx.dos_.Close(handle);
    ctx.report_.Ok("torniq.log (" + unix_path + ") can be written");
    return;
  }
  if (code == dos_error::kFileNotFound) {
    const std::string dir = std::filesystem::path(unix_path).parent_path().string();
    // Making a file needs both write and search permission on its directory. access() answers for
    // the user running this tool, who may not be the user the door runs as.
    if (::access(dir.c_str(), W_OK | X_OK) == 0) {
      ctx.report_.Ok("torniq.log is not there yet: the door makes it at " + unix_path);
    } else {
      ctx.report_.Warning("torniq.log cannot be made in " + dir +
                          ": runs are not logged and limits.cfg counts nothing");
    }
    return;
  }
  ctx.report_.Warning("torniq.log (" + unix_path + ") cannot be written (DOS error " +
                      std::to_string(code) +
                      "): runs are not logged and limits.cfg counts nothing");
}

void CheckLimitsFile(CheckContext& ctx) {
  std::vector<Bytes> lines;
  bool part_way = false;
  const uint16_t code = ReadLimitsLines(ctx.dos_, ctx.console_, &lines, &part_way);
  if (code == dos_error::kFileNotFound) {
    ctx.report_.Note("no limits.cfg: callbacks are not limited");
    return;
  }
  if (code != 0) {
    ctx.report_.Warning("limits.cfg cannot be read (DOS error " + std::to_string(code) +
                        "): the door applies no limits");
    return;
  }
  // Here the code is 0 and the reason is text on the kept console. Take also empties that console,
  // so the message cannot turn up in a later finding.
  if (part_way) {
    ctx.report_.Warning("limits.cfg cannot be read (" + ctx.kept_.Take() +
                        "): the door applies no limits");
    return;
  }
  std::vector<std::string> notes;
  const CallbackLimits limits = ParseLimits(lines, &notes);
  // Warnings about the lines come first, then the limits as they were understood.
  for (const std::string& note : notes) ctx.report_.Warning(note);
  ctx.report_.Ok("limits.cfg line 1: " + Limit(limits.per_user, "a user"));
  ctx.report_.Ok("limits.cfg line 2: " + Limit(limits.per_dial, "to one number"));
  if (!limits.quiet) {
    ctx.report_.Ok("limits.cfg line 3: no quiet hours");
  } else if (limits.quiet->from == limits.quiet->to) {
    ctx.report_.Warning("limits.cfg line 3: quiet hours " + Clock(limits.quiet->from) + "-" +
                        Clock(limits.quiet->to) + " are empty: no quiet hours");
  } else {
    // A start later than the end wraps: from 1320 to 420 reads as 22:00 to 07:00, across midnight.
    ctx.report_.Ok("limits.cfg line 3: no callbacks from " + Clock(limits.quiet->from) + " to " +
                   Clock(limits.quiet->to) + " local time" +
                   (limits.quiet->from > limits.quiet->to ? " (across midnight)" : ""));
  }
  ctx.report_.Ok("limits.cfg line 4: " + Limit(limits.per_bbs, "for the whole BBS"));
}

void CheckPremiumNumbers(CheckContext& ctx) {
  // One sample number stands for each area code: 19005550100 and 19765550100.
  for (const char* code : {"900", "976"}) {
    // A caller's number in the area code, in the long-distance dial form.
    const std::string dial = std::string("1") + code + "5550100";
    bool excluded = false;
    try {
      excluded = IsExcluded(ctx.dos_, ctx.console_, dial);
    } catch (const ProgramEnd&) {
      // The message is taken only to clear the console for later checks. Returning skips the
      // second code too, since it would need the same unreadable list.
      ctx.kept_.Take();
      return;  // the exclusion list's own finding says why it cannot be read
    }
    if (!excluded) {
      ctx.report_.Warning(
          std::string("exclude.cfg leaves 1-") + code + " numbers dialable (a caller's " + code +
          "-555-0100 in the long-distance form dials " + dial + "): add a line 1" + code);
    }
  }
}

}  // namespace torniq::nodetool
