/*
 * Checks the host's CONFIG.SL2, USER.SL2 and NODES.SL2 against what the door needs from them.
 * CheckHostConfig has to run first: it fills ctx.host, ctx.config_dir and ctx.host_loaded, and the
 * other two checks return at once without that flag. Findings go to ctx.report, and each file
 * found is added to ctx.files as one the door writes. Where a DOS path leads nowhere, the helpers
 * rebuild the Linux path that was tried, so the message can name it.
 */
#include "nodetool/check/check_host.h"

#include <sys/stat.h>

#include <cstdio>

#include "nodetool/check/check_file_kind.h"
#include "nodetool/node_files.h"
#include "platform/program_end.h"

namespace torniq::nodetool {

namespace {

constexpr uint16_t kUserHeaderSize = 12;
constexpr uint16_t kDoorFieldsEnd = 220;  // AccessWordF, bytes 218-219
constexpr uint16_t kUserBufferSize = 256;
constexpr std::size_t kSlbbsMax = 60;  // the characters of SLBBS the door takes

bool IsDirectory(const std::string& unix_path) {
  struct stat st {};
  return !unix_path.empty() && ::stat(unix_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Where(const std::string& config_dir) {
  return config_dir.empty() ? "the node directory" : Quoted(config_dir) + " (from SLBBS)";
}

// The Linux path a DOS path leads to, or, where one of its directories is
// missing, the path the door tries: as far as its directories exist, then
// the rest as written.  "" when even its start leads nowhere (a drive with
// no mapping).
std::string Tried(CheckContext& ctx, const std::string& dos_path) {
  std::string whole = ctx.Unix(dos_path);
  if (!whole.empty()) return whole;
  // Separators are tried from the right until the part before one resolves. If C:\BBS leads to
  // /bbs and DATA is missing there, C:\BBS\DATA\USER.SL2 fails at C:\BBS\DATA, resolves at C:\BBS,
  // and gives /bbs/DATA/USER.SL2.
  for (std::size_t cut = dos_path.size(); cut-- > 0;) {
    if (dos_path[cut] != '\\' && dos_path[cut] != '/') continue;
    std::string head = ctx.Unix(dos_path.substr(0, cut));
    if (head.empty()) continue;
    std::string rest = dos_path.substr(cut + 1);
    for (char& ch : rest) {
      if (ch == '\\') ch = '/';
    }
    return head + "/" + rest;
  }
  return "";
}

// " (tried PATH)" for a DOS path that leads nowhere, or "".
std::string TriedNote(CheckContext& ctx, const std::string& dos_path) {
  std::string tried = Tried(ctx, dos_path);
  return tried.empty() ? "" : " (tried " + tried + ")";
}

// A DOS directory prefix as the door uses it: where it leads on Linux.
void ReportPath(CheckContext& ctx, const std::string& name, const std::string& dos_dir) {
  std::string label = name + " " + (dos_dir.empty() ? "(empty)" : Quoted(dos_dir));
  if (dos_dir.size() >= 2 && dos_dir[1] == ':') {
    // Clearing bit 20h turns a lower-case ASCII letter into upper case, so both "c:" and "C:" ask
    // for DOSDRIVE_C.
    std::string var = std::string("DOSDRIVE_") + static_cast<char>(dos_dir[0] & ~0x20);
    std::optional<std::string> mapped = ctx.dos.GetEnv(var);
    if (!mapped || mapped->empty()) {
      ctx.report.Error(label + ": drive " + dos_dir.substr(0, 2) + " has no mapping; set " + var +
                       " to the directory it stands for");
      return;
    }
    ctx.report.Ok("drive " + dos_dir.substr(0, 2) + " is " + var + "=" + *mapped);
  }
  // The door puts the file name right after the path: a DOS path ends in
  // a backslash, a Linux one in a slash.
  const char last = dos_dir.empty() ? '\\' : dos_dir.back();
  // An empty prefix passes because the bare file name is then looked up in the node directory. A
  // final colon passes too, since "C:" followed by a file name is a DOS path in itself.
  if (last != '\\' && last != '/' && last != ':') {
    ctx.report.Error(label + " does not end in a backslash (or a / on a Linux path): the door " +
                     "adds none, so it looks for " + Quoted(dos_dir + "USER.SL2"));
  }
  // Tried is used rather than Unix so that a missing directory still has a Linux path to show in
  // the error.
  std::string unix_dir = Tried(ctx, dos_dir.empty() ? "." : dos_dir);
  if (IsDirectory(unix_dir)) {
    ctx.report.Ok(label + " is the directory " + unix_dir);
  } else {
    ctx.report.Error(label + " leads to no directory" +
                     (unix_dir.empty() ? "" : " (" + unix_dir + " does not exist)"));
  }
}

void ReportMismatch(CheckContext& ctx, HostFiles& host) {
  uint32_t size = 0;
  std::string name = host.ConfigDir() + "CONFIG.SL2";
  ctx.dos.FindFile(name, kSearchReadOnlyArchive, &size);
  // The length is judged first, and the version is blamed only if the length is right. The message
  // spells out 6858, so it has to change together with host_config_layout::kSize.
  std::string why =
      size != host_config_layout::kSize
          ? std::to_string(size) + " bytes, not 6858"
          : "version " + std::to_string(host.config().ConfigVersion()) + ", below 200";
  ctx.report.Error("CONFIG.SL2 in " + Where(host.ConfigDir()) + ": " + why +
                   "; the door stops with \"Version mismatch -- Please run CONFIG program\"");
}

// "CONFIG.SL2 is not in the node directory", or what stands there in its
// place that the door passes over: a FIFO, a device, a link to nothing.
std::string NotInNodeDirectory(CheckContext& ctx) {
  const std::string path = ctx.Unix("CONFIG.SL2");
  const FileKind kind = KindAt(path);
  if (!kind.entry || kind.regular) return "CONFIG.SL2 is not in the node directory";
  // CheckHostConfig looks for the words " passes over" in this text to choose how its sentence
  // goes on, so the two must be changed together.
  return "CONFIG.SL2 in the node directory (" + path + ") is " + kind.what +
         ", which the door passes over";
}

}  // namespace

void CheckHostConfig(CheckContext& ctx, HostFiles& host) {
  std::optional<std::string> slbbs = ctx.dos.GetEnv("SLBBS");
  bool ok = false;
  try {
    ok = host.LoadHostConfig(HostFiles::LoadConfigFile);
  } catch (const ProgramEnd&) {
    // The kept text is thrown away here because ReportMismatch words the cause itself; left in
    // place, it would turn up at the front of the next Take.
    ctx.kept.Take();
    ReportMismatch(ctx, host);
    return;
  }
  std::string name = host.ConfigDir() + "CONFIG.SL2";
  if (!ok) {
    uint32_t size = 0;
    // Two failures share this branch: a nonzero result means no such file was found, while zero
    // means it is there but could not be opened.
    if (ctx.dos.FindFile(name, kSearchReadOnlyArchive, &size) != 0) {
      std::string unmapped;
      // A drive letter without a mapping explains the failure by itself, so the tried path is
      // worked out only if this note stays empty.
      if (slbbs && slbbs->size() >= 2 && (*slbbs)[1] == ':') {
        std::string var = std::string("DOSDRIVE_") + static_cast<char>((*slbbs)[0] & ~0x20);
        if (!ctx.dos.GetEnv(var)) unmapped = " (its drive has no mapping: set " + var + ")";
      }
      std::string tried;
      if (slbbs && unmapped.empty()) {
        // The door looks in the first 60 characters of SLBBS, with a
        // backslash added.
        std::string dir = slbbs->substr(0, kSlbbsMax);
        if (!dir.empty() && dir.back() != '\\' && dir.back() != ':') dir += '\\';
        // SLBBS may be set but empty: index 0 of an empty std::string gives the NUL terminator, so
        // the comparison is simply false.
        if ((*slbbs)[0] == '/' && ctx.dos.LinuxSlbbsDir().empty()) {
          tried = " (no such Linux directory)";
        } else {
          tried = TriedNote(ctx, dir + "CONFIG.SL2");
        }
        if (slbbs->size() > kSlbbsMax) {
          tried += " (only the first 60 characters of SLBBS count)";
        }
      }
      const std::string here = NotInNodeDirectory(ctx);
      // An odd entry has already made a full clause, so the sentence goes on with "and it is not
      // in SLBBS="; the plain wording goes on with "nor in SLBBS=".
      const bool odd = here.find(" passes over") != std::string::npos;
      ctx.report.Error(here +
                       std::string(slbbs ? (odd ? ", and it is not in SLBBS=" : " nor in SLBBS=") +
                                               *slbbs + unmapped + tried
                                         : ", and SLBBS is not set") +
                       ": the door stops with its configuration error");
    } else {
      ctx.report.Error("CONFIG.SL2 in " + Where(host.ConfigDir()) +
                       " cannot be opened for reading and writing, as the door opens every "
                       "host file");
    }
    return;
  }
  // This is set after the last early return for a failed load, so a true flag means ctx.host and
  // ctx.config_dir hold a loaded configuration.
  ctx.host_loaded = true;
  ctx.host = host.config();
  ctx.config_dir = host.ConfigDir();
  const HostConfig& c = ctx.host;
  ctx.files.push_back({ctx.Unix(name), "CONFIG.SL2", true});
  ctx.report.Ok("CONFIG.SL2 in " + Where(ctx.config_dir) + ": 6858 bytes, version " +
                std::to_string(c.ConfigVersion()) + ", node " + std::to_string(c.NodeNumber()) +
                " of " + std::to_string(c.NodeCount()) +
                (c.NodeCount() > 1 ? " (several nodes: USER.SL2 is locked while written)" : ""));
  if (slbbs) ctx.report.Note("SLBBS=" + *slbbs);
  // An empty config_dir stands for the node directory, which needs no path report; DataPath is
  // reported in either case.
  if (!ctx.config_dir.empty()) ReportPath(ctx, "ConfigDir", ctx.config_dir);
  ReportPath(ctx, "DataPath", c.DataPath());
}

void CheckUserFile(CheckContext& ctx) {
  if (!ctx.host_loaded) return;
  std::string dos_name = ctx.host.DataPath() + "USER.SL2";
  std::string path = ctx.Unix(dos_name);
  // The header and the caller's record only: the file may be large.
  std::string bytes, why;
  uint64_t length = 0;
  if (path.empty() || !CheckContext::ReadPart(path, 0, kUserHeaderSize, &bytes, &length, &why)) {
    std::string tried = Tried(ctx, dos_name);
    ctx.report.Error("USER.SL2 (" + Quoted(dos_name) + (tried.empty() ? "" : ", tried " + tried) +
                     ") cannot be read" + (why.empty() ? "" : " (" + why + ")") +
                     ": the door stops with its configuration error");
    return;
  }
  // The file is listed before its header is judged, so a damaged USER.SL2 is still among the files
  // whose access matters.
  ctx.files.push_back({path, "USER.SL2", true});
  // ReadPart succeeds on a short file, so this return is what keeps the byte indexes below within
  // the 12 header bytes.
  if (length < kUserHeaderSize) {
    ctx.report.Error("USER.SL2 is " + std::to_string(length) +
                     " bytes, shorter than its 12-byte header");
    return;
  }
  auto byte = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])); };
  // Both fields are little-endian: the record size is in bytes 2 and 3, the offset of the first
  // record in bytes 4 to 7. Bytes 00 01 at 2 and 3 therefore give a size of 256.
  uint32_t size = byte(2) | byte(3) << 8;
  uint32_t first = byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24;
  std::string header = "USER.SL2 " + path + ": record size " + std::to_string(size) +
                       ", first record at byte " + std::to_string(first);
  // Besides protecting the field parser, this lower bound rules out a zero size, by which the
  // lines below would divide.
  if (size < kDoorFieldsEnd) {
    ctx.report.Error(header + "; a record needs at least 220 bytes for the door's fields");
    return;
  }
  if (size > kUserBufferSize) {
    ctx.report.Error(header + "; the door holds at most 256 bytes of a record and refuses it");
    return;
  }
  // The comparison comes first because the subtraction is unsigned and would wrap if the header
  // pointed past the end. With length 2600, first 12 and size 256, 2588 bytes remain: 10 users and
  // 28 spare bytes.
  uint64_t users = length > first ? (length - first) / size : 0;
  uint64_t spare = length > first ? (length - first) % size : 0;
  ctx.report.Ok(header + ", " + std::to_string(users) + (users == 1 ? " user" : " users"));
  if (spare != 0) {
    ctx.report.Warning("USER.SL2 ends in " + std::to_string(spare) +
                       " bytes that make no whole record");
  }
  int32_t n = ctx.host.UserNumber();
  // Users are numbered from 1, so 0 and negative numbers are refused before the number is used to
  // work out an offset.
  if (n < 1 || static_cast<uint64_t>(n) > users) {
    ctx.report.Error("this call's user (UserNumber in CONFIG.SL2) is " + std::to_string(n) +
                     ", not a record of USER.SL2 (1 to " + std::to_string(users) + ")");
    return;
  }
  std::string record;
  // The offset is computed in 64 bits, so a large file cannot overflow it: user 3 with first 12
  // and size 256 is at 12 + 2 * 256 = 524. A record that comes back shorter than size is treated
  // as unreadable.
  if (!CheckContext::ReadPart(path, first + static_cast<uint64_t>(n - 1) * size, size, &record,
                              &length, &why) ||
      record.size() < size) {
    ctx.report.Error("USER.SL2: record " + std::to_string(n) + " cannot be read" +
                     (why.empty() ? "" : " (" + why + ")"));
    return;
  }
  DoorFields f;
  ParseDoorFields(record, &f);
  std::string digits;
  // Only digits count towards the ten, so "612-555 0100" is complete in spite of its dash and
  // space.
  for (char ch : f.phone) {
    if (ch >= '0' && ch <= '9') digits += ch;
  }
  ctx.report.Ok("this call's user is record " + std::to_string(n) +
                (f.name.empty() ? "" : " (" + f.name + ")") + ", phone " + Quoted(f.phone));
  char fields[160];
  std::snprintf(fields, sizeof fields,
                "its door fields now: access A %u, B %u, C %u, D %u, E %u, F %u, expiry ",
                f.access_a, f.access_b, f.access_c, f.access_d, f.access_e, f.access_f);
  char expiry[32] = "none";
  // Three zero bytes stand for no expiry date; one nonzero byte is enough for the date to be
  // shown.
  if (f.expiry[0] != 0 || f.expiry[1] != 0 || f.expiry[2] != 0) {
    std::snprintf(expiry, sizeof expiry, "%02u-%02u-%02u (yy-mm-dd)", f.expiry[0], f.expiry[1],
                  f.expiry[2]);
  }
  ctx.report.Ok(std::string(fields) + expiry);
  if (digits.size() < 10) {
    ctx.report.Note("the phone number holds " + std::to_string(digits.size()) +
                    " digits: the caller has to type all ten before the callback");
  }
  if (f.password_hash[0] == 0 && f.password_hash[1] == 0 && f.password_hash[2] == 0) {
    ctx.report.Warning("this user has no password stored: any password is accepted");
  }
}

void CheckNodesFile(CheckContext& ctx) {
  if (!ctx.host_loaded) return;
  const HostConfig& c = ctx.host;
  std::string path;
  // DataPath is searched before the directory of CONFIG.SL2, and the first regular file wins. The
  // path is cleared after each miss, so a path that is not empty after the loop is a file that was
  // found.
  for (const std::string& dir : {c.DataPath(), ctx.config_dir}) {
    path = ctx.Unix(dir + "NODES.SL2");
    struct stat st {};
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) break;
    path.clear();
  }
  if (path.empty()) {
    std::string tried;
    for (const std::string& dir : {c.DataPath(), ctx.config_dir}) {
      std::string one = Tried(ctx, dir + "NODES.SL2");
      // If both directories lead to the same place, the path is already in the text and is not
      // named twice.
      if (!one.empty() && tried.find(one) == std::string::npos) {
        tried += (tried.empty() ? " (tried " : " and ") + one;
      }
    }
    if (!tried.empty()) tried += ")";
    ctx.report.Error("NODES.SL2 is neither in DataPath nor beside CONFIG.SL2" + tried +
                     ": the door stops with its configuration error");
    return;
  }
  ctx.files.push_back({path, "NODES.SL2", true});
  struct stat st {};
  ::stat(path.c_str(), &st);
  const auto size = static_cast<long long>(st.st_size);
  // Whole records and the remainder are counted apart: with 128-byte records, 300 bytes make 2
  // records and 44 bytes of a partial one.
  const long long records = size / static_cast<long long>(HostFiles::kNodeRecordSize);
  const long long partial = size % static_cast<long long>(HostFiles::kNodeRecordSize);
  std::string text = "NODES.SL2 " + path + ": " + std::to_string(size) + " bytes, ";
  if (records == 0) {
    text += "no whole record";
  } else if (records == 1) {
    text += "1 record of 128 bytes (node 0)";
  } else {
    text += std::to_string(records) + " records of 128 bytes (nodes 0 to " +
            std::to_string(records - 1) + ")";
  }
  if (partial != 0) text += ", then " + std::to_string(partial) + " bytes of a partial record";
  // A missing record alone is no error, because the door appends records up to NodeCount. It is
  // fatal when the node lies above that: with 4 records and NodeCount 3, node 5 never gets one,
  // whereas with NodeCount 5 it does.
  if (c.NodeNumber() >= records && c.NodeNumber() > c.NodeCount()) {
    ctx.report.Error(text + "; this node is " + std::to_string(c.NodeNumber()) +
                     ", above NodeCount " + std::to_string(c.NodeCount()) +
                     ", so its record is never made: the door stops with READ Error 100");
    return;
  }
  ctx.report.Ok(text);
  // Node 0 has a record too, so a NodeCount of 3 needs four records, and a count equal to
  // NodeCount is still one short. With 4 records and NodeCount 5, two are added, for nodes 4 and
  // 5.
  if (records <= c.NodeCount()) {
    // The door appends all-zero records until the file holds one for
    // every node from 0 to NodeCount, over a partial record at its end.
    const long long added = c.NodeCount() - records + 1;
    ctx.report.Note(
        "the door appends " + std::to_string(added) +
        (added == 1 ? " empty record" : " empty records") + " (all zero bytes) for " +
        (added == 1 ? "node " + std::to_string(records)
                    : "nodes " + std::to_string(records) + " to " + std::to_string(c.NodeCount())) +
        ", so that it holds one for every node from 0 to NodeCount " +
        std::to_string(c.NodeCount()));
  }
  // A small file is read whole to tell whether any record was filled in.
  constexpr long long kZeroTestMax = 64 * 1024;
  std::string bytes;
  // The size tests come first so that a large file is never loaded. An empty file is left out
  // because it, too, has no nonzero byte and would be reported as holding only zeros.
  if (size > 0 && size <= kZeroTestMax && CheckContext::Slurp(path, &bytes) &&
      bytes.find_first_not_of('\0') == std::string::npos) {
    ctx.report.Note("NODES.SL2 holds only zero bytes: no node's record has been filled in yet");
  }
}

}  // namespace torniq::nodetool
