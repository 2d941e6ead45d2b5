// The host configuration: CONFIG.SL2 found in the current directory or in
// the directory SLBBS names, its size and version tested, its record read
// into HostConfig; NODES.SL2 opened, extended to a record per node, and this
// node's record read; CHAT.SL2 (on request) opened or created and extended.
// The files stay open until CloseHostFiles.  CONFIG.SL2 is never written.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "hostdata/host_config_record.h"
#include "hostdata/shared_access.h"
#include "multitask/multitasker.h"
#include "platform/dos.h"
#include "platform/local_console.h"

namespace torniq {

// Appends a backslash unless `s` is empty or ends in a colon or backslash.
void AddDirSeparator(std::string& s);

class HostFiles {
 public:
  // Bits of the LoadHostConfig selector.
  static constexpr uint8_t LoadConfigFile = 1;
  static constexpr uint8_t LoadNodesFile = 2;
  static constexpr uint8_t LoadChatFile = 4;

  static constexpr std::size_t kNodeRecordSize = 128;
  static constexpr std::size_t kChatRecordSize = 512;
  static constexpr std::size_t kSlbbsMax = 60;
  static constexpr int16_t kMinConfigVersion = 200;
  // The byte range the door's nodes lock while they extend NODES.SL2 or
  // CHAT.SL2, far past any record, so a host that does not know of it is
  // never refused anything.
  static constexpr uint32_t kExtendGuardOffset = 0x7FFFFFF0;
  static constexpr uint32_t kExtendGuardLength = 1;

  HostFiles(Dos& dos, LocalConsole& console, SharedAccess& shared, Multitask& multitask)
      : dos_(dos), console_(console), shared_(shared), multitask_(multitask) {}

  // Start-up: every file closed, ConfigDir empty, HostConfig zero, and the
  // shared read-write open mode set for every record-file open.
  void InitHostConfig();
  // True when every selected step succeeded; on false CloseHostFiles has
  // run.  A size or version mismatch ends the program (exit 1).
  bool LoadHostConfig(uint8_t selector);
  void CloseHostFiles();
  // Fills HostConfig from record 0 of CONFIG.SL2; a failure is the
  // run-time's I/O error report.
  void ReadHostConfig();
  // "Version mismatch -- Please run CONFIG program", files closed, exit 1.
  [[noreturn]] void ConfigMismatch();

  void ReadNodeRecord(uint16_t i, std::span<uint8_t, kNodeRecordSize> buffer);
  void WriteNodeRecord(uint16_t i, std::span<const uint8_t, kNodeRecordSize> buffer);
  void WriteChatRecord(uint16_t i, std::span<const uint8_t, kChatRecordSize> buffer);
  uint16_t NodeRecordCount();
  uint16_t ChatRecordCount();

  HostConfig& config() { return config_; }
  const HostConfig& config() const { return config_; }
  const std::string& ConfigDir() const { return config_dir_; }
  const RecordFile& ConfigFile() const { return config_file_; }
  const RecordFile& NodesFile() const { return nodes_file_; }
  const RecordFile& ChatFile() const { return chat_file_; }
  bool ConfigOpen() const { return config_open_; }
  // After a load that failed: the files that could not be opened, each with
  // its DOS code ("S:\\NODES.SL2 (DOS error 31)"), for the local console;
  // empty when every open went through.
  const std::string& OpenFailure() const { return open_failure_; }
  bool NodesOpen() const { return nodes_open_; }
  bool ChatOpen() const { return chat_open_; }
  const std::array<uint8_t, kNodeRecordSize>& NodeRecord() const { return node_record_; }

 private:
  // Adds a file that could not be opened to OpenFailure().
  void NoteOpenFailure(const std::string& name, uint16_t code);
  bool FindConfig();
  bool OpenNodes();
  bool OpenChat();
  uint16_t RecordCount(RecordFile& file, std::size_t record_size, const char* where);
  // Appends zero records to `file` until it holds records 0..node count,
  // under the extension guard on a multi-node host.
  void Extend(RecordFile& file, std::size_t record_size, const char* where);

  Dos& dos_;
  LocalConsole& console_;
  SharedAccess& shared_;
  Multitask& multitask_;

  HostConfig config_;
  std::string config_dir_;
  RecordFile config_file_, nodes_file_, chat_file_;
  bool config_open_ = false, nodes_open_ = false, chat_open_ = false;
  std::string open_failure_;
  std::array<uint8_t, kNodeRecordSize> node_record_{};
  int16_t version_ = 0;
  uint16_t node_number_ = 0;
  int16_t node_count_ = 0;
  std::string chat_path_;
};

}  // namespace torniq
