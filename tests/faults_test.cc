// Faults provoked for real on the built tools: destinations that refuse every byte, too few
// descriptors, job files that cannot be made or are planted, disks that fill, children and
// grandchildren that misbehave, and callers with unusual limits and signal settings.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness.h"

namespace {

using harness::maskStamps;
using harness::Outcome;
using harness::stripStamps;

const char* const kStampingTools[] = {"stream-chronicle", "task-chronicle"};

using harness::exists;
using harness::sequence;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// In the forked child: makes `path` its descriptor `fd`.
void openAs(const std::string& path, int flags, int fd) {
  int opened = ::open(path.c_str(), flags);
  if (opened < 0) std::_Exit(120);
  if (opened == fd) return;
  if (::dup2(opened, fd) < 0) std::_Exit(120);
  ::close(opened);
}

void limitDescriptors(rlim_t count) {
  rlimit limit{count, count};
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(121);
}

/// A stamping tool running `script` under /bin/sh; task-chronicle records into `dir` with its
/// PID report going to `dir`/report.
struct StampingRun {
  std::string tool;
  std::string script;
  const harness::TempDir* dir = nullptr;
  std::function<void()> beforeExec;
};

Outcome runStamping(const StampingRun& r) {
  harness::Run how;
  how.argv = {harness::toolPath(r.tool)};
  if (r.tool == "task-chronicle") how.argv.push_back(r.dir->path());
  how.argv.insert(how.argv.end(), {"/bin/sh", "-c", r.script});
  if (r.tool == "task-chronicle") {
    how.beforeExec = [report = r.dir->file("report"), then = r.beforeExec] {
      openAs(report, O_WRONLY | O_CREAT | O_TRUNC, 3);
      if (then) then();
    };
  } else {
    how.beforeExec = r.beforeExec;
  }
  return harness::run(how);
}

TEST(Faults, AFullStdoutLosesOnlyStdout) {
  for (const char* tool : kStampingTools) {
    SCOPED_TRACE(tool);
    harness::TempDir dir;
    Outcome o = runStamping({tool, "echo o1; echo e1 >&2; seq -f o%g 1 3000; seq -f e%g 2 3000 >&2; exit 6", &dir,
                             [] { openAs("/dev/full", O_WRONLY, 1); }});
    EXPECT_TRUE(o.exited(6)) << o.status << o.err.substr(0, 200);
    EXPECT_EQ(stripStamps(o.err), sequence(1, 3000, "e"));
    if (std::string(tool) == "task-chronicle") {
      EXPECT_EQ(harness::readFile(dir.file("job.stdout")), "");
      EXPECT_EQ(harness::readFile(dir.file("job.stderr")), o.err);
      EXPECT_EQ(harness::readFile(dir.file("report")).size(), 16u);
    }
  }
}

TEST(Faults, AToolDiesOfSigpipeWhenItsOutputsReaderHasGone) {
  for (const char* tool : kStampingTools) {
    for (bool callerIgnoresSigpipe : {false, true}) {
      SCOPED_TRACE(std::string(tool) + (callerIgnoresSigpipe ? ", SIGPIPE ignored by the caller" : ", SIGPIPE default"));
      harness::TempDir dir;
      // The child runs on after its first line, which the tool dies of writing.
      Outcome o = runStamping({tool, "echo doomed; sleep 0.2; echo err >&2", &dir, [=] {
                                 int p[2];
                                 if (::pipe(p) != 0) std::_Exit(120);
                                 ::close(p[0]);
                                 ::dup2(p[1], 1);
                                 if (callerIgnoresSigpipe) (void)::signal(SIGPIPE, SIG_IGN);
                               }});
      EXPECT_TRUE(o.killedBy(SIGPIPE)) << o.status;
    }
  }
}

/// In the forked child: makes descriptor 1 a pipe read by `head -n 1`, which takes the first
/// line, writes it to the run's standard output and closes the pipe.
void stdoutReadUpToTheFirstLine() {
  int p[2];
  if (::pipe(p) != 0) std::_Exit(120);
  const pid_t reader = ::fork();
  if (reader < 0) std::_Exit(120);
  if (reader == 0) {
    ::close(p[1]);
    if (::dup2(p[0], 0) < 0) std::_Exit(120);
    ::close(p[0]);
    ::execlp("head", "head", "-n", "1", static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  if (::dup2(p[1], 1) < 0) std::_Exit(120);
  ::close(p[0]);
  ::close(p[1]);
}

TEST(Faults, AToolWhoseOutputsReaderGoesMidRunDiesOfSigpipeAtOnceAndWritesNoMore) {
  for (const char* tool : kStampingTools) {
    for (bool callerIgnoresSigpipe : {false, true}) {
      SCOPED_TRACE(std::string(tool) + (callerIgnoresSigpipe ? ", SIGPIPE ignored by the caller" : ", SIGPIPE default"));
      harness::TempDir dir;
      // The child writes both streams for 20 s, or until the tool's end breaks its pipes.
      Outcome o = runStamping({tool,
                               "echo o1; end=$(($(date +%s) + 20)); "
                               "while [ $(date +%s) -lt $end ] && echo o && echo e >&2; do :; done",
                               &dir, [=] {
                                 stdoutReadUpToTheFirstLine();
                                 if (callerIgnoresSigpipe) (void)::signal(SIGPIPE, SIG_IGN);
                               }});
      EXPECT_TRUE(o.killedBy(SIGPIPE)) << o.status << o.err.substr(0, 200);
      EXPECT_EQ(maskStamps(o.out), "STAMP o1\n");
      EXPECT_LT(o.seconds, 10) << "the tool waited for its child";
      // Only whole relayed lines: no report, no torn line, no LF added to close one.
      for (const std::string& line : linesOf(stripStamps(o.err))) ASSERT_EQ(line, "e");
      EXPECT_TRUE(o.err.empty() || o.err.back() == '\n');
      if (std::string(tool) == "task-chronicle") {
        EXPECT_EQ(linesOf(harness::readFile(dir.file("job.status"))).size(), 1u)
            << "the end of a run the tool did not see through: " << harness::readFile(dir.file("job.status"));
      }
    }
  }
}

TEST(Faults, EndsAboutOneSecondAfterTheChildWhenABackgroundProcessHoldsItsOutput) {
  for (const char* tool : kStampingTools) {
    SCOPED_TRACE(tool);
    harness::TempDir dir;
    // The background process outlives the grace period by far, so a loaded machine cannot blur
    // "one second after the child" with "when the stream closes".
    Outcome o = runStamping({tool, "(sleep 5; echo late) & echo early", &dir, {}});
    EXPECT_TRUE(o.exited(0)) << o.status;
    EXPECT_EQ(maskStamps(o.out), "STAMP early\n");
    if (std::string(tool) == "task-chronicle") {
      EXPECT_EQ(maskStamps(harness::readFile(dir.file("job.stdout"))), "STAMP early\n");
    }
    EXPECT_GT(o.seconds, 0.9);
    EXPECT_LT(o.seconds, 3.5);
  }
}

TEST(Faults, AChildThatClosesItsStdoutEarlyKeepsItsStderrAndStatus) {
  for (const char* tool : kStampingTools) {
    SCOPED_TRACE(tool);
    harness::TempDir dir;
    Outcome o = runStamping({tool, "echo first; exec 1>&-; seq -f e%g 1 5000 >&2; exit 5", &dir, {}});
    EXPECT_TRUE(o.exited(5)) << o.status;
    EXPECT_EQ(maskStamps(o.out), "STAMP first\n");
    EXPECT_EQ(stripStamps(o.err), sequence(1, 5000, "e"));
    // Both streams ended with the child: no grace period to sit out.
    EXPECT_LT(o.seconds, 0.95);
    if (std::string(tool) == "task-chronicle") {
      EXPECT_EQ(harness::readFile(dir.file("job.stdout")), o.out);
      EXPECT_EQ(harness::readFile(dir.file("job.stderr")), o.err);
    }
  }
}

TEST(Faults, AGrandchildFloodingAPipeDelaysTheEndByTheGraceOnly) {
  constexpr double kChildLife = 0.2;
  for (const char* tool : kStampingTools) {
    for (const char* stream : {"", ">&2"}) {
      SCOPED_TRACE(std::string(tool) + " flooding " + (*stream ? "stderr" : "stdout"));
      harness::TempDir dir;
      // The flood goes nowhere: the tool's streams are /dev/null and so are the job files,
      // so the relay runs as fast as it can the whole time.
      ASSERT_EQ(::symlink("/dev/null", dir.file("job.stdout").c_str()), 0);
      ASSERT_EQ(::symlink("/dev/null", dir.file("job.stderr").c_str()), 0);
      // The child's life of kChildLife is what the time is measured from.
      Outcome o = runStamping({tool, std::string("(yes flood-line ") + stream + ") & sleep 0.2; exit 4", &dir, [] {
                                 openAs("/dev/null", O_WRONLY, 1);
                                 openAs("/dev/null", O_WRONLY, 2);
                               }});
      EXPECT_TRUE(o.exited(4)) << o.status;
      EXPECT_GT(o.seconds, kChildLife + 0.9);
      EXPECT_LT(o.seconds, kChildLife + 2.5);
    }
  }
}

/// How a run of the tool is set up, and what a failure must leave behind.
struct TaskFailure {
  std::string title = "";
  std::string outdir = "$D";              // "$D" stands for the directory
  std::vector<std::string> args = {};     // after OUTDIR; "$D" stands for the directory
  std::function<void(const harness::TempDir&)> prepare = {};
  std::function<void()> beforeExec = {};  // after descriptor 3 is in place
  int fd3Flags = O_WRONLY | O_CREAT | O_TRUNC;
  std::string fd3Path = "";               // empty: `dir`/report
  std::string message = "";               // "$D" stands for the directory
  size_t reportBytes = 0;
  enum Files {
    kNone,         // neither job file exists
    kNoneCreated,  // the tool created neither: job.stderr does not exist, job.stdout is as planted
    kStdoutOnly,   // job.stdout exists, empty
    kBothEmpty,
    kAsRelayed,
  } files = kNone;
  bool jobRuns = false;                   // the job leaves `dir`/ran behind
};

std::string expand(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find("$D")) != std::string::npos;) text.replace(at, 2, dir);
  return text;
}

/// Waits for `path` to appear: a job left running unwatched ends on its own time.
bool appears(const std::string& path) {
  return harness::waitUntil([&] { return exists(path); }, path + " to appear");
}

TEST(Faults, EveryTaskChronicleFailureRowProvokedForReal) {
  const std::vector<std::string> marking = {"/bin/sh", "-c", "touch $D/ran; echo hi"};
  const TaskFailure cases[] = {
      {.title = "descriptor 3 read-only",
       .args = marking,
       .fd3Flags = O_RDONLY | O_CREAT,
       .message = "Unable to write our PID to caller: write /proc/self/fd/3: bad file descriptor"
                  " (descriptor 3 must be open for the PID report: add 3>/dev/null to discard it)",
       .files = TaskFailure::kNone},
      {.title = "descriptor 3 on a full device",
       .args = marking,
       .fd3Flags = O_WRONLY,
       .fd3Path = "/dev/full",
       .message = "Unable to write our PID to caller: write /proc/self/fd/3: no space left on device",
       .files = TaskFailure::kNone},
      {.title = "job.stdout is a directory",
       .args = marking,
       .prepare = [](const harness::TempDir& d) { ::mkdir(d.file("job.stdout").c_str(), 0755); },
       .message = "Unable to create stdout file: open $D/job.stdout: is a directory",
       .reportBytes = 8,
       .files = TaskFailure::kNoneCreated},
      {.title = "the directory is a file",
       .outdir = "$D/report",
       .args = marking,
       .message = "Unable to create stdout file: OUTDIR '$D/report' is not a directory",
       .reportBytes = 8,
       .files = TaskFailure::kNone},
      {.title = "job.stderr is a directory",
       .args = marking,
       .prepare =
           [](const harness::TempDir& d) {
             harness::writeFile(d.file("job.stdout"), "left over\n");
             ::mkdir(d.file("job.stderr").c_str(), 0755);
           },
       .message = "Unable to create stderr file: open $D/job.stderr: is a directory",
       .reportBytes = 8,
       .files = TaskFailure::kStdoutOnly},
      // 0-3 are inherited, OUTDIR is held at 4 and the three files take 5, 6 and 7: at 8 the
      // first pipe has no room.
      {.title = "no descriptor for job.status",
       .args = marking,
       .beforeExec = [] { limitDescriptors(7); },
       .message = "Unable to create status file: open $D/job.status: too many open files",
       .reportBytes = 8,
       .files = TaskFailure::kBothEmpty},
      {.title = "no descriptor for the stdout pipe",
       .args = marking,
       .beforeExec = [] { limitDescriptors(8); },
       .message = "Unable to create stdout pipe: too many open files",
       .reportBytes = 8,
       .files = TaskFailure::kBothEmpty},
      {.title = "no second descriptor for the stdout pipe",
       .args = marking,
       .beforeExec = [] { limitDescriptors(9); },
       .message = "Unable to create stdout pipe: too many open files",
       .reportBytes = 8,
       .files = TaskFailure::kBothEmpty},
      // With 10 the first pipe takes 8 and 9, the second finds none.
      {.title = "no descriptor for the stderr pipe",
       .args = marking,
       .beforeExec = [] { limitDescriptors(10); },
       .message = "Unable to create stderr pipe: too many open files",
       .reportBytes = 8,
       .files = TaskFailure::kBothEmpty},
      {.title = "no second descriptor for the stderr pipe",
       .args = marking,
       .beforeExec = [] { limitDescriptors(11); },
       .message = "Unable to create stderr pipe: too many open files",
       .reportBytes = 8,
       .files = TaskFailure::kBothEmpty},
      // Then the relay's poll, its wake-up, and the place it keeps for the job's pidfd.
      {.title = "no descriptor for the relay's poll",
       .args = marking,
       .beforeExec = [] { limitDescriptors(12); },
       .message = "Unable to start relaying: too many open files",
       .reportBytes = 8,
       .files = TaskFailure::kBothEmpty},
      {.title = "no descriptor for the place of the job's pidfd",
       .args = marking,
       .beforeExec = [] { limitDescriptors(14); },
       .message = "Unable to start relaying: too many open files",
       .reportBytes = 8,
       .files = TaskFailure::kBothEmpty},
      {.title = "job not executable",
       .args = {"$D/plain"},
       .prepare = [](const harness::TempDir& d) { harness::writeFile(d.file("plain"), "#!/bin/sh\n", 0644); },
       .message = "Unable to run $D/plain: fork/exec $D/plain: permission denied",
       .reportBytes = 8,
       .files = TaskFailure::kBothEmpty},
      // A report file that may hold only the first field: the second write fails for real.
      {.title = "the job's PID cannot be written",
       // The job marks after the tool has given up on it: it runs on, unwatched.
       .args = {"/bin/sh", "-c", "sleep 0.3; touch $D/ran"},
       .beforeExec =
           [] {
             ::signal(SIGXFSZ, SIG_IGN);
             rlimit limit{8, 8};
             if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(121);
           },
       .message = "Unable to write the laucned PID to caller: write /proc/self/fd/3: file too large",
       .reportBytes = 8,
       .files = TaskFailure::kBothEmpty,
       .jobRuns = true},
  };
  for (const TaskFailure& c : cases) {
    SCOPED_TRACE(c.title);
    harness::TempDir dir;
    const std::string& d = dir.path();
    if (c.prepare) c.prepare(dir);
    harness::Run how;
    how.argv = {harness::toolPath("task-chronicle"), expand(c.outdir, d)};
    for (const auto& a : c.args) how.argv.push_back(expand(a, d));
    const std::string report = c.fd3Path.empty() ? dir.file("report") : c.fd3Path;
    how.beforeExec = [&] {
      openAs(report, c.fd3Flags, 3);
      if (c.beforeExec) c.beforeExec();
    };
    // The report file exists before the tool starts, as a caller's pipe would.
    if (c.fd3Path.empty()) harness::writeFile(report, "");
    Outcome o = harness::run(how);

    EXPECT_TRUE(o.exited(1)) << o.status;
    EXPECT_EQ(o.out, c.files == TaskFailure::kAsRelayed ? harness::readFile(dir.file("job.stdout")) : "");
    EXPECT_EQ(harness::logMessage(o.err), "Error: " + expand(c.message, d));
    if (c.fd3Path.empty()) {
      EXPECT_EQ(harness::readFile(report).size(), c.reportBytes);
    }
    switch (c.files) {
      case TaskFailure::kNone:
        EXPECT_FALSE(exists(dir.file("job.stdout")));
        EXPECT_FALSE(exists(dir.file("job.stderr")));
        break;
      case TaskFailure::kNoneCreated:
        EXPECT_FALSE(exists(dir.file("job.stderr")));
        break;
      case TaskFailure::kStdoutOnly:
        EXPECT_EQ(harness::readFile(dir.file("job.stdout")), "");
        break;
      case TaskFailure::kBothEmpty:
        EXPECT_TRUE(exists(dir.file("job.stdout")) && exists(dir.file("job.stderr")));
        EXPECT_EQ(harness::readFile(dir.file("job.stdout")), "");
        EXPECT_EQ(harness::readFile(dir.file("job.stderr")), "");
        break;
      case TaskFailure::kAsRelayed:
        EXPECT_EQ(maskStamps(harness::readFile(dir.file("job.stdout"))), "STAMP hi\n");
        break;
    }
    if (c.jobRuns) {
      EXPECT_TRUE(appears(dir.file("ran")));
    } else {
      // Nothing to wait for: a moment in which a job started by mistake would have marked.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_FALSE(exists(dir.file("ran"))) << "a job was started";
    }
  }
}

TEST(Faults, StreamChronicleWithTooFewDescriptors) {
  // 0-2 are inherited: at 4 the first pipe has no room, at 5 or 6 the second. (At 3 a tool
  // linked dynamically, as in a sanitizer build, could not even load its libraries.)
  const std::pair<rlim_t, std::string> cases[] = {
      {4, "Unable to create stdout pipe: too many open files"},
      {5, "Unable to create stderr pipe: too many open files"},
      {6, "Unable to create stderr pipe: too many open files"},
  };
  for (const auto& [limit, message] : cases) {
    SCOPED_TRACE(limit);
    harness::TempDir dir;
    Outcome o = runStamping({"stream-chronicle", "touch " + dir.file("ran"), &dir, [l = limit] { limitDescriptors(l); }});
    EXPECT_TRUE(o.exited(1)) << o.status;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(harness::logMessage(o.err), "Error: " + message);
    EXPECT_FALSE(exists(dir.file("ran")));
  }
}

// A caller that ignores SIGCHLD would have the system reap the child, and the wait would find
// none: each tool takes SIGCHLD back, so the child's own status still comes through.
TEST(Faults, ACallerIgnoringSigchldStillGetsTheChildsStatus) {
  for (const char* tool : {"stream-chronicle", "task-chronicle"}) {
    SCOPED_TRACE(tool);
    harness::TempDir dir;
    Outcome o = runStamping({tool, "echo hi; exit 3", &dir, [] { (void)::signal(SIGCHLD, SIG_IGN); }});
    EXPECT_TRUE(o.exited(3)) << o.status << o.err;
    EXPECT_EQ(maskStamps(o.out), "STAMP hi\n");
  }
  harness::Run how({harness::toolPath("sealed-exec"), "/bin/sh", "-c", "exit 3"});
  how.input = "{}";
  how.beforeExec = [] { (void)::signal(SIGCHLD, SIG_IGN); };
  EXPECT_TRUE(harness::run(how).exited(3));
}

TEST(Faults, SealedExecEndsPromptlyWhenTheChildIgnoresALargeStdin) {
  // Sixteen times what a pipe holds: the feeder must block, and must not hold the tool.
  const std::string big(1 << 20, 's');
  const std::string doc = "{\"Stdin\":\"" + big + "\"}";
  const std::pair<std::string, int> cases[] = {
      {"sleep 0.3; exit 9", 9},                       // never reads, keeps its input open a while
      {"head -c 100 >/dev/null; exit 3", 3},          // reads a little, then ends
      {"exec 0<&-; sleep 0.2; exit 0", 0},            // closes its input at once
      {"exec 0<&-; kill -TERM $$", 143},
  };
  for (const auto& [script, status] : cases) {
    SCOPED_TRACE(script);
    harness::Run how({harness::toolPath("sealed-exec"), "/bin/sh", "-c", script});
    how.input = doc;
    how.environment = std::vector<std::string>{"PATH=/usr/bin:/bin"};
    Outcome o = harness::run(how);
    EXPECT_TRUE(o.exited(status)) << o.status << o.err;
    EXPECT_EQ(o.out + o.err, "");
    // A feeder left blocked on the pipe would hold the tool forever; reading and decoding
    // 1 MiB takes a fraction of a second, so this bound leaves room for a loaded or sanitized run.
    EXPECT_LT(o.seconds, 5.0);
  }
}

}  // namespace

// Running out of memory, names that would forge log lines, and job files planted as links.
namespace {

TEST(Faults, RunningOutOfMemoryIsOneLogLineAndStatusOne) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer runtime cannot start under a small address-space limit";
#endif
  harness::TempDir dir;
  harness::writeFile(dir.file("key"), "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\n", 0600);
  // 60 MB on standard input under a limit of about 40 MB: the tool cannot hold it.
  for (const char* tool : {"sealed-exec true", "seal-value"}) {
    SCOPED_TRACE(tool);
    harness::Run how({"/bin/sh", "-c",
                      "ulimit -v 40000 && ulimit -c 0 || exit 99; head -c 60000000 /dev/zero 2>/dev/null | " +
                          harness::toolPath(tool)});
    how.environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "SEALED_EXEC_KEY_FILE=" + dir.file("key")};
    Outcome o = harness::run(how);
    EXPECT_TRUE(o.exited(1)) << o.status;
    EXPECT_EQ(o.out.substr(0, 100), "");
    const std::string message = harness::logMessage(o.err.substr(0, 1000));
    EXPECT_EQ(message.substr(0, 10), "Unable to ") << o.err;
    EXPECT_TRUE(message.ends_with(": out of memory")) << o.err;
  }
}

TEST(Faults, OutsideTextNeverForgesALogLine) {
  harness::TempDir dir;
  harness::writeFile(dir.file("key"), "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\n", 0600);
  // No "/" in it, so that it can be a program's name to search for.
  const std::string forged = "\n2026-12-16 12:00:00 Forged\x1b[2J";
  const std::string shown = "\\n2026-12-16 12:00:00 Forged\\x1b[2J";
  struct Case {
    std::vector<std::string> argv;
    std::string input;
    std::string message;
  };
  const Case cases[] = {
      {{harness::toolPath("sealed-exec"), "true"},
       "{\"Environment\":[{\"Name\":\"X\\n2026-12-16 12:00:00 Forged\\u001b[2J\",\"Value\":\"not sealed\"}]}",
       "Unable to decrypt variable X" + shown},
      {{harness::toolPath("stream-chronicle"), "no" + forged}, "",
       "Error: Unable to run no" + shown + ": exec: \"no" + shown + "\": executable file not found in $PATH"},
      {{harness::toolPath("task-chronicle"), dir.file("no" + forged), "true"}, "",
       "Error: Unable to create stdout file: OUTDIR '" + dir.file("no" + shown) + "' is not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    harness::Run how(c.argv);
    how.input = c.input;
    how.environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "SEALED_EXEC_KEY_FILE=" + dir.file("key")};
    how.fd3 = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    Outcome o = harness::run(how);
    ::close(how.fd3);
    EXPECT_TRUE(o.exited(1)) << o.status;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(harness::logMessage(o.err), c.message);
  }
}

/// In a directory that others may write: a symbolic link, file or FIFO made by `owner`.
void plantLink(const std::string& target, const std::string& path, uid_t owner) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
  ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
}
void plantFile(const std::string& path, uid_t owner) {
  harness::writeFile(path, "planted\n", 0666);
  ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
}
void plantFifo(const std::string& path, uid_t owner) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0) << path;
  ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
}

TEST(Faults, TaskChronicleUsesNoJobFileThatAnotherUserPlanted) {
  const uid_t nobody = 65534;
  struct Case {
    std::string title;
    std::function<void(const harness::TempDir&)> plant;
    std::string message;    // "$D" stands for the directory; empty: the job runs
    std::string made = "";  // what the job's run leaves in $D/elsewhere/made
    bool stdoutPlanted = false;  // $D/job.stdout is the other user's own file, left as it was
    std::string outdir = "$D";
  };
  const std::string refused = "not following a symbolic link owned by another user (uid 65534)";
  const std::string othersFile = "owned by another user (uid 65534)";
  auto sticky = [](const std::string& path, uid_t owner) {
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), 01777), 0) << path;
  };
  auto outdirRefused = [](const std::string& outdir, const std::string& link, const std::string& folderOwner) {
    return "Unable to create stdout file: OUTDIR '" + outdir + "': not following the symbolic link '" + link +
           "' owned by uid 65534: in a sticky directory that all may write, only a link of our own or of the "
           "directory's owner (uid " + folderOwner + ") is followed";
  };
  const Case cases[] = {
      {"another user's link to root's file, for status",
       [&](const harness::TempDir& d) { plantLink(d.file("roots"), d.file("job.status"), nobody); },
       "Unable to create status file: open $D/job.status: " + refused},
      {"a file another user planted, for status",
       [&](const harness::TempDir& d) { plantFile(d.file("job.status"), nobody); },
       "Unable to create status file: open $D/job.status: " + othersFile},
      {"OUTDIR through another user's link in a sticky folder",
       [&](const harness::TempDir& d) {
         sticky(d.file("shared"), 0);
         plantLink(d.file("elsewhere"), d.file("shared/out"), nobody);
       },
       outdirRefused("$D/shared/out", "$D/shared/out", "0"), "", false, "$D/shared/out"},
      {"OUTDIR through root's link to another user's link in a sticky folder",
       [&](const harness::TempDir& d) {
         sticky(d.file("shared"), 0);
         plantLink("shared/current", d.file("out"), 0);
         plantLink("../elsewhere", d.file("shared/current"), nobody);
       },
       outdirRefused("$D/out", "$D/shared/current", "0"), "", false, "$D/out"},
      {"OUTDIR through another user's link in a sticky folder of a third user's",
       [&](const harness::TempDir& d) {
         sticky(d.file("shared"), 1);
         plantLink(d.file("elsewhere"), d.file("shared/out"), nobody);
       },
       outdirRefused("$D/shared/out", "$D/shared/out", "1"), "", false, "$D/shared/out"},
      {"OUTDIR through another user's link in a folder that is not sticky",
       [&](const harness::TempDir& d) { plantLink("elsewhere", d.file("out"), nobody); }, "", "", false, "$D/out"},
      {"OUTDIR through the sticky folder's owner's link",
       [&](const harness::TempDir& d) {
         sticky(d.file("shared"), nobody);
         plantLink(d.file("elsewhere"), d.file("shared/out"), nobody);
       },
       "", "", false, "$D/shared/out"},
      {"OUTDIR through our own link in a sticky folder of another user's",
       [&](const harness::TempDir& d) {
         sticky(d.file("shared"), nobody);
         plantLink("../elsewhere", d.file("shared/out"), 0);
       },
       "", "", false, "$D/shared/out"},
      {"another user's link to root's file",
       [&](const harness::TempDir& d) { plantLink(d.file("roots"), d.file("job.stdout"), nobody); },
       "Unable to create stdout file: open $D/job.stdout: " + refused},
      {"another user's link to root's file, for stderr",
       [&](const harness::TempDir& d) { plantLink(d.file("roots"), d.file("job.stderr"), nobody); },
       "Unable to create stderr file: open $D/job.stderr: " + refused},
      {"another user's dangling link",
       [&](const harness::TempDir& d) { plantLink(d.file("elsewhere/made"), d.file("job.stdout"), nobody); },
       "Unable to create stdout file: open $D/job.stdout: " + refused},
      {"root's link to another user's link to root's file",
       [&](const harness::TempDir& d) {
         plantLink("current.log", d.file("job.stdout"), 0);
         plantLink(d.file("roots"), d.file("current.log"), nobody);
       },
       "Unable to create stdout file: open $D/job.stdout: " + refused},
      {"root's link through another user's link to a directory",
       [&](const harness::TempDir& d) {
         plantLink("logs/made", d.file("job.stdout"), 0);
         plantLink("elsewhere", d.file("logs"), nobody);
       },
       "Unable to create stdout file: open $D/job.stdout: " + refused},
      {"a file another user planted",
       [&](const harness::TempDir& d) { plantFile(d.file("job.stdout"), nobody); },
       "Unable to create stdout file: open $D/job.stdout: " + othersFile, "", true},
      {"root's link to a file another user planted",
       [&](const harness::TempDir& d) {
         plantLink("planted", d.file("job.stderr"), 0);
         plantFile(d.file("planted"), nobody);
       },
       "Unable to create stderr file: open $D/job.stderr: " + othersFile},
      {"a FIFO another user planted",
       [&](const harness::TempDir& d) { plantFifo(d.file("job.stdout"), nobody); },
       "Unable to create stdout file: open $D/job.stdout: " + othersFile},
      {"a hard link to root's file",
       [&](const harness::TempDir& d) { ASSERT_EQ(::link(d.file("roots").c_str(), d.file("job.stdout").c_str()), 0); },
       "Unable to create stdout file: open $D/job.stdout: has 2 links"},
      {"root's link to /dev/null", [&](const harness::TempDir& d) { plantLink("/dev/null", d.file("job.stdout"), 0); },
       ""},
      {"our own relative link to a file elsewhere",
       [&](const harness::TempDir& d) { plantLink("elsewhere/made", d.file("job.stderr"), 0); }, "", "STAMP err\n"},
      {"a chain of our own links, absolute and relative",
       [&](const harness::TempDir& d) {
         plantLink(d.file("current.log"), d.file("job.stdout"), 0);
         plantLink("logs/./../elsewhere//made", d.file("current.log"), 0);
         plantLink(d.file("elsewhere"), d.file("logs"), 0);
       },
       "", "STAMP out\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    harness::TempDir dir;
    const std::string& d = dir.path();
    ASSERT_EQ(::chmod(d.c_str(), 0777), 0);  // a directory that others may write
    ASSERT_EQ(::mkdir(dir.file("elsewhere").c_str(), 0755), 0);
    harness::writeFile(dir.file("roots"), "root's own\n", 0600);
    c.plant(dir);
    harness::Run how({harness::toolPath("task-chronicle"), expand(c.outdir, d), "/bin/sh", "-c",
                      "echo out; echo err >&2; exit 4"});
    // Where the job files go when OUTDIR is reached through a link.
    const std::string files = c.outdir == "$D" ? d : dir.file("elsewhere");
    how.beforeExec = [report = dir.file("report")] { openAs(report, O_WRONLY | O_CREAT | O_TRUNC, 3); };
    Outcome o = harness::run(how);

    EXPECT_EQ(harness::readFile(dir.file("roots")), "root's own\n");
    if (!c.message.empty()) {
      EXPECT_TRUE(o.exited(1)) << o.status;
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(harness::logMessage(o.err), "Error: " + expand(c.message, d));
      EXPECT_EQ(harness::readFile(dir.file("report")).size(), 8u);
      // Nothing created, nothing emptied, nothing made anyone else's.
      EXPECT_FALSE(exists(dir.file("elsewhere/made")));
      EXPECT_FALSE(exists(dir.file("elsewhere/job.stdout")));
      if (exists(dir.file("planted"))) {
        EXPECT_EQ(harness::readFile(dir.file("planted")), "planted\n");
      }
      struct stat st {};
      const bool stdoutRefused = c.message.starts_with("Unable to create stdout");
      if (stdoutRefused && ::lstat(dir.file("job.stdout").c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        const bool planted = c.stdoutPlanted;
        EXPECT_EQ(harness::readFile(dir.file("job.stdout")), planted ? "planted\n" : "root's own\n");
        EXPECT_EQ(st.st_mode & 07777, planted ? 0666u : 0600u);
        EXPECT_EQ(st.st_uid, planted ? nobody : 0u);
      }
      if (stdoutRefused) {
        EXPECT_FALSE(exists(dir.file("job.stderr")));
        EXPECT_FALSE(exists(dir.file("job.status")));
      }
    } else {
      EXPECT_TRUE(o.exited(4)) << o.status << o.err;
      EXPECT_EQ(maskStamps(o.out), "STAMP out\n");
      EXPECT_EQ(maskStamps(o.err), "STAMP err\n");
      if (!c.made.empty()) {
        EXPECT_EQ(maskStamps(harness::readFile(dir.file("elsewhere/made"))), c.made);
      }
      if (c.outdir != "$D") {
        EXPECT_EQ(maskStamps(harness::readFile(files + "/job.stdout")), "STAMP out\n");
      }
      EXPECT_EQ(linesOf(harness::readFile(files + "/job.status")).size(), 2u);
      EXPECT_EQ(harness::readFile(dir.file("report")).size(), 16u);
    }
  }
}

}  // namespace

// Job files and outputs that stop taking bytes for a while: a full disk, a file-size limit; and
// relays that cannot start.
namespace {

/// A tmpfs of `size` mounted on `path` (made here) for the scope.
class SmallDisk {
 public:
  SmallDisk(const std::string& path, const std::string& size) : path_(path) {
    if (::mkdir(path.c_str(), 0755) != 0 ||
        ::mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
      failure_ = std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (failure_.empty()) ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  /// Empty once mounted; else why not.
  const std::string& failure() const { return failure_; }

 private:
  std::string path_;
  std::string failure_;
};

TEST(Faults, AJobFileOnAFullDiskDropsWholePiecesAndSaysSoOnce) {
  harness::TempDir dir;
  SmallDisk disk(dir.file("disk"), "64k");
  if (!disk.failure().empty()) GTEST_SKIP() << "no tmpfs can be mounted here (" << disk.failure() << ")";
  const std::string out = dir.file("disk");
  // The disk fills once the first line is in job.stdout, with that file's page part-used: the
  // next write falls short, and the later ones fail. It is freed once the tool has said so.
  const std::string script =
      "await() { n=0; until grep -q \"$1\" \"$2\" 2>/dev/null || [ $n -gt 500 ]; do sleep 0.01; n=$((n+1)); done; }\n"
      "echo first; await first " + out + "/job.stdout\n"
      "cat /dev/zero >" + out + "/filler 2>/dev/null\n"
      "seq -f a%g 1 2000; await 'Unable to write' " + dir.file("err") + "\n"
      "rm " + out + "/filler; seq -f b%g 1 100; exit 3";
  harness::Run how({harness::toolPath("task-chronicle"), out, "/bin/sh", "-c", script});
  how.beforeExec = [&] {
    openAs(dir.file("report"), O_WRONLY | O_CREAT | O_TRUNC, 3);
    openAs(dir.file("err"), O_WRONLY | O_CREAT | O_TRUNC, 2);
  };
  Outcome o = harness::run(how);

  EXPECT_TRUE(o.exited(3)) << o.status;
  EXPECT_EQ(stripStamps(o.out), "first\n" + sequence(1, 2000, "a") + sequence(1, 100, "b"));
  EXPECT_EQ(harness::logMessage(harness::readFile(dir.file("err"))),
            "Unable to write to " + out + "/job.stdout: no space left on device; pieces that do not fit are dropped");
  EXPECT_EQ(harness::readFile(out + "/job.stderr"), "");
  // In order, whole lines of the tool's output, at most one of them cut short and closed with
  // a LF; nothing glued; everything after the disk was freed.
  const std::vector<std::string> relayed = linesOf(o.out);
  const std::vector<std::string> recorded = linesOf(harness::readFile(out + "/job.stdout"));
  ASSERT_GT(recorded.size(), 100u);
  EXPECT_LT(recorded.size(), relayed.size());
  EXPECT_EQ(recorded.front(), relayed.front());
  EXPECT_TRUE(std::equal(recorded.end() - 100, recorded.end(), relayed.end() - 100));
  size_t next = 0;
  int cut = 0;
  for (const std::string& line : recorded) {
    auto whole = std::find(relayed.begin() + static_cast<long>(next), relayed.end(), line);
    if (whole != relayed.end()) {
      next = static_cast<size_t>(whole - relayed.begin()) + 1;
      continue;
    }
    ASSERT_LT(next, relayed.size()) << "not a line the tool relayed: " << line;
    EXPECT_TRUE(relayed[next].starts_with(line)) << "not a line the tool relayed: " << line;
    ++cut;
    ++next;
  }
  EXPECT_LE(cut, 1);
}

TEST(Faults, AFileSizeLimitIsAFullFileNotTheToolsEnd) {
  constexpr rlim_t kLimit = 4096;
  for (const char* tool : kStampingTools) {
    const bool task = std::string(tool) == "task-chronicle";
    for (const char* script : {"seq -f l%g 1 5000; exit 3", "exec seq 1 5000 >big"}) {
      SCOPED_TRACE(std::string(tool) + ": " + script);
      harness::TempDir dir;
      Outcome o = runStamping({tool, std::string("cd ") + dir.path() + "; " + script, &dir, [&] {
                                 if (!task) openAs(dir.file("out"), O_WRONLY | O_CREAT | O_TRUNC, 1);
                                 // Ignored by the caller too: the job still gets it at its default.
                                 (void)::signal(SIGXFSZ, SIG_IGN);
                                 rlimit limit{kLimit, kLimit};
                                 if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(121);
                               }});
      if (std::string(script).starts_with("exec")) {
        // The job meets the limit itself, with SIGXFSZ at its default: its end is its own.
        EXPECT_TRUE(o.exited(128 + SIGXFSZ)) << o.status;
        continue;
      }
      EXPECT_TRUE(o.exited(3)) << o.status;
      const std::string relayed = task ? o.out : harness::readFile(dir.file("out"));
      if (task) {
        EXPECT_EQ(stripStamps(relayed), sequence(1, 5000, "l"));
        EXPECT_EQ(harness::readFile(dir.file("job.stdout")), relayed.substr(0, kLimit));
        EXPECT_EQ(harness::logMessage(o.err), "Unable to write to " + dir.file("job.stdout") +
                                                  ": file too large; pieces that do not fit are dropped");
      } else {
        EXPECT_EQ(relayed.size(), kLimit);
        EXPECT_EQ(maskStamps(relayed.substr(0, relayed.find('\n') + 1)), "STAMP l1\n");
        EXPECT_EQ(o.err, "");
      }
    }
  }
}

TEST(Faults, AWriterThreadThatCannotStartLosesNothing) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer's runtime has a thread of its own, which the limit leaves no room for";
#endif
  // A user of this test's own: the process limit counts every process of the user, and other
  // tests run theirs as nobody.
  const uid_t loner = 64990;
  for (const char* tool : kStampingTools) {
    SCOPED_TRACE(tool);
    const bool task = std::string(tool) == "task-chronicle";
    // The other user must reach the tool, wherever the build tree lives.
    harness::TempDir bin;
    ASSERT_EQ(::chmod(bin.path().c_str(), 0755), 0);
    std::filesystem::copy_file(harness::toolPath(tool), bin.file(tool));
    harness::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    harness::Run how({bin.file(tool)});
    if (task) how.argv.push_back(dir.path());
    // No fork in the child: builtins only.
    how.argv.insert(how.argv.end(), {"/bin/sh", "-c",
                                     "i=0; while [ $i -lt 3000 ]; do echo o$i; echo e$i >&2; i=$((i+1)); done; exit 3"});
    how.beforeExec = [&] {
      if (task) openAs(dir.file("report"), O_WRONLY | O_CREAT | O_TRUNC, 3);
      harness::dropTo(loner, loner);
      // Room for the tool and its child, none for a thread: each stream is written by the reader.
      rlimit limit{2, 2};
      if (::setrlimit(RLIMIT_NPROC, &limit) != 0) std::_Exit(121);
    };
    Outcome o = harness::run(how);

    EXPECT_TRUE(o.exited(3)) << o.status << o.err.substr(0, 200);
    std::string out, err;
    for (int i = 0; i < 3000; ++i) {
      out += "o" + std::to_string(i) + "\n";
      err += "e" + std::to_string(i) + "\n";
    }
    EXPECT_TRUE(stripStamps(o.out) == out);
    EXPECT_TRUE(stripStamps(o.err) == err);
    if (task) {
      EXPECT_EQ(harness::readFile(dir.file("report")).size(), 16u);
      EXPECT_EQ(harness::readFile(dir.file("job.stdout")), o.out);
      EXPECT_EQ(harness::readFile(dir.file("job.stderr")), o.err);
    }
  }
}

}  // namespace

// Destinations that take their time: a file system whose every write sleeps, and a tool that
// hardly gets the CPU. Slow is not stuck: every line arrives.
namespace {

/// A pass-through FUSE file system over `backing` mounted on `mountpoint` (both made here) whose
/// every write sleeps `delay` seconds first, for the scope (tests/helpers/slow_fs.py).
class SlowDisk {
 public:
  SlowDisk(const std::string& backing, const std::string& mountpoint, const char* delay) : mountpoint_(mountpoint) {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      failure_ = "no /dev/fuse here";
      return;
    }
    if (::mkdir(backing.c_str(), 0755) != 0 || ::mkdir(mountpoint.c_str(), 0755) != 0) {
      failure_ = std::strerror(errno);
      return;
    }
    const std::string helper = harness::helperScript("slow_fs.py");
    const std::string python = harness::python3();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(python.c_str(), "python3", helper.c_str(), backing.c_str(), mountpoint.c_str(), delay, nullptr);
      std::_Exit(127);
    }
    for (int i = 0; i < 200 && failure_.empty(); ++i) {
      if (mounted()) return;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        failure_ = WIFEXITED(status) && WEXITSTATUS(status) == 77
                       ? "no FUSE bindings for Python (Debian's python3-fusepy)"
                       : "the slow file system did not mount (status " + std::to_string(status) + ")";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    failure_ = "the slow file system did not mount within 10 s";
  }
  ~SlowDisk() {
    if (mounted()) ::umount2(mountpoint_.c_str(), MNT_DETACH);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  SlowDisk(const SlowDisk&) = delete;
  SlowDisk& operator=(const SlowDisk&) = delete;

  /// Empty once mounted; else why not.
  const std::string& failure() const { return failure_; }

 private:
  bool mounted() const {
    std::istringstream mounts(harness::readFile("/proc/self/mountinfo"));
    for (std::string line; std::getline(mounts, line);) {
      if (line.find(" " + mountpoint_ + " ") != std::string::npos) return true;
    }
    return false;
  }

  std::string mountpoint_;
  pid_t pid_ = -1;
  std::string failure_;
};

TEST(Faults, WritesThatTakeSecondsEachLoseNoLine) {
  harness::TempDir dir;
  SlowDisk disk(dir.file("backing"), dir.file("slow"), "1.5");
  if (!disk.failure().empty()) GTEST_SKIP() << "no slow file system: " << disk.failure();
  const std::string slow = dir.file("slow");

  // The tool's own standard output a file there.
  harness::Run stream({harness::toolPath("stream-chronicle"), "/bin/sh", "-c", "seq 1 5000; exit 3"});
  stream.beforeExec = [&] { openAs(slow + "/stream.out", O_WRONLY | O_CREAT | O_TRUNC, 1); };
  Outcome o = harness::run(stream);
  EXPECT_TRUE(o.exited(3)) << o.status;
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(stripStamps(harness::readFile(slow + "/stream.out")) == sequence(1, 5000, ""));

  // The job files there.
  ASSERT_EQ(::mkdir((slow + "/out").c_str(), 0755), 0);
  harness::Run task({harness::toolPath("task-chronicle"), slow + "/out", "/bin/sh", "-c",
                     "seq 1 3000; seq -f e%g 1 3000 >&2; exit 3"});
  task.fd3 = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  o = harness::run(task);
  ::close(task.fd3);
  EXPECT_TRUE(o.exited(3)) << o.status;
  EXPECT_TRUE(stripStamps(o.out) == sequence(1, 3000, ""));
  EXPECT_TRUE(stripStamps(o.err) == sequence(1, 3000, "e"));
  EXPECT_TRUE(harness::readFile(slow + "/out/job.stdout") == o.out);
  EXPECT_TRUE(harness::readFile(slow + "/out/job.stderr") == o.err);
}

TEST(Faults, ARelayThatHardlyGetsTheCpuLosesNoLine) {
  // A loop for every processor the test may run on: those of its CPU set (taskset, a container's
  // share), which can be fewer than the machine has.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int cpus = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0
                       ? CPU_COUNT(&allowed)
                       : static_cast<int>(std::thread::hardware_concurrency());
  harness::BusyLoops load(std::max(cpus, 2));
  harness::TempDir dir;
  harness::Run how({harness::toolPath("task-chronicle"), dir.path(), "/bin/sh", "-c",
                    "seq 1 10000; seq -f e%g 1 10000 >&2; exit 3"});
  how.beforeExec = [&] {
    openAs(dir.file("report"), O_WRONLY | O_CREAT | O_TRUNC, 3);
    // The tool and its job run only when nothing else wants the CPU.
    sched_param none{};
    if (::sched_setscheduler(0, SCHED_IDLE, &none) != 0) std::_Exit(121);
  };
  Outcome o = harness::run(how);
  EXPECT_TRUE(o.exited(3)) << o.status;
  EXPECT_TRUE(stripStamps(o.out) == sequence(1, 10000, ""));
  EXPECT_TRUE(stripStamps(o.err) == sequence(1, 10000, "e"));
  EXPECT_TRUE(harness::readFile(dir.file("job.stdout")) == o.out);
  EXPECT_TRUE(harness::readFile(dir.file("job.stderr")) == o.err);
}

}  // namespace
