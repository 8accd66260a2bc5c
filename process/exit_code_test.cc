/*
 * Checks exitCodeFromError against raw wait statuses built by Error::childEnded, against no error,
 * and against an error that carries no status.
 */
#include "process/exit_code.h"

#include <gtest/gtest.h>

namespace process {
namespace {

TEST(ExitCodeFromError, MapsEveryShapeOfTheWaitOutcome) {
  struct Case {
    int status;
    long code;
  };
  // An exit status sits in the second byte (0x0300 is exit 3) and a signal in the low seven bits.
  // 0x8B is 0x80 plus 11, so it maps to 128 + 11 = 139.
  const Case cases[] = {
      {0x0100, 1},    // exit 1
      {0xFF00, 255},  // exit 255
      {0x0300, 3},
      {9, 137},       // SIGKILL
      {15, 143},      // SIGTERM
      {0x8B, 139},    // SIGSEGV with core dump: the core bit adds nothing
      {0x137F, -1},   // stopped
      {0xFFFF, -1},   // continued
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    ExitCode result = exitCodeFromError(Error::childEnded(c.status));
    EXPECT_EQ(result.code, c.code);
    EXPECT_FALSE(result.err);
  }
}

TEST(ExitCodeFromError, NoErrorIsZero) {
  ExitCode result = exitCodeFromError(std::nullopt);
  EXPECT_EQ(result.code, 0);
  EXPECT_FALSE(result.err);
}

TEST(ExitCodeFromError, PassesAForeignErrorThroughUnchanged) {
  ExitCode result = exitCodeFromError(Error{"wait: no child processes", std::nullopt});
  EXPECT_EQ(result.code, 0);
  ASSERT_TRUE(result.err);
  EXPECT_EQ(result.err->text, "wait: no child processes");
  EXPECT_FALSE(result.err->waitStatus);
}

}  // namespace
}  // namespace process
