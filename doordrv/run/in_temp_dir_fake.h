// A test that works in a fresh directory of its own, as doordrv does in the
// node directory: made and entered before each test, left and removed after.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "base/test_kit_test.h"

namespace torniq::doordrv {

class InTempDir : public ::testing::Test {
 protected:
  explicit InTempDir(const char* prefix) : temp_(prefix) {}
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    dir_ = temp_.path();
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  // The directory itself goes with temp_, after the test has left it.
  void TearDown() override { std::filesystem::current_path(old_); }
  test_kit::TempDir temp_;
  std::filesystem::path dir_, old_;
};

}  // namespace torniq::doordrv
