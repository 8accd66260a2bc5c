// task-chronicle run as a job runner runs it: descriptor 3 a pipe the test reads, a real output
// directory, real jobs.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tests/expect_fatal.h"
#include "tests/harness.h"

namespace {

using harness::maskStamps;
using harness::Outcome;

/// A run of the tool with descriptor 3 the write end of a pipe whose read end the test keeps.
struct Recorded {
  Outcome outcome;
  std::string report;  // all bytes that arrived on descriptor 3
};

Recorded record(std::vector<std::string> toolArgs, std::function<void()> beforeExec = {}) {
  int p[2];
  EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
  toolArgs.insert(toolArgs.begin(), harness::toolPath("task-chronicle"));
  harness::Run how(std::move(toolArgs));
  how.fd3 = p[1];
  how.beforeExec = std::move(beforeExec);
  Recorded r;
  r.outcome = harness::run(how);
  ::close(p[1]);
  r.report = harness::readAll(p[0]);
  ::close(p[0]);
  return r;
}

int64_t field(const std::string& report, size_t at) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v = v << 8 | static_cast<unsigned char>(report.at(at + i));
  return static_cast<int64_t>(v);
}

using harness::expectFatal;

using harness::exists;

TEST(TaskChronicle, ReportsBothPidsAndRecordsEachStreamByteForByte) {
  harness::TempDir dir;
  Recorded r = record({dir.path(), "sh", "-c",
                       "echo $$; echo err1 >&2; printf 'a\\r\\nb'; printf 'e2\\n' >&2; exit 3"});
  EXPECT_TRUE(r.outcome.exited(3)) << r.outcome.status;
  ASSERT_EQ(r.report.size(), 16u);
  EXPECT_EQ(field(r.report, 0), r.outcome.pid);
  const int64_t jobPid = field(r.report, 8);
  EXPECT_EQ(maskStamps(r.outcome.out), "STAMP " + std::to_string(jobPid) + "\nSTAMP a\nSTAMP b\n");
  EXPECT_EQ(maskStamps(r.outcome.err), "STAMP err1\nSTAMP e2\n");
  EXPECT_EQ(harness::readFile(dir.file("job.stdout")), r.outcome.out);
  EXPECT_EQ(harness::readFile(dir.file("job.stderr")), r.outcome.err);
}

TEST(TaskChronicle, EmptiesExistingFilesAndCreatesNewOnesUnderTheUmask) {
  harness::TempDir dir;
  harness::writeFile(dir.file("job.stdout"), "old output\n", 0600);
  harness::writeFile(dir.file("job.stderr"), "old errors\n", 0600);
  Recorded emptied = record({dir.path(), "true"});
  EXPECT_TRUE(emptied.outcome.exited(0));
  EXPECT_EQ(harness::readFile(dir.file("job.stdout")), "");
  EXPECT_EQ(harness::readFile(dir.file("job.stderr")), "");

  for (mode_t umask : {mode_t{0}, mode_t{027}}) {
    harness::TempDir fresh;
    Recorded r = record({fresh.path(), "true"}, [=] { ::umask(umask); });
    EXPECT_TRUE(r.outcome.exited(0));
    struct stat st {};
    ASSERT_EQ(::stat(fresh.file("job.stdout").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~umask);
  }
}

TEST(TaskChronicle, TheJobCannotWriteIntoThePidReport) {
  harness::TempDir dir;
  Recorded r = record({dir.path(), "sh", "-c", "printf ZZZZZZZZ >&3 2>/dev/null; echo $?"});
  EXPECT_TRUE(r.outcome.exited(0)) << r.outcome.err;
  EXPECT_NE(maskStamps(r.outcome.out), "STAMP 0\n") << "the job wrote to descriptor 3";
  ASSERT_EQ(r.report.size(), 16u) << r.report;
  EXPECT_EQ(field(r.report, 0), r.outcome.pid);
  EXPECT_EQ(r.report.find("ZZZZ"), std::string::npos);
}

TEST(TaskChronicle, TheUsageLineShowsThePidReport) {
  Outcome o = harness::run(harness::Run({harness::toolPath("task-chronicle"), "--help"}));
  EXPECT_TRUE(o.exited(0));
  EXPECT_EQ(o.out.substr(0, o.out.find('\n')), "Usage: task-chronicle OUTDIR PROGRAM [ARGS...] 3>REPORT");
}

TEST(TaskChronicle, WithDescriptorThreeClosedStartsNothing) {
  harness::TempDir dir;
  harness::Run how({harness::toolPath("task-chronicle"), dir.path(), "sh", "-c", "touch " + dir.file("ran")});
  Outcome o = harness::run(how);
  expectFatal(o, "Error: Unable to write our PID to caller: write /proc/self/fd/3: bad file descriptor"
                 " (descriptor 3 must be open for the PID report: add 3>/dev/null to discard it)");
  EXPECT_FALSE(exists(dir.file("job.stdout")));
  EXPECT_FALSE(exists(dir.file("ran")));
}

TEST(TaskChronicle, ABrokenPipeOnDescriptorThreeIsAnOrdinaryFailure) {
  harness::TempDir dir;
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  ::close(p[0]);
  harness::Run how({harness::toolPath("task-chronicle"), dir.path(), "true"});
  how.fd3 = p[1];
  Outcome o = harness::run(how);
  ::close(p[1]);
  expectFatal(o, "Error: Unable to write our PID to caller: write /proc/self/fd/3: broken pipe");
}

TEST(TaskChronicle, FailuresLeaveWhatTheyShould) {
  harness::TempDir dir;
  Recorded missing = record({dir.file("missing"), "true"});
  expectFatal(missing.outcome, "Error: Unable to create stdout file: OUTDIR '" + dir.file("missing") +
                                   "' is not a directory");
  EXPECT_EQ(missing.report.size(), 8u);

  Recorded notFound = record({dir.path(), "no-such-job-program"});
  expectFatal(notFound.outcome, "Error: Unable to run no-such-job-program: exec: \"no-such-job-program\": "
                                "executable file not found in $PATH");
  ASSERT_EQ(notFound.report.size(), 8u);
  EXPECT_EQ(field(notFound.report, 0), notFound.outcome.pid);
  EXPECT_EQ(harness::readFile(dir.file("job.stdout")), "");
  EXPECT_TRUE(exists(dir.file("job.stderr")));

  Recorded usage = record({dir.path()});
  expectFatal(usage.outcome, "Insufficient arguments. " + harness::toolPath("task-chronicle") +
                                 " <outdir> <program> <program-args>");
  EXPECT_EQ(usage.report, "");
}

TEST(TaskChronicle, DirectoryArgumentsAreCleanedAndEmptyMeansHere) {
  harness::TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
  Recorded cleaned = record({dir.file("out/missing/.."), "echo", "hi"});
  EXPECT_TRUE(cleaned.outcome.exited(0));
  EXPECT_EQ(maskStamps(harness::readFile(dir.file("out/job.stdout"))), "STAMP hi\n");

  Recorded here = record({"", "echo", "here"}, [path = dir.path()] {
    if (::chdir(path.c_str()) != 0) std::_Exit(120);
  });
  EXPECT_TRUE(here.outcome.exited(0));
  EXPECT_EQ(maskStamps(harness::readFile(dir.file("job.stdout"))), "STAMP here\n");
}

TEST(TaskChronicle, AClosedStdoutKeepsTheJobsOutputFromItsFileToo) {
  harness::TempDir dir;
  Recorded r = record({dir.path(), "sh", "-c", "echo out; echo err >&2"}, [] { ::close(1); });
  EXPECT_TRUE(r.outcome.exited(0));
  EXPECT_EQ(harness::readFile(dir.file("job.stdout")), "");
  EXPECT_EQ(maskStamps(r.outcome.err), "STAMP err\n");
  EXPECT_EQ(harness::readFile(dir.file("job.stderr")), r.outcome.err);
}

// --- Job files that do not take what the job wrote -------------------------------------------

TEST(TaskChronicle, EndsAboutASecondAfterTheJobWhenNobodyReadsAFifoJobFile) {
  harness::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("job.stdout").c_str(), 0600), 0);
  // More than the FIFO holds, less than the job's pipe does: the job ends, the file write blocks.
  Recorded r = record({dir.path(), "sh", "-c", "seq 1 100000; echo done >&2; exit 3"}, [] {
    ::alarm(20);  // in place of a hang forever
  });
  EXPECT_TRUE(r.outcome.exited(3)) << r.outcome.status;
  EXPECT_LT(r.outcome.seconds, 3.5);
  EXPECT_EQ(r.report.size(), 16u);
  EXPECT_EQ(maskStamps(harness::readFile(dir.file("job.stderr"))), "STAMP done\n");
}

}  // namespace
