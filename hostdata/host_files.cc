/*
 * Drives the host file set through one entry point, LoadHostConfig, whose selector bits choose the
 * steps. FindConfig settles config_dir_ and opens CONFIG.SL2, then ReadHostConfig fills config_,
 * and the node count, node number and paths taken from it steer the steps for NODES.SL2 and
 * CHAT.SL2, so the order cannot change. Each opened file is first extended to cover the node
 * count, and this node's record is read only after that. A failed step returns false through
 * CloseHostFiles, while a mismatch ends the program.
 */
#include "hostdata/host_files.h"

#include <array>

#include "base/types.h"
#include "platform/program_end.h"

namespace torniq {

void AddDirSeparator(std::string& s) {
  if (!s.empty() && s.back() != ':' && s.back() != '\\') s += '\\';
}

void HostFiles::InitHostConfig() {
  config_open_ = nodes_open_ = chat_open_ = false;
  shared_.SetFileMode(open_mode::kSharedReadWrite);
  config_dir_.clear();
  config_.bytes.fill(0);
}

// SLBBS is consulted only while config_dir_ is empty. Once a load has taken a directory from it,
// later loads search that directory alone. An unset SLBBS leaves the name empty, and the same
// search simply runs twice.
bool HostFiles::FindConfig() {
  uint32_t size = 0;
  AddDirSeparator(config_dir_);
  bool found = dos_.FindFile(config_dir_ + "CONFIG.SL2", kSearchReadOnlyArchive, &size) == 0;
  if (!found && config_dir_.empty()) {
    config_dir_ = Cut(dos_.GetEnv("SLBBS").value_or(""), kSlbbsMax);
    AddDirSeparator(config_dir_);
    found = dos_.FindFile(config_dir_ + "CONFIG.SL2", kSearchReadOnlyArchive, &size) == 0;
  }
  if (!found) {
    open_failure_ = config_dir_ + "CONFIG.SL2 (not found)";
    return false;
  }
  if (size != host_config_layout::kSize) ConfigMismatch();
  if (config_open_) {  // a second load: the earlier handle is not kept twice
    dos_.Close(config_file_.handle);
    config_file_.open = config_open_ = false;
  }
  AssignName(config_file_, config_dir_ + "CONFIG.SL2");
  if (uint16_t code = dos_.Open(config_file_.name, shared_.FileMode(), &config_file_.handle)) {
    NoteOpenFailure(config_file_.name, code);
    return false;
  }
  config_file_.open = config_open_ = true;
  return true;
}

// The seek back to 0 lets a later load read the same open handle again. A read that reports no
// error but delivers fewer bytes, say 6857 of 6858, is turned into a disk read error, so a partly
// filled record is not used.
void HostFiles::ReadHostConfig() {
  config_.bytes.fill(0);
  if (!config_file_.open) RuntimeError(console_, dos_error::kFileNotOpen, "ReadHostConfig");
  if (uint16_t code = dos_.Seek(config_file_.handle, 0)) {
    RuntimeError(console_, code, "ReadHostConfig");
  }
  uint16_t done = 0;
  uint16_t code = dos_.Read(config_file_.handle, config_.bytes.data(),
                            static_cast<uint16_t>(config_.bytes.size()), &done);
  if (code == 0 && done < config_.bytes.size()) code = dos_error::kDiskReadError;
  if (code != 0) RuntimeError(console_, code, "ReadHostConfig");
}

void HostFiles::NoteOpenFailure(const std::string& name, uint16_t code) {
  if (!open_failure_.empty()) open_failure_ += ", nor ";
  open_failure_ += name + " (DOS error " + std::to_string(code) + ")";
}

bool HostFiles::OpenNodes() {
  const std::string dirs[] = {config_.DataPath(), config_dir_};
  for (const std::string& dir : dirs) {
    if (&dir != &dirs[0] && dir == dirs[0]) break;  // tried already
    AssignName(nodes_file_, dir + "NODES.SL2");
    uint16_t code = dos_.Open(nodes_file_.name, shared_.FileMode(), &nodes_file_.handle);
    if (code == 0) {
      nodes_file_.open = nodes_open_ = true;
      open_failure_.clear();
      return true;
    }
    NoteOpenFailure(nodes_file_.name, code);
  }
  return false;
}

bool HostFiles::OpenChat() {
  std::string dir = chat_path_.empty() ? config_.DataPath() : chat_path_;
  AssignName(chat_file_, dir + "CHAT.SL2");
  if (dos_.Open(chat_file_.name, shared_.FileMode(), &chat_file_.handle) != 0 &&
      dos_.Create(chat_file_.name, &chat_file_.handle) != 0) {
    return false;
  }
  chat_file_.open = true;
  return true;
}

// The division drops a partial last record: 300 bytes of 128-byte records count as 2. Extend
// therefore starts at record 2, byte 256, and overwrites the 44 stray bytes.
uint16_t HostFiles::RecordCount(RecordFile& file, std::size_t record_size, const char* where) {
  uint32_t length = 0;
  uint16_t code = file.open ? dos_.Length(file.handle, &length) : dos_error::kFileNotOpen;
  if (code != 0) RuntimeError(console_, code, where);
  return static_cast<uint16_t>(length / record_size);
}

// Two nodes extending the same file at once could each write zero records
// over one the other had just filled.  The door's nodes therefore take a
// lock on a byte far past any record while they extend (a host that does
// not know of it is never refused anything), and before every zero record
// the length is taken again: a record that meanwhile exists in full, from
// whichever node or the host, is left alone.  A guard that stays refused
// through all lock attempts is reported and the extension is skipped; the
// read of this node's record then decides.
void HostFiles::Extend(RecordFile& file, std::size_t record_size, const char* where) {
  bool guarded = shared_.MultiNode() != 0;
  if (guarded) {
    uint16_t code = shared_.LockRange(0, file.handle, kExtendGuardOffset, kExtendGuardLength);
    if (code != 0) {
      shared_.ReportFileError(file, FileOp::kLock, code);
      return;
    }
  }
  // Sized for the larger chat record; a node record uses the first 128 bytes.
  std::array<uint8_t, kChatRecordSize> zeros{};
  // The bound is inclusive because record 0 comes before the nodes' own: 3 nodes need records 0 to
  // 3, 512 bytes of NODES.SL2. A negative count writes nothing.
  for (int32_t i = RecordCount(file, record_size, where); i <= node_count_; ++i) {
    uint32_t length = 0;
    if (uint16_t code = dos_.Length(file.handle, &length)) RuntimeError(console_, code, where);
    auto at = static_cast<uint32_t>(i) * static_cast<uint32_t>(record_size);
    if (length >= uint64_t{at} + record_size) continue;
    shared_.WriteAt(file, zeros.data(), at, static_cast<uint16_t>(record_size));
  }
  if (guarded) {
    uint16_t code = shared_.LockRange(1, file.handle, kExtendGuardOffset, kExtendGuardLength);
    if (code != 0) shared_.ReportFileError(file, FileOp::kUnlock, code);
  }
}

// Without LoadConfigFile the configuration is still read again, from the handle an earlier load
// left open; with none open that is a run-time error.
bool HostFiles::LoadHostConfig(uint8_t selector) {
  bool ok = true;
  open_failure_.clear();
  if (selector & LoadConfigFile) ok = FindConfig();
  if (ok) {
    ReadHostConfig();
    version_ = config_.ConfigVersion();
    chat_path_ = config_.ChatPath();
    // Set before any Extend call, which asks MultiNode whether to take the guard. A count of 1, 0
    // or below means single node.
    shared_.SetMultiNode(config_.NodeCount() > 1 ? 1 : 0);
    multitask_.SetTimerMethod(config_.TimerMethod());
    if (version_ < kMinConfigVersion) ConfigMismatch();
    node_number_ = config_.NodeNumber();
    node_count_ = config_.NodeCount();
  }
  if (ok && (selector & LoadNodesFile) && version_ > 0) {
    if (OpenNodes()) {
      Extend(nodes_file_, kNodeRecordSize, "NODES.SL2 length");
      ReadNodeRecord(node_number_, node_record_);
    } else {
      ok = false;
    }
  }
  if (ok && (selector & LoadChatFile) && version_ > 0) {
    if (OpenChat()) {
      Extend(chat_file_, kChatRecordSize, "CHAT.SL2 length");
      chat_open_ = true;
    } else {
      ok = false;
    }
  }
  // A late failure also closes the files that earlier steps opened, but config_ keeps what was
  // read.
  if (!ok) CloseHostFiles();
  return ok;
}

void HostFiles::CloseHostFiles() {
  for (auto [file, flag] :
       {std::pair{&config_file_, &config_open_}, std::pair{&nodes_file_, &nodes_open_},
        std::pair{&chat_file_, &chat_open_}}) {
    if (*flag) dos_.Close(file->handle);  // a failure to close is ignored
    *flag = false;
    file->open = false;
  }
}

void HostFiles::ConfigMismatch() {
  console_.Line("Version mismatch -- Please run CONFIG program");
  CloseHostFiles();
  Halt(1);
}

// Records count from 0, so node 2 lies at byte 256.
void HostFiles::ReadNodeRecord(uint16_t i, std::span<uint8_t, kNodeRecordSize> buffer) {
  shared_.ReadAt(nodes_file_, buffer.data(), uint32_t{i} * kNodeRecordSize, kNodeRecordSize);
}

void HostFiles::WriteNodeRecord(uint16_t i, std::span<const uint8_t, kNodeRecordSize> buffer) {
  shared_.WriteAt(nodes_file_, buffer.data(), uint32_t{i} * kNodeRecordSize, kNodeRecordSize);
}

void HostFiles::WriteChatRecord(uint16_t i, std::span<const uint8_t, kChatRecordSize> buffer) {
  shared_.WriteAt(chat_file_, buffer.data(), uint32_t{i} * kChatRecordSize, kChatRecordSize);
}

uint16_t HostFiles::NodeRecordCount() {
  return RecordCount(nodes_file_, kNodeRecordSize, "NODES.SL2 length");
}

uint16_t HostFiles::ChatRecordCount() {
  return RecordCount(chat_file_, kChatRecordSize, "CHAT.SL2 length");
}

}  // namespace torniq
