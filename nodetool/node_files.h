// A sample node directory for the door, and the door's fields of a user
// record, written and read at their documented offsets.
//
// The sample is a one-node host: CONFIG.SL2 (6858 bytes, version 210, data
// path empty so USER.SL2 and NODES.SL2 sit beside it), USER.SL2 with four
// users, NODES.SL2 with the record of node 0 only (the door extends it),
// torniq.cfg, exclude.cfg and the three sysop texts.  Its settings make one
// node of a larger host instead: another node number, more callers, and a
// data path, whose USER.SL2 and NODES.SL2 are written apart (SampleData).  The bytes of the
// records the door does not use are zero, except a user's name, which the
// sample keeps as a length-prefixed string at offset 0 of the record so that
// the printout can say whose record it is.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace torniq::nodetool {

// The host's 3-byte password hash of a text (taken as it is: the door
// upper-cases and trims what the caller types before hashing it).
std::array<uint8_t, 3> HashPassword(const std::string& text);

struct SampleUser {
  std::string name;
  std::string password;  // empty: no password stored (hash 0, 0, 0)
  std::string phone;
};

// The sample's users, record 1 first.
const std::vector<SampleUser>& SampleUsers();

struct NodeSettings {
  int user_number = 2;       // the caller on line
  int16_t node_number = 1;   // this node, 1 to node_count
  uint8_t connect_rate = 5;  // the rate code of the call the host passes on (2400)
  bool ansi = true;
  bool rip = false;
  int16_t node_count = 1;
  uint8_t rate_locked = 0;
  uint8_t locked_rate = 9;
  // CONFIG.SL2's DataPath as the door reads it (a DOS path ending in a
  // backslash, or a Linux path ending in /); empty: USER.SL2 and NODES.SL2
  // sit beside CONFIG.SL2.
  std::string data_path;
  // USER.SL2 holds this many callers, CALLER 1 to CALLER N (password
  // SECRET, phone 612-555-1001 and on), in place of the sample's four
  // users; 0: the sample's users.
  int callers = 0;
};

// The users USER.SL2 holds for these settings, record 1 first.
std::vector<SampleUser> UsersOf(const NodeSettings& settings);

// The files of a sample node, name and bytes: without USER.SL2 and
// NODES.SL2 when settings name a DataPath (see SampleData).
struct NodeFile {
  std::string name;
  std::string bytes;
};
std::vector<NodeFile> SampleNode(const NodeSettings& settings);
// USER.SL2 and NODES.SL2 (the records of nodes 0 to NodeCount - 1), for
// the directory DataPath leads to.
std::vector<NodeFile> SampleData(const NodeSettings& settings);

// Creates dir if needed and writes the sample's files into it.
bool WriteSampleNode(const std::string& dir, const NodeSettings& settings, std::string* error);
// Creates dir if needed and writes `files` into it.
bool WriteNodeFiles(const std::string& dir, const std::vector<NodeFile>& files, std::string* error);

// The door's fields of one user record.
struct DoorFields {
  std::string name;  // the sample's name string (empty for other hosts' files)
  std::array<uint8_t, 3> password_hash{};
  std::string phone;
  uint16_t access_a = 0, access_b = 0;
  uint8_t access_c = 0;
  uint16_t access_d = 0, access_e = 0;
  std::array<uint8_t, 3> expiry{};
  uint16_t access_f = 0;
};

// Reads record n (from 1) of the user file's bytes; false with a message
// when the header or the record is not there.
bool ReadDoorFields(const std::string& user_file, int n, DoorFields* fields, std::string* error);

// The door's fields of one record's bytes (at least the 220 bytes up to
// AccessWordF).
void ParseDoorFields(const std::string& record, DoorFields* fields);

// The printout: one field a line.
std::string FormatDoorFields(int n, const DoorFields& fields);

// UserNumber of a CONFIG.SL2's bytes, 0 when the file is too short.
int ConfiguredUser(const std::string& config);

}  // namespace torniq::nodetool
