/*
 * Checks the outcome, start and end texts against fixed wait statuses and durations, and the
 * layout of the two stamped lines JobStatus writes.
 */
#include "timestamper/job_status.h"

#include <chrono>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "process/string_writer.h"

namespace timestamper {
namespace {

TEST(JobStatus, TellsEveryWayAJobEnds) {
  // Raw Linux wait statuses. The exit code sits in bits 8 to 15, and a killing signal in the low 7
  // bits, with 0x80 for a core dump. A stop is 0x7F with the signal above it, so 0x137F is signal
  // 19.
  const std::pair<int, std::string> cases[] = {
      {0, "exited 0"},
      {3 << 8, "exited 3"},
      {255 << 8, "exited 255"},
      {9, "killed by signal 9 (SIGKILL)"},
      {15, "killed by signal 15 (SIGTERM)"},
      {0x8B, "killed by signal 11 (SIGSEGV), core dumped"},
      {34, "killed by signal 34 (SIGRTMIN)"},
      {36, "killed by signal 36 (SIGRTMIN+2)"},
      {63, "killed by signal 63 (SIGRTMAX-1)"},
      {32, "killed by signal 32 (SIG32)"},
      {0x137F, "stopped by signal 19 (SIGSTOP)"},
      {0xFFFF, "ended, status unknown: wait status 0xffff"},
  };
  for (const auto& [status, text] : cases) {
    SCOPED_TRACE(status);
    EXPECT_EQ(outcomeText(status), text);
  }
}

TEST(JobStatus, TheEndLineGivesTheRunTimeToTheNanosecond) {
  using std::chrono::nanoseconds;
  EXPECT_EQ(endText(2 << 8, nanoseconds(30'004'512'345)), "exited 2 after 30.004512345 s");
  EXPECT_EQ(endText(9, nanoseconds(7)), "killed by signal 9 (SIGKILL) after 0.000000007 s");
  EXPECT_EQ(endText(process::errorf("wait: %s", {"no child processes"}), nanoseconds(1'000'000'000)),
            "ended, status unknown: wait: no child processes after 1.000000000 s");
}

TEST(JobStatus, TheStartLineQuotesTheCommand) {
  EXPECT_EQ(startText(4242, {"sh", "-c", "echo first; echo second >&2"}),
            "started pid 4242: sh -c 'echo first; echo second >&2'");
}

TEST(JobStatus, WritesEachLineStampedInTheRecordsForm) {
  process::StringWriter file;
  JobStatus status(file);
  status.startNow();
  status.writeStart(7, {"true"});
  status.endAt(std::chrono::steady_clock::now());
  status.writeEnd(0);
  const std::string& written = file.text;
  // Each stamp with its blank is 30 bytes. The end text keeps the length of "0.000000000 s" for
  // any run time under ten seconds.
  ASSERT_EQ(written.size(), 30 + std::string("started pid 7: true\n").size() + 30 +
                                std::string("exited 0 after 0.000000000 s\n").size())
      << written;
  const size_t second = written.find('\n') + 1;
  EXPECT_EQ(written.substr(30, second - 30), "started pid 7: true\n");
  EXPECT_EQ(written.substr(second + 30, 15), "exited 0 after ");
  for (size_t at : {size_t{0}, second}) {
    // In a stamp such as "2024/02/29 23:59:59.000000007", a slash is at 4, the date's blank at 10,
    // the decimal point at 19 and the joining blank at 29.
    EXPECT_EQ(written[at + 4], '/');
    EXPECT_EQ(written[at + 10], ' ');
    EXPECT_EQ(written[at + 19], '.');
    EXPECT_EQ(written[at + 29], ' ');
  }
}

}  // namespace
}  // namespace timestamper
