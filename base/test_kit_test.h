// The tests' own kit: a scoped temporary directory, whole-file reads and
// writes, names for tables of cases, and gmock's text matchers.  Test code
// only (it includes gtest); every test binary may use it.
//
//   TempDir dir("torniq-thing");          // removed with its contents at scope end
//   WriteFile(dir / "CONFIG.SL2", bytes);
//   EXPECT_THAT(Slurp(dir / "torniq.log"), HasSubstr("outcome=verified"));
//
// A table of cases: a struct whose first member is `const char* name` (or a
// std::string), one row per case.  In the test's namespace
//
//   using test_kit::PrintTo;               // failure lines show the case's name
//   INSTANTIATE_TEST_SUITE_P(Cases, Suite, testing::ValuesIn(kCases), test_kit::CaseName());
//
// gives every case a stable ctest name and prints it by that name, never as
// the bytes of the struct.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

#include "base/file_bytes_fake.h"

namespace torniq::test_kit {

using ::testing::HasSubstr;
using ::testing::Not;

// A new directory under the system's temporary directory, named
// prefix-XXXXXX; it and everything in it go when the object does.  A
// directory that cannot be made fails the test at once (the path is then
// empty).
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "torniq-test") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "cannot make a temporary directory " << pattern;
      return;
    }
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
  operator const std::filesystem::path&() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Replaces the file with exactly these bytes; false (and a test failure)
// when it cannot be written.
inline bool WriteFile(const std::filesystem::path& file, std::string_view bytes) {
  if (WriteBytes(file, bytes)) return true;
  ADD_FAILURE() << "cannot write " << file;
  return false;
}

// A case of a table: anything with a `name` that reads as text.
template <class Case>
concept NamedCase = requires(const Case& c) {
  std::string_view(c.name);
};

// Prints a case as its name (gtest's failure lines and test lists).
template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* os) {
  *os << std::string_view(c.name);
}

// A case's name as a test name: a name of letters, digits and underscores
// stays as it is; any other name becomes its words run together, each
// begun with a capital ("low word wraps, method 0" -> "LowWordWrapsMethod0").
inline std::string TestName(std::string_view name) {
  bool plain = !name.empty();
  for (char c : name) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  if (plain) return std::string(name);
  std::string out;
  bool word_start = true;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u)) {
      word_start = true;
      continue;
    }
    out += word_start ? static_cast<char>(std::toupper(u)) : c;
    word_start = false;
  }
  return out;
}

// The name generator of INSTANTIATE_TEST_SUITE_P for a table of named cases.
struct CaseName {
  template <class Info>
  std::string operator()(const Info& info) const {
    return TestName(info.param.name);
  }
};

}  // namespace torniq::test_kit
