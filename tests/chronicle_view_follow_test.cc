#include <string>

#include <gtest/gtest.h>

#include "tests/harness.h"

namespace {

using harness::Outcome;
using harness::shell;
using harness::TempDir;

// A view that waits in a job's directory before the job starts: whatever the job's files then
// hold is new, so -n 0 (the last lines from before the wait: none) hides none of it.
TEST(ChronicleViewFollow, AJobStartedAfterTheViewIsShownFromItsFirstLine) {
  TempDir dir;
  for (const char* lines : {"0", "2"}) {
    SCOPED_TRACE(lines);
    Outcome o = shell(std::string("cd '") + dir.path() + "' || exit; rm -f job.*; chronicle-view -f -n " + lines +
                      " -t none . & view=$!; "
                      // The view has looked and is waiting (asleep) before the job makes its files.
                      "until grep -q '^State:.*S' /proc/$view/status; do :; done; "
                      "task-chronicle . sh -c 'echo first; echo second' 3>/dev/null >/dev/null; wait $view");
    EXPECT_TRUE(o.exited(0)) << o.err;
    // The view ends by itself at the job's end line.
    ASSERT_NE(o.out.find("S: started pid "), std::string::npos) << o.out;
    EXPECT_EQ(o.out.substr(o.out.find('\n') + 1, o.out.rfind("S: exited 0 after") - o.out.find('\n') - 1),
              "O: first\nO: second\n")
        << o.out;
  }
}

}  // namespace
