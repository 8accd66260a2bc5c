#include "process/path_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace process {
namespace {

/// A temporary directory holding an executable "tool", a non-executable "plain" and a directory
/// "sub"; the test runs inside it.
class PathSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/path_search.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    touch("tool", 0755);
    touch("plain", 0644);
    ASSERT_EQ(::mkdir((dir_ + "/sub").c_str(), 0755), 0);
    ASSERT_NE(::getcwd(oldCwd_, sizeof oldCwd_), nullptr);
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(::chdir(oldCwd_), 0);
    std::system(("rm -rf " + dir_).c_str());
  }
  void touch(const std::string& name, mode_t mode) {
    int fd = ::open((dir_ + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0);
    ::fchmod(fd, mode);
    ::close(fd);
  }
  std::string dir_;
  char oldCwd_[4096] = {};
};

TEST_F(PathSearch, FindsTheFirstExecutableCandidate) {
  std::string path = "/nonexistent:" + dir_ + ":/bin";
  Result<std::string> found = findExecutable("tool", path.c_str());
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found.value(), dir_ + "/tool");
}

TEST_F(PathSearch, TableOfSearchPaths) {
  struct Case {
    const char* program;
    const char* path;
    const char* found;  // null: not found
  };
  const Case cases[] = {
      {"tool", "", nullptr},             // an empty PATH holds no directory
      {"tool", nullptr, nullptr},        // nor does a missing one
      {"tool", ":/bin", "./tool"},       // an empty entry is the current directory
      {"tool", "/bin:", "./tool"},
      {"tool", "/bin::/usr/bin", "./tool"},
      {"plain", ":", nullptr},           // no execute bit
      {"sub", ":", nullptr},             // a directory
      {"./tool", "", "./tool"},          // a name with "/" is used unchanged
      {"missing/x", "", "missing/x"},
      {"", "/bin", ""},                  // an empty name is not searched for
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " in " + (c.path ? c.path : "(unset)"));
    Result<std::string> found = findExecutable(c.program, c.path);
    if (c.found == nullptr) {
      ASSERT_FALSE(found.ok());
      EXPECT_EQ(found.error().text,
                "exec: \"" + std::string(c.program) + "\": executable file not found in $PATH");
    } else {
      ASSERT_TRUE(found.ok());
      EXPECT_EQ(found.value(), c.found);
    }
  }
}

}  // namespace
}  // namespace process
