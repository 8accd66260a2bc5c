#include "viewer/input/follow_waiter.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "process/test_scratch_dir.h"

namespace viewer {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

/// How long a wait that should end at once may take before the test says it did not wake: far
/// more than any machine needs, so that only a wait that slept to its end fails.
constexpr milliseconds kWakeLimit{20000};
/// The timeout of a wait that nothing should end.
constexpr milliseconds kQuiet{30};

/// A fresh folder for one test.
class ScratchDir : public process::TestScratchDir {
 public:
  ScratchDir() : TestScratchDir("follow-waiter-test") {}
};

void append(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << "open " << path << ": " << std::strerror(errno);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())) << std::strerror(errno);
  ::close(fd);
}

/// A pipe whose ends are closed at the end unless closed before.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0) << std::strerror(errno); }
  ~Pipe() {
    closeReader();
    closeWriter();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int reader() const { return fds[0]; }
  int writer() const { return fds[1]; }
  void closeReader() {
    if (fds[0] >= 0) ::close(fds[0]);
    fds[0] = -1;
  }
  void closeWriter() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

FollowWaiter made() {
  process::Result<FollowWaiter> waiter = FollowWaiter::create();
  if (!waiter.ok()) {
    ADD_FAILURE() << waiter.error().text;
    std::abort();
  }
  return std::move(waiter.value());
}

/// How long `waiter.wait(pipes, timeout)` took; a failure of the wait fails the test.
Clock::duration timedWait(FollowWaiter& waiter, const std::vector<int>& pipes, Clock::duration timeout) {
  const Clock::time_point start = Clock::now();
  process::MaybeError err = waiter.wait(pipes, std::chrono::duration_cast<std::chrono::nanoseconds>(timeout));
  EXPECT_FALSE(err.has_value()) << err->text;
  return Clock::now() - start;
}

/// What a case of waking sets up and then makes happen.
struct Scene {
  ScratchDir dir;
  Pipe pipe;
  Pipe other;
  std::vector<int> pipes;  ///< given to wait
};

TEST(FollowWaiter, WakesForWhatItWatchesAndOnlyThen) {
  struct Case {
    const char* what;
    std::function<void(Scene&, FollowWaiter&)> watch;
    std::function<void(Scene&)> happen;
    /// What woke it is still so after the wait (a pipe's bytes or end), so that the next wait
    /// ends at once too; an inotify event is taken by the wait that it ends.
    bool lasts;
  };
  const Case cases[] = {
      {"a file grows",
       [](Scene& s, FollowWaiter& w) {
         append(s.dir / "job.stdout", "first\n");
         EXPECT_FALSE(w.watchFile(s.dir / "job.stdout").has_value());
       },
       [](Scene& s) { append(s.dir / "job.stdout", "more\n"); }, false},
      {"a file is emptied",
       [](Scene& s, FollowWaiter& w) {
         append(s.dir / "job.stdout", "first\n");
         EXPECT_FALSE(w.watchFile(s.dir / "job.stdout").has_value());
       },
       [](Scene& s) { EXPECT_EQ(::truncate((s.dir / "job.stdout").c_str(), 0), 0) << std::strerror(errno); }, false},
      {"a file is created in a watched directory",
       [](Scene& s, FollowWaiter& w) { EXPECT_FALSE(w.watchDirectory(s.dir.path()).has_value()); },
       [](Scene& s) { append(s.dir / "job.stderr", ""); }, false},
      {"a file is moved into a watched directory",
       [](Scene& s, FollowWaiter& w) {
         EXPECT_EQ(::mkdir((s.dir / "watched").c_str(), 0700), 0) << std::strerror(errno);
         append(s.dir / "job.stdout", "x\n");
         EXPECT_FALSE(w.watchDirectory(s.dir / "watched").has_value());
       },
       [](Scene& s) {
         EXPECT_EQ(::rename((s.dir / "job.stdout").c_str(), (s.dir / "watched/job.stdout").c_str()), 0)
             << std::strerror(errno);
       },
       false},
      {"a pipe has bytes", [](Scene& s, FollowWaiter&) { s.pipes = {s.pipe.reader()}; },
       [](Scene& s) { EXPECT_EQ(::write(s.pipe.writer(), "x", 1), 1); }, true},
      {"a pipe is closed", [](Scene& s, FollowWaiter&) { s.pipes = {s.pipe.reader()}; },
       [](Scene& s) { s.pipe.closeWriter(); }, true},
      {"the second of two pipes has bytes",
       [](Scene& s, FollowWaiter&) { s.pipes = {s.other.reader(), s.pipe.reader()}; },
       [](Scene& s) { EXPECT_EQ(::write(s.pipe.writer(), "x", 1), 1); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    FollowWaiter waiter = made();
    c.watch(scene, waiter);
    EXPECT_GE(timedWait(waiter, scene.pipes, kQuiet), kQuiet) << "woke before anything happened";
    c.happen(scene);
    EXPECT_LT(timedWait(waiter, scene.pipes, kWakeLimit), kWakeLimit) << "did not wake";
    if (c.lasts) {
      EXPECT_LT(timedWait(waiter, scene.pipes, kWakeLimit), kWakeLimit) << "did not wake again";
    } else {
      EXPECT_GE(timedWait(waiter, scene.pipes, kQuiet), kQuiet) << "woke again for what was taken";
    }
    EXPECT_FALSE(waiter.processEnded());
    EXPECT_FALSE(waiter.outputGone());
  }
}

TEST(FollowWaiter, DoesNotWakeForWhatItDoesNotWatch) {
  ScratchDir dir;
  append(dir / "watched", "a\n");
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0700), 0);
  FollowWaiter waiter = made();
  ASSERT_FALSE(waiter.watchFile(dir / "watched").has_value());
  ASSERT_FALSE(waiter.watchDirectory(dir / "sub").has_value());
  Pipe output;
  waiter.watchOutput(output.writer());
  // Another file beside the one watched, a file that changes in the watched directory (no new
  // name there), and a watched file only read.
  append(dir / "other", "b\n");
  append(dir / "sub/old", "c\n");
  append(dir / "sub/old", "d\n");
  const int fd = ::open((dir / "watched").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  char byte;
  EXPECT_EQ(::read(fd, &byte, 1), 1);
  ::close(fd);
  // The creation of sub/old woke it: that is taken first.
  EXPECT_LT(timedWait(waiter, {}, kWakeLimit), kWakeLimit) << "did not wake for a file created in the directory";
  EXPECT_GE(timedWait(waiter, {}, kQuiet), kQuiet) << "woke for nothing it watches";
  EXPECT_FALSE(waiter.outputGone());
}

TEST(FollowWaiter, WakesWhenAGrowingFileGrowsWhileItWaits) {
  // The file grows at some moment around the wait, before or during: either way it wakes.
  ScratchDir dir;
  append(dir / "job.stdout", "");
  FollowWaiter waiter = made();
  ASSERT_FALSE(waiter.watchFile(dir / "job.stdout").has_value());
  std::thread writer([&] { append(dir / "job.stdout", "line\n"); });
  const Clock::duration took = timedWait(waiter, {}, kWakeLimit);
  writer.join();
  EXPECT_LT(took, kWakeLimit) << "did not wake";
}

/// A child process that ends when its pipe's writing end is closed.
class Child {
 public:
  Child() {
    pid_ = ::fork();
    if (pid_ == 0) {
      pipe_.closeWriter();
      char byte;
      while (::read(pipe_.reader(), &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    EXPECT_GT(pid_, 0) << "fork: " << std::strerror(errno);
    pipe_.closeReader();
  }
  ~Child() {
    pipe_.closeWriter();
    if (pid_ > 0) reap();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  void end() { pipe_.closeWriter(); }
  /// Waits for the child to have ended, leaving it to be reaped.
  void waitEnded() {
    siginfo_t info{};
    EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT), 0) << std::strerror(errno);
  }
  /// Reaps the child; its process ID, which from now on is no longer its own.
  pid_t reap() {
    int status = 0;
    EXPECT_EQ(::waitpid(pid_, &status, 0), pid_) << std::strerror(errno);
    const pid_t was = pid_;
    pid_ = -1;
    return was;
  }

 private:
  Pipe pipe_;
  pid_t pid_ = -1;
};

TEST(FollowWaiter, WakesWhenTheProcessEnds) {
  Child child;
  FollowWaiter waiter = made();
  ASSERT_FALSE(waiter.watchProcess(child.pid()).has_value());
  EXPECT_GE(timedWait(waiter, {}, kQuiet), kQuiet) << "woke while the process runs";
  EXPECT_FALSE(waiter.processEnded());
  child.end();
  EXPECT_LT(timedWait(waiter, {}, kWakeLimit), kWakeLimit) << "did not wake";
  EXPECT_TRUE(waiter.processEnded());
  // Ended, it wakes nothing more.
  EXPECT_GE(timedWait(waiter, {}, kQuiet), kQuiet) << "woke again for the process's end";
  EXPECT_TRUE(waiter.processEnded());
}

TEST(FollowWaiter, AProcessThatHasEndedCountsAtOnce) {
  for (const bool reaped : {false, true}) {
    SCOPED_TRACE(reaped ? "reaped" : "not yet reaped");
    Child child;
    child.end();
    pid_t pid = child.pid();
    if (reaped) {
      pid = child.reap();
    } else {
      child.waitEnded();
    }
    FollowWaiter waiter = made();
    ASSERT_FALSE(waiter.watchProcess(pid).has_value());
    if (reaped) {
      // Nothing is left to wait for: the caller sees the end before it waits.
      EXPECT_TRUE(waiter.processEnded());
      continue;
    }
    EXPECT_LT(timedWait(waiter, {}, kWakeLimit), kWakeLimit) << "did not wake";
    EXPECT_TRUE(waiter.processEnded());
  }
}

TEST(FollowWaiter, WakesWhenTheOutputsReaderHasGone) {
  Pipe output;
  FollowWaiter waiter = made();
  waiter.watchOutput(output.writer());
  EXPECT_GE(timedWait(waiter, {}, kQuiet), kQuiet) << "woke while the output has its reader";
  EXPECT_FALSE(waiter.outputGone());
  output.closeReader();
  EXPECT_LT(timedWait(waiter, {}, kWakeLimit), kWakeLimit) << "did not wake";
  EXPECT_TRUE(waiter.outputGone());
}

TEST(FollowWaiter, AnOutputThatIsNoOpenDescriptorWakesItOnceOnly) {
  FollowWaiter waiter = made();
  int closed = -1;
  {
    Pipe gone;
    closed = gone.writer();
  }
  waiter.watchOutput(closed);
  (void)timedWait(waiter, {}, kWakeLimit);
  EXPECT_FALSE(waiter.outputGone()) << "a descriptor that is not open has no reader to lose";
  EXPECT_GE(timedWait(waiter, {}, kQuiet), kQuiet) << "woke again for a descriptor that is not open";
}

TEST(FollowWaiter, AWaitWithoutTimeLeftEndsAtOnce) {
  FollowWaiter waiter = made();
  for (const Clock::duration timeout : {Clock::duration::zero(), Clock::duration(-milliseconds(5))}) {
    EXPECT_LT(timedWait(waiter, {}, timeout), kWakeLimit) << "a timeout of " << timeout.count();
  }
}

TEST(FollowWaiter, SaysWhatItCannotWatch) {
  ScratchDir dir;
  append(dir / "file", "");
  FollowWaiter waiter = made();
  struct Case {
    const char* what;
    process::MaybeError err;
    std::string text;
  };
  const Case cases[] = {
      {"a missing file", waiter.watchFile(dir / "missing"), dir / "missing" + ": no such file or directory"},
      {"a missing directory", waiter.watchDirectory(dir / "missing"), dir / "missing" + ": no such file or directory"},
      {"a file as a directory", waiter.watchDirectory(dir / "file"), dir / "file" + ": not a directory"},
      {"no process", waiter.watchProcess(-2), "pidfd_open: invalid argument"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.err.has_value()) << c.what;
    EXPECT_EQ(c.err->text, c.text) << c.what;
  }
}

}  // namespace
}  // namespace viewer
