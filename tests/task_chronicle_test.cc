// task-chronicle run as a job runner runs it: descriptor 3 a pipe the test reads, a real output
// directory, real jobs.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/expect_fatal.h"
#include "tests/harness.h"

namespace {

using harness::maskStamps;
using harness::Outcome;

/// A run of the tool with descriptor 3 the write end of a pipe whose read end the test keeps.
struct Recorded {
  // How the tool ended, as harness::run gives it; the tests compare its pid with the report's
  // first eight bytes, and its out and err with the job files.
  Outcome outcome;
  std::string report;  // all bytes that arrived on descriptor 3
};

// Opens a pipe, hands its write end to the tool as descriptor 3, and collects the report after the
// run. beforeExec goes to harness::Run unchanged; the tests use it to change the tool's directory,
// umask or descriptors, and call std::_Exit when that fails.
Recorded record(std::vector<std::string> toolArgs, std::function<void()> beforeExec = {}) {
  int p[2];
  // EXPECT rather than ASSERT: gtest's ASSERT macros return from the enclosing function, so they
  // only compile where it returns void, and record returns a Recorded.
  EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
  // The tool's own path becomes argv[0], so callers list only OUTDIR, the job and its arguments.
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
  // The cast to unsigned char keeps a byte such as 0x80 from sign-extending into the high bits
  // before the OR.
  for (size_t i = 0; i < 8; ++i) v = v << 8 | static_cast<unsigned char>(report.at(at + i));
  return static_cast<int64_t>(v);
}

using harness::expectFatal;

// Splits on '\n': "a\nb\n" and "a\nb" both give two lines, and "" gives none, so a missing final
// newline does not change the count.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using harness::exists;

// The shell's $$ is the job's PID, so the first relayed line must equal the report's second field;
// the job's exit status 3 must come back as the tool's own.
TEST(TaskChronicle, ReportsBothPidsAndRecordsEachStreamByteForByte) {
  harness::TempDir dir;
  Recorded r = record({dir.path(), "sh", "-c",
                       "echo $$; echo err1 >&2; printf 'a\\r\\nb'; printf 'e2\\n' >&2; exit 3"});
  EXPECT_TRUE(r.outcome.exited(3)) << r.outcome.status;
  // Checked before field reads the report, since field would throw on a shorter one.
  ASSERT_EQ(r.report.size(), 16u);
  EXPECT_EQ(field(r.report, 0), r.outcome.pid);
  const int64_t jobPid = field(r.report, 8);
  EXPECT_EQ(maskStamps(r.outcome.out), "STAMP " + std::to_string(jobPid) + "\nSTAMP a\nSTAMP b\n");
  EXPECT_EQ(maskStamps(r.outcome.err), "STAMP err1\nSTAMP e2\n");
  // The job files hold exactly what the tool wrote to its own outputs, stamps included.
  EXPECT_EQ(harness::readFile(dir.file("job.stdout")), r.outcome.out);
  EXPECT_EQ(harness::readFile(dir.file("job.stderr")), r.outcome.err);
}

TEST(TaskChronicle, EmptiesExistingFilesAndCreatesNewOnesUnderTheUmask) {
  harness::TempDir dir;
  harness::writeFile(dir.file("job.stdout"), "old output\n", 0600);
  harness::writeFile(dir.file("job.stderr"), "old errors\n", 0600);
  // Longer than anything the tool writes: had the file been overwritten from its start without
  // truncation, the tail of the x's and its newline would remain as a third line.
  harness::writeFile(dir.file("job.status"), std::string(1000, 'x') + "\n", 0600);
  Recorded emptied = record({dir.path(), "true"});
  EXPECT_TRUE(emptied.outcome.exited(0));
  EXPECT_EQ(harness::readFile(dir.file("job.stdout")), "");
  EXPECT_EQ(harness::readFile(dir.file("job.stderr")), "");
  EXPECT_EQ(linesOf(harness::readFile(dir.file("job.status"))).size(), 2u) << "not emptied first";

  // New files must get 0666 less the umask: 0666 with umask 0, and 0640 with umask 027.
  for (mode_t umask : {mode_t{0}, mode_t{027}}) {
    harness::TempDir fresh;
    Recorded r = record({fresh.path(), "true"}, [=] { ::umask(umask); });
    EXPECT_TRUE(r.outcome.exited(0));
    for (const char* name : {"job.stdout", "job.stderr", "job.status"}) {
      SCOPED_TRACE(name);
      struct stat st {};
      ASSERT_EQ(::stat(fresh.file(name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0666 & ~umask);
    }
  }
}

// The job writes eight bytes to its descriptor 3 and prints printf's status. A status of 0 would
// mean the write reached something; the report must still be exactly the tool's sixteen bytes,
// with none of the job's.
TEST(TaskChronicle, TheJobCannotWriteIntoThePidReport) {
  harness::TempDir dir;
  Recorded r = record({dir.path(), "sh", "-c", "printf ZZZZZZZZ >&3 2>/dev/null; echo $?"});
  EXPECT_TRUE(r.outcome.exited(0)) << r.outcome.err;
  EXPECT_NE(maskStamps(r.outcome.out), "STAMP 0\n") << "the job wrote to descriptor 3";
  ASSERT_EQ(r.report.size(), 16u) << r.report;
  EXPECT_EQ(field(r.report, 0), r.outcome.pid);
  EXPECT_EQ(r.report.find("ZZZZ"), std::string::npos);
}

// --help is answered without any descriptor 3, so no fd3 is given here.
TEST(TaskChronicle, TheUsageLineShowsThePidReport) {
  Outcome o = harness::run(harness::Run({harness::toolPath("task-chronicle"), "--help"}));
  EXPECT_TRUE(o.exited(0));
  EXPECT_EQ(o.out.substr(0, o.out.find('\n')), "Usage: task-chronicle OUTDIR PROGRAM [ARGS...] 3>REPORT");
}

// No fd3 is set on the Run. The tool must fail before it creates a job file or starts the job,
// which would have made "ran".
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

// Each failure leaves a report of a known length. The tool's PID is written before OUTDIR is
// checked or the program is looked up, so a bad OUTDIR or an unknown program leaves 8 bytes, while
// too few arguments stop the tool before it writes anything.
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
  // When the program cannot be found, the job files already exist and job.stdout is empty.
  EXPECT_EQ(harness::readFile(dir.file("job.stdout")), "");
  EXPECT_TRUE(exists(dir.file("job.stderr")));

  Recorded usage = record({dir.path()});
  expectFatal(usage.outcome, "Insufficient arguments. " + harness::toolPath("task-chronicle") +
                                 " <outdir> <program> <program-args>");
  EXPECT_EQ(usage.report, "");
}

// Each case starts the tool in a fresh directory holding a directory "out" and an empty regular
// file "report". Every mistake must end with status 1, nothing on standard output, and the logged
// message naming the remedy.
TEST(TaskChronicle, FirstMistakesAreAnsweredWithTheFix) {
  const std::string fd3Hint = " (descriptor 3 must be open for the PID report: add 3>/dev/null to discard it)";
  struct Case {
    std::string title;
    std::vector<std::string> args;
    bool fd3Open;
    int fd3Flags;
    std::string message;
  };
  const Case cases[] = {
      {"at a prompt without descriptor 3", {"out", "echo", "hi"}, false, 0,
       "Error: Unable to write our PID to caller: write /proc/self/fd/3: bad file descriptor" + fd3Hint},
      {"descriptor 3 open for reading only", {"out", "echo", "hi"}, true, O_RDONLY,
       "Error: Unable to write our PID to caller: write /proc/self/fd/3: bad file descriptor" + fd3Hint},
      {"OUTDIR forgotten", {"echo", "hi"}, true, O_WRONLY,
       "Error: Unable to create stdout file: OUTDIR 'echo' is not a directory"},
      {"OUTDIR forgotten, a file of that name here", {"report", "hi"}, true, O_WRONLY,
       "Error: Unable to create stdout file: OUTDIR 'report' is not a directory"},
      {"OUTDIR forgotten at a prompt without descriptor 3", {"echo", "hi"}, false, 0,
       "Error: Unable to write our PID to caller: write /proc/self/fd/3: bad file descriptor" + fd3Hint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    harness::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
    harness::writeFile(dir.file("report"), "");
    std::vector<std::string> argv{harness::toolPath("task-chronicle")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    harness::Run how(argv);
    // Captures by reference, since dir and c outlive harness::run. A failed setup step exits with
    // 120, which the exited(1) check then reports.
    how.beforeExec = [&] {
      if (::chdir(dir.path().c_str()) != 0) std::_Exit(120);
      if (c.fd3Open) {
        // In the O_RDONLY case, descriptor 3 is open but writing to it fails with the same
        // bad-descriptor error as when it is closed.
        const int fd = ::open("report", c.fd3Flags);
        if (fd < 0 || ::dup2(fd, 3) != 3) std::_Exit(120);
      }
    };
    Outcome o = harness::run(how);
    EXPECT_TRUE(o.exited(1)) << o.status;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(harness::logMessage(o.err), c.message);
    // No case may get as far as creating a job file in out.
    EXPECT_FALSE(exists(dir.file("out/job.stdout")));
  }
}

// "out/missing/.." names out only after lexical cleaning; out/missing does not exist, so the
// system walking the path would fail. An empty OUTDIR means the current directory, which the hook
// sets to dir.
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

// With the tool's standard output closed, the job's standard output reaches neither it nor
// job.stdout. Standard error is still relayed to both, and the tool ends with status 0.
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
  // A FIFO nobody reads. Resolver::open opens it O_RDWR, which on Linux does not block without a
  // reader, and take returns a non-regular file without truncating it.
  ASSERT_EQ(::mkfifo(dir.file("job.stdout").c_str(), 0600), 0);
  // More than the FIFO holds, less than the job's pipe does: the job ends, the file write blocks.
  Recorded r = record({dir.path(), "sh", "-c", "seq 1 100000; echo done >&2; exit 3"}, [] {
    ::alarm(20);  // in place of a hang forever
  });
  EXPECT_TRUE(r.outcome.exited(3)) << r.outcome.status;
  // The job ends almost at once; the bound allows the roughly one second the tool waits on the
  // blocked file write, with margin.
  EXPECT_LT(r.outcome.seconds, 3.5);
  EXPECT_EQ(r.report.size(), 16u);
  // job.stderr is a regular file and still gets the job's standard error.
  EXPECT_EQ(maskStamps(harness::readFile(dir.file("job.stderr"))), "STAMP done\n");
}

// --- job.status ---------------------------------------------------------------------------------

/// The stamp that starts `line`, or "" when it starts with none.
std::string stampOf(const std::string& line) {
  // A stamp is a date, a time and nine fraction digits, 10 + 1 + 8 + 1 + 9 = 29 characters,
  // followed by a space, so the text after it starts at 30. Fixed widths and zero padding make
  // stamps compare as strings in time order.
  static const std::regex kStamp(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{9} )");
  return std::regex_search(line, kStamp) ? line.substr(0, 29) : "";
}

// For each job, the status file must hold exactly two stamped lines: "started pid P: COMMAND",
// with the job's PID from the report, and "OUTCOME after S s". A job killed by SIGKILL ends the
// tool with 128 + 9 = 137.
TEST(TaskChronicle, JobStatusTellsTheCommandThePidAndHowTheJobEnded) {
  struct Case {
    std::vector<std::string> job;
    std::string command;  // as the start line quotes it
    int toolStatus;
    std::string outcome;
  };
  const Case cases[] = {
      {{"sh", "-c", "echo out; echo err >&2"}, "sh -c 'echo out; echo err >&2'", 0, "exited 0"},
      {{"sh", "-c", "echo out; echo err >&2; exit 3"}, "sh -c 'echo out; echo err >&2; exit 3'", 3, "exited 3"},
      {{"sh", "-c", "echo out; echo err >&2; kill -KILL $$"}, "sh -c 'echo out; echo err >&2; kill -KILL $$'", 137,
       "killed by signal 9 (SIGKILL)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    harness::TempDir dir;
    std::vector<std::string> args{dir.path()};
    args.insert(args.end(), c.job.begin(), c.job.end());
    Recorded r = record(args);
    ASSERT_TRUE(r.outcome.exited(c.toolStatus)) << r.outcome.status << r.outcome.err;
    ASSERT_EQ(r.report.size(), 16u);
    const std::vector<std::string> lines = linesOf(harness::readFile(dir.file("job.status")));
    ASSERT_EQ(lines.size(), 2u) << harness::readFile(dir.file("job.status"));
    const std::string started = stampOf(lines[0]);
    const std::string ended = stampOf(lines[1]);
    ASSERT_FALSE(started.empty()) << lines[0];
    ASSERT_FALSE(ended.empty()) << lines[1];
    EXPECT_EQ(lines[0].substr(30), "started pid " + std::to_string(field(r.report, 8)) + ": " + c.command);
    std::smatch end;
    const std::string endText = lines[1].substr(30);
    // Group 1 is how the job ended; group 2 is the seconds, with nine decimals.
    ASSERT_TRUE(std::regex_match(endText, end, std::regex(R"((.*) after (\d+\.\d{9}) s)"))) << endText;
    EXPECT_EQ(end[1].str(), c.outcome);
    // The job's time cannot exceed the tool's whole run as the harness measured it.
    EXPECT_LE(std::stod(end[2].str()), r.outcome.seconds);
    // The start comes before every relayed line, the end after all of them.
    for (const char* name : {"job.stdout", "job.stderr"}) {
      for (const std::string& line : linesOf(harness::readFile(dir.file(name)))) {
        // An unstamped line gives "", which sorts before every stamp and so fails this check.
        EXPECT_LE(started, stampOf(line)) << name;
        EXPECT_GE(ended, stampOf(line)) << name;
      }
    }
  }
}

// Arguments with quotes, newlines, tabs, bytes that are not UTF-8, an empty string and shell
// metacharacters go once through the tool. The quoted command from job.status is then pasted into
// bash -c, and both runs must print the same, so the quoting keeps every argument intact.
TEST(TaskChronicle, TheQuotedCommandRunsTheSameArgumentsInBash) {
  harness::TempDir dir;
  const std::vector<std::string> args = {
      "two words", "it's", "\"double\"", "line\nbreak", "tab\there", "caf\xc3\xa9", "\xff\xfe not UTF-8", "",
      "$HOME `id` \\ *", "-", "a=b", "it's\n'quoted'\\",
  };
  std::vector<std::string> toolArgs{dir.path(), harness::toolPath("argvhex")};
  toolArgs.insert(toolArgs.end(), args.begin(), args.end());
  Recorded r = record(toolArgs);
  ASSERT_TRUE(r.outcome.exited(0)) << r.outcome.err;
  // Stamps are removed so the relayed output can be compared with bash's unstamped run.
  const std::string shown = harness::stripStamps(r.outcome.out);
  ASSERT_EQ(linesOf(shown).size(), args.size() + 1);

  const std::vector<std::string> lines = linesOf(harness::readFile(dir.file("job.status")));
  // A newline inside an argument must be quoted into something that does not break the start line.
  ASSERT_EQ(lines.size(), 2u) << "the start line must stay one line";
  const std::string prefix = "started pid " + std::to_string(field(r.report, 8)) + ": ";
  ASSERT_EQ(lines[0].substr(30, prefix.size()), prefix);
  const std::string command = lines[0].substr(30 + prefix.size());
  harness::Outcome pasted = harness::run(harness::Run({"/bin/bash", "-c", command}));
  EXPECT_TRUE(pasted.exited(0)) << pasted.err;
  EXPECT_EQ(pasted.out, shown) << command;
}

// --- The PID report is the tool's alone ----------------------------------------------------------

/// Reads `fd` to its end, failing after `seconds`: what arrived, and whether the end came.
std::pair<std::string, bool> readToEnd(int fd, int seconds) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {got, false};
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return {got, n == 0};
    got.append(buffer, static_cast<size_t>(n));
  }
}

// The job waits for the file "go", so it is still running while the report is read. The report
// must reach end of file with both PIDs before the job is released, so neither the tool nor the
// job may still hold descriptor 3 open.
TEST(TaskChronicle, TheReportEndsOnceTheJobsPidIsWritten) {
  harness::TempDir dir;
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  harness::Run how({harness::toolPath("task-chronicle"), dir.path(), "sh", "-c",
                    "touch " + dir.file("started") + "; while [ ! -e " + dir.file("go") + " ]; do sleep 0.01; done"});
  how.fd3 = p[1];
  harness::Outcome outcome;
  // outcome is written by this thread and read only after join, which orders the two.
  std::thread tool([&] { outcome = harness::run(how); });
  harness::waitUntil([&] { return exists(dir.file("started")); }, "the job to start");
  ::close(p[1]);  // the tool, and so the job, has started: the test's copy is no longer needed
  // A report that only ended with the job would time out here, since "go" is written afterward.
  auto [report, ended] = readToEnd(p[0], 10);
  harness::writeFile(dir.file("go"), "");
  tool.join();
  ::close(p[0]);
  EXPECT_TRUE(ended) << "the report did not end while the job ran";
  ASSERT_EQ(report.size(), 16u);
  EXPECT_EQ(field(report, 0), outcome.pid);
  EXPECT_TRUE(outcome.exited(0)) << outcome.err;
}

// Run as nobody, the job must see its own /proc fd directory owned by 65534. Its parent, the tool,
// shows as 0 because the tool is not dumpable.
TEST(TaskChronicle, TheToolIsNotDumpableButItsJobIs) {
  harness::ReachableCopies bin({"task-chronicle"});
  harness::TempDir dir;
  // 0777 lets nobody create the job files there.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  // /proc shows a process that is not dumpable as root's.
  harness::Run how({bin.path("task-chronicle"), dir.path(), "sh", "-c", "stat -c %u /proc/$$/fd /proc/$PPID/fd"});
  // The report is not read here, so it goes to /dev/null.
  how.fd3 = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  how.beforeExec = harness::dropToNobody;
  harness::Outcome o = harness::run(how);
  ::close(how.fd3);
  EXPECT_TRUE(o.exited(0)) << o.err;
  EXPECT_EQ(harness::stripStamps(o.out), "65534\n0\n") << "the job's, then the tool's";
}

// kAtOnce runners each start kRuns / kAtOnce tools (1000 / 4 = 250 in the optimised build), with
// reportforger as a job dropped to nobody. A run counts as forged if the job says so or the report
// is not exactly 16 bytes starting with the tool's PID.
TEST(TaskChronicle, AJobCannotForgeThePidReport) {
  harness::ReachableCopies bin({"task-chronicle", "reportforger"});
  // The race is the optimised build's to lose; a sanitizer build, many times slower a run, tries
  // the same paths in fewer of them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr int kRuns = 100;
#else
  constexpr int kRuns = 1000;
#endif
  constexpr int kAtOnce = 4;
  // Atomic because all runners count into them at once.
  std::atomic<int> forged{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> runners;
  runners.reserve(kAtOnce);
  for (int t = 0; t < kAtOnce; ++t) {
    runners.emplace_back([&] {
      // One record for all of a runner's jobs: each run empties its files again.
      harness::TempDir dir;
      if (::chmod(dir.path().c_str(), 0777) != 0) ++failed;
      for (int i = 0; i < kRuns / kAtOnce; ++i) {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) {
          ++failed;
          continue;
        }
        harness::Run how({bin.path("task-chronicle"), dir.path(), bin.path("reportforger"), "300"});
        how.fd3 = p[1];
        how.beforeExec = harness::dropToNobody;
        harness::Outcome o = harness::run(how);
        ::close(p[1]);
        const std::string report = harness::readAll(p[0]);
        ::close(p[0]);
        const std::string said = harness::stripStamps(o.out);
        // Failure is checked first, so a run that went wrong is not counted as forged.
        if (!o.exited(0) || (said != "refused\n" && said != "forged\n")) {
          ++failed;
        } else if (said == "forged\n" || report.size() != 16 || field(report, 0) != o.pid) {
          ++forged;
        }
      }
    });
  }
  for (std::thread& runner : runners) runner.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(forged.load(), 0) << "of " << kRuns << " runs";
}

}  // namespace
