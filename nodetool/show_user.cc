/*
 * Prints one user record in steps that each rest on the one before: the configuration gives the
 * DOS path, the drive mapping turns it into a host path, and the file's header gives the record
 * size and where the records start. A step that fails returns before anything reaches `out`.
 */
#include "nodetool/show_user.h"

#include "nodetool/door_host.h"
#include "nodetool/node_files.h"
#include "platform/program_end.h"

namespace torniq::nodetool {

namespace {

constexpr std::size_t kUserHeaderSize = 12;
constexpr uint32_t kDoorFieldsEnd = 220;  // AccessWordF, bytes 218-219

// Low byte first, so the loop runs from the last byte down: bytes 00 01 at width 2 give 1, then
// 256. The caller must make sure `b` holds `at + width` bytes.
uint32_t Little(const std::string& b, std::size_t at, std::size_t width) {
  uint32_t v = 0;
  for (std::size_t i = width; i-- > 0;) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

}  // namespace

int ShowUser(const std::string& dir, std::optional<int> number, const PosixDos::EnvLookup& env,
             std::ostream& out, std::ostream& err) {
  DoorHost door(dir, env);
  bool loaded = false;
  try {
    loaded = door.host.LoadHostConfig(HostFiles::LoadConfigFile);
  } catch (const ProgramEnd&) {
    // `loaded` is still false here, so this ends in the same message as a plain failure to load.
    door.kept.Take();
  }
  door.host.CloseHostFiles();
  if (!loaded) {
    err << "nodetool: no CONFIG.SL2 the door can use in " << dir << " or SLBBS (nodetool check "
        << dir << " says why)\n";
    return 1;
  }
  const HostConfig& config = door.host.config();
  const int n = number.value_or(static_cast<int>(config.UserNumber()));
  const std::string dos_name = config.DataPath() + "USER.SL2";
  std::string path;
  std::string header, why;
  uint64_t length = 0;
  if (door.dos.ResolvePath(dos_name, &path) != 0 ||
      !CheckContext::ReadPart(path, 0, kUserHeaderSize, &header, &length, &why) ||
      header.size() < kUserHeaderSize) {
    err << "nodetool: cannot read " << dos_name << (path.empty() ? "" : " (" + path + ")")
        << (why.empty() ? "" : ": " + why) << "\n";
    return 1;
  }
  const uint32_t size = Little(header, 2, 2), first = Little(header, 4, 4);
  if (size < kDoorFieldsEnd) {
    err << "nodetool: " << path << ": record size " << size
        << " is too small for the door's fields\n";
    return 1;
  }
  if (n < 1) {
    err << "nodetool: records are numbered from 1\n";
    return 1;
  }
  std::string record;
  // Record 1 sits at `first` itself; with `first` and `size` both 256, record 3 is at 768. The
  // check for n < 1 must come first, or n - 1 would turn into a huge unsigned offset.
  const uint64_t at = first + static_cast<uint64_t>(n - 1) * size;
  if (!CheckContext::ReadPart(path, at, size, &record, &length, &why) || record.size() < size) {
    err << "nodetool: record " << n << " is past the end of " << path << "\n";
    return 1;
  }
  DoorFields fields;
  ParseDoorFields(record, &fields);
  out << FormatDoorFields(n, fields);
  return 0;
}

}  // namespace torniq::nodetool
