/*
 * Puts the process's own standard output and error on pipes with SIGPIPE ignored. It checks that
 * OwnOutputs writes through while the readers stay and ends both streams once either reader
 * leaves. It also checks how FdWriter reports a broken pipe in each OnBrokenPipe mode.
 */
#include "process/own_outputs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "process/pipe.h"
#include "process/system_call.h"

namespace process {
namespace {

/// Standard output and error put on pipes for the test's length, SIGPIPE ignored as the tools
/// ignore it; everything as it was afterwards.
class OwnStreamsOnPipes {
 public:
  // Unless SIGPIPE is ignored, a write to a pipe with no reader would kill the test process
  // instead of failing with EPIPE.
  OwnStreamsOnPipes() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &savedPipe_);
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
      Result<Pipe> pipe = makePipe();
      EXPECT_TRUE(pipe.ok());
      // Index fd - 1 maps fd 1 to slot 0 and fd 2 to slot 1. The original is saved at 10 or above
      // and close-on-exec, so it cannot land on 1 or 2.
      saved_[fd - 1] = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
      ::dup2(pipe.value().write.get(), fd);
      pipes_[fd - 1] = std::move(pipe.value());
    }
  }
  // Both descriptors are restored in the body, before the members are destroyed, so pipes_ closes
  // its ends only after fds 1 and 2 no longer point at them.
  ~OwnStreamsOnPipes() {
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
      ::dup2(saved_[fd - 1], fd);
      ::close(saved_[fd - 1]);
    }
    ::sigaction(SIGPIPE, &savedPipe_, nullptr);
  }
  OwnStreamsOnPipes(const OwnStreamsOnPipes&) = delete;
  OwnStreamsOnPipes& operator=(const OwnStreamsOnPipes&) = delete;

  /// Its reader leaves: the pipe is broken.
  void closeReader(int fd) { pipes_[fd - 1].read.reset(); }
  /// What the pipe holds now, without waiting for more.
  std::string unread(int fd) {
    pollfd ready{pipes_[fd - 1].read.get(), POLLIN, 0};
    // A deadline of now makes the poll return at once, so an empty pipe gives "" instead of
    // blocking the read.
    if (pollFor({&ready, 1}, std::chrono::steady_clock::now()).count == 0) return "";
    char buffer[256];
    const CallOutcome n = readNow(pipes_[fd - 1].read.get(), buffer, sizeof buffer);
    return std::string(buffer, n.err == 0 ? n.count : 0);
  }

 private:
  Pipe pipes_[2];
  int saved_[2] = {-1, -1};
  struct sigaction savedPipe_ {};
};

TEST(OwnOutputs, WriteThroughWhileTheirReadersStay) {
  OwnStreamsOnPipes streams;
  OwnOutputs outputs;
  EXPECT_FALSE(outputs.out().write("out").err);
  EXPECT_FALSE(outputs.err().write("err").err);
  EXPECT_EQ(streams.unread(STDOUT_FILENO), "out");
  EXPECT_EQ(streams.unread(STDERR_FILENO), "err");
  EXPECT_FALSE(outputs.gone());
}

TEST(OwnOutputs, EndTogetherWhenEitherReaderHasGone) {
  for (int broken : {STDOUT_FILENO, STDERR_FILENO}) {
    SCOPED_TRACE(broken);
    // Each pass builds new streams and a new OwnOutputs, since a pair that has ended stays ended.
    OwnStreamsOnPipes streams;
    const int other = broken == STDOUT_FILENO ? STDERR_FILENO : STDOUT_FILENO;
    streams.closeReader(broken);
    OwnOutputs outputs;
    Writer& brokenWriter = broken == STDOUT_FILENO ? outputs.out() : outputs.err();
    Writer& otherWriter = broken == STDOUT_FILENO ? outputs.err() : outputs.out();
    const WriteResult first = brokenWriter.write("lost");
    ASSERT_TRUE(first.err);
    EXPECT_TRUE(first.err->brokenPipe);
    EXPECT_EQ(first.err->text, broken == STDOUT_FILENO ? "write /dev/stdout: broken pipe" : "write /dev/stderr: broken pipe");
    ASSERT_TRUE(outputs.gone());
    // The other stream takes nothing more either, and says why.
    const WriteResult after = otherWriter.write("after");
    EXPECT_EQ(after.count, 0U);
    ASSERT_TRUE(after.err);
    EXPECT_TRUE(after.err->brokenPipe);
    EXPECT_EQ(streams.unread(other), "");
  }
}

TEST(FdWriter, TellsABrokenPipeAsAskedTo) {
  struct Case {
    OnBrokenPipe onBrokenPipe;
    bool fails;
    bool brokenPipe;
  };
  // kFail reports the broken pipe as an ordinary error, kEnd marks the error brokenPipe, and kStop
  // reports nothing at all.
  const Case cases[] = {
      {OnBrokenPipe::kFail, true, false},
      {OnBrokenPipe::kEnd, true, true},
      {OnBrokenPipe::kStop, false, false},
  };
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &saved), 0);
  for (const Case& c : cases) {
    Result<Pipe> pipe = makePipe();
    ASSERT_TRUE(pipe.ok());
    // Dropping the read end leaves the pipe without a reader, so the write of "x" meets EPIPE.
    pipe.value().read.reset();
    const WriteResult wrote = FdWriter(pipe.value().write.get(), "the pipe", c.onBrokenPipe).write("x");
    EXPECT_EQ(wrote.err.has_value(), c.fails);
    if (wrote.err) {
      EXPECT_EQ(wrote.err->text, "write the pipe: broken pipe");
      EXPECT_EQ(wrote.err->brokenPipe, c.brokenPipe);
    }
  }
  ::sigaction(SIGPIPE, &saved, nullptr);
}

}  // namespace
}  // namespace process
