/*
 * Checks that awaitChildEnd reports a forked child's raw wait status while leaving the child to be
 * reaped, so that waitChild afterwards reaps the same status, and that it fails with the system's
 * text for a process that is not a child.
 */
#include "process/spawn.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace process {
namespace {

/// A forked child that runs `end` in `folder`, so that a core it may dump goes there.
pid_t forkChild(const std::string& folder, const std::function<void()>& end) {
  // The child exits 120 when it cannot enter the folder and 121 when `end` returns, so a case that
  // fails to end itself shows up as a wrong status.
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(120);
    end();
    ::_exit(121);
  }
  return pid;
}

TEST(AwaitChildEnd, GivesTheStatusTheChildIsThenReapedWith) {
  struct Case {
    std::string title;
    std::function<void()> end;
    int status;  // -1: whatever waitChild reaps
  };
  // These are raw wait statuses: an exit code sits in the second byte, as in 3 << 8, and a killing
  // signal sits in the low bits.
  const Case cases[] = {
      {"exits 0", [] { ::_exit(0); }, 0},
      {"exits 3", [] { ::_exit(3); }, 3 << 8},
      {"exits 255", [] { ::_exit(255); }, 255 << 8},
      {"killed", [] { ::raise(SIGKILL); }, SIGKILL},
      // With or without a core, as the system's settings have it: the two waits must agree.
      {"killed by a signal that dumps core",
       [] {
         rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
         (void)::setrlimit(RLIMIT_CORE, &unlimited);
         ::signal(SIGQUIT, SIG_DFL);
         ::raise(SIGQUIT);
       },
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    char folder[] = "/tmp/chronicle-spawn-test.XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const pid_t pid = forkChild(folder, c.end);
    ASSERT_GT(pid, 0);
    Result<int> seen = awaitChildEnd(pid);
    ASSERT_TRUE(seen.ok()) << seen.error().text;
    MaybeError reaped = waitChild(pid);
    // waitChild returns no error for status 0, which is read here as 0; an error without a wait
    // status reads -1 and fails the comparison.
    const int reapedStatus = reaped ? reaped->waitStatus.value_or(-1) : 0;
    EXPECT_EQ(seen.value(), reapedStatus);
    if (c.status >= 0) {
      EXPECT_EQ(seen.value(), c.status);
    } else {
      EXPECT_TRUE(WIFSIGNALED(seen.value()) && WTERMSIG(seen.value()) == SIGQUIT) << seen.value();
    }
    std::filesystem::remove_all(folder);
  }
}

TEST(AwaitChildEnd, SaysWhenThereIsNoSuchChild) {
  Result<int> seen = awaitChildEnd(::getpid());
  ASSERT_FALSE(seen.ok());
  EXPECT_EQ(seen.error().text, "wait: no child processes");
}

}  // namespace
}  // namespace process
