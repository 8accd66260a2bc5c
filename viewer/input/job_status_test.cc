/*
 * Runs readStatusLine over start, exit, signal and malformed lines and checks all three fields of
 * each result.
 */
#include "viewer/input/job_status.h"

#include <gtest/gtest.h>

namespace viewer {
namespace {

TEST(JobStatus, TheEndLineSaysHowTheJobEnded) {
  struct Case {
    const char* text;
    bool end;
    bool failed;
    std::optional<int> exitCode;
  };
  // A stop, an unknown end, an empty text or a non-number after "exited " is a failed end with no
  // code. "exited 0" without its blank is failed yet still gives code 0.
  const Case cases[] = {
      {"started pid 4242: sh -c 'exit 3'", false, false, std::nullopt},
      {"exited 0 after 0.004512345 s", true, false, 0},
      {"exited 2 after 30.004512345 s", true, true, 2},
      {"exited 255 after 1.000000000 s", true, true, 255},
      {"killed by signal 9 (SIGKILL) after 1.5 s", true, true, 137},
      {"killed by signal 11 (SIGSEGV), core dumped after 0.1 s", true, true, 139},
      {"stopped by signal 19 (SIGSTOP) after 2.0 s", true, true, std::nullopt},
      {"ended, status unknown: no child processes after 0.0 s", true, true, std::nullopt},
      {"exited 0", true, true, 0},  // not "exited 0 " exactly: a cut line is no success
      {"", true, true, std::nullopt},
      {"exited x after 1 s", true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const StatusLine line = readStatusLine(c.text);
    EXPECT_EQ(line.end, c.end);
    EXPECT_EQ(line.failed, c.failed);
    EXPECT_EQ(line.exitCode, c.exitCode);
  }
}

}  // namespace
}  // namespace viewer
