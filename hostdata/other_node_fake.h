// Another node of the host, for tests: a child process that opens a file
// and takes or drops real byte-range locks (open-file-description locks, as
// the door's file layer takes them) or writes bytes, each on command, so a
// test can hold a lock against the door from outside its process.
#pragma once

#include <cstdint>
#include <string>

namespace torniq {

class OtherNode {
 public:
  OtherNode();   // starts the child
  ~OtherNode();  // ends it; its locks vanish with it
  OtherNode(const OtherNode&) = delete;
  OtherNode& operator=(const OtherNode&) = delete;

  // Each returns true when the child did it.  Paths are Unix paths.
  bool Open(const std::string& path);
  bool Lock(uint64_t offset, uint64_t length);  // exclusive, never waits
  bool Unlock(uint64_t offset, uint64_t length);
  bool Write(uint64_t offset, const std::string& bytes);
  bool Close();

 private:
  bool Command(char op, uint64_t offset, uint64_t length, const std::string& payload);

  int pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
};

}  // namespace torniq
