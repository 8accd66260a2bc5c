/*
 * Checks joinPath on a table of directories, each joined with one fixed name, and cleanPath on
 * inputs that clean to nothing.
 */
#include "timestamper/path_join.h"

#include <gtest/gtest.h>

namespace timestamper {
namespace {

TEST(JoinPath, JoinsAndCleansLexically) {
  struct Case {
    const char* dir;
    const char* joined;
  };
  // "/.." shows ".." dropped at the root, while "a/b/../../.." shows a relative path climbing one
  // above its start.
  const Case cases[] = {
      {"", "job.stdout"},
      {".", "job.stdout"},
      {"out", "out/job.stdout"},
      {"out/", "out/job.stdout"},
      {"out//deep///", "out/deep/job.stdout"},
      {"./out/./", "out/job.stdout"},
      {"out/missing/..", "out/job.stdout"},
      {"a/b/../../..", "../job.stdout"},
      {"../x", "../x/job.stdout"},
      {"/", "/job.stdout"},
      {"/..", "/job.stdout"},
      {"//tmp//run", "/tmp/run/job.stdout"},
  };
  for (const Case& c : cases) {
    // Names the failing dir, since every case shares one assertion line.
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(joinPath(c.dir, "job.stdout"), c.joined);
  }
  EXPECT_EQ(cleanPath(""), ".");
  EXPECT_EQ(cleanPath("a/.."), ".");
}

}  // namespace
}  // namespace timestamper
