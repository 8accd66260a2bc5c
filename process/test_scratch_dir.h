#pragma once

// For the unit tests: a fresh folder under GoogleTest's temp dir, removed at the end of the scope
// with all that is in it.

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace process {

class TestScratchDir {
 public:
  /// `prefix` names the folder (PREFIX.XXXXXX); a folder that cannot be made fails the test.
  explicit TestScratchDir(const std::string& prefix) {
    std::string path = ::testing::TempDir() + prefix + ".XXXXXX";
    if (::mkdtemp(path.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp " << path << ": " << std::strerror(errno);
      return;
    }
    path_ = path;
  }
  ~TestScratchDir() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  TestScratchDir(const TestScratchDir&) = delete;
  TestScratchDir& operator=(const TestScratchDir&) = delete;

  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace process
