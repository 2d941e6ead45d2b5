// A test that works in a fresh directory of its own, as doordrv does in the
// node directory: made and entered before each test, left and removed after.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace torniq::doordrv {

class InTempDir : public ::testing::Test {
 protected:
  explicit InTempDir(const char* prefix) : prefix_(prefix) {}
  void SetUp() override {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / (std::string(prefix_) + "-XXXXXX")).string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  const char* prefix_;
  std::filesystem::path dir_, old_;
};

}  // namespace torniq::doordrv
