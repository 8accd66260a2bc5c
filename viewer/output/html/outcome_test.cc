/*
 * Checks JobOutcome::take on one start line followed by each kind of end line, and that
 * readJobOutcome gives nothing for a directory that does not exist.
 */
#include "viewer/output/html/outcome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace viewer {
namespace {

TEST(JobOutcome, TakesTheStartAndTheEndLine) {
  struct Case {
    std::string end;
    std::string outcome;
    std::string seconds;
    bool succeeded;
  };
  // The third case has no blank before "after", so it is not split: the whole text is the outcome,
  // seconds stay empty, and it fails because it does not begin "exited 0 ".
  const std::vector<Case> cases = {
      {"exited 0 after 30.004512345 s", "exited 0", "30.004512345", true},
      {"exited 2 after 0.100000000 s", "exited 2", "0.100000000", false},
      {"exited 0after 1 s", "exited 0after 1 s", "", false},
      {"killed by signal 11 (SIGSEGV), core dumped after 2.000000000 s", "killed by signal 11 (SIGSEGV), core dumped",
       "2.000000000", false},
      {"ended, status unknown: No child processes", "ended, status unknown: No child processes", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    JobOutcome job;
    // The same start line comes first in every case, so each case checks that the command survives
    // and that no end is reported before the end line.
    job.take("started pid 4242: sh -c 'echo first; echo second >&2'");
    EXPECT_EQ(job.command, "sh -c 'echo first; echo second >&2'");
    EXPECT_FALSE(job.ended);
    job.take(c.end);
    EXPECT_TRUE(job.ended);
    EXPECT_EQ(job.outcome, c.outcome);
    EXPECT_EQ(job.seconds, c.seconds);
    EXPECT_EQ(job.succeeded, c.succeeded);
  }
}

// Opening the status file fails here, so no outcome is read at all.
TEST(JobOutcome, NoFileIsNoOutcome) {
  EXPECT_FALSE(readJobOutcome("/nonexistent/directory").has_value());
}

}  // namespace
}  // namespace viewer
