/*
 * Tests JobFileWriter against a real file whose growth RLIMIT_FSIZE stops at a chosen size.
 * SIGXFSZ is ignored so that a write past the limit fails or falls short instead of ending the
 * process. Standard error goes into a pipe so the test can read the writer's log line. TearDown
 * puts back the limit, the signal handler and standard error.
 */
#include "timestamper/job_file_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace timestamper {
namespace {

/// A job file in a fresh folder, whose writes a file-size limit cuts where the test says, and
/// the log lines the writer sends to standard error meanwhile.
class LimitedFile : public testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/job-file-writer.XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
    path_ = folder_ + "/job.stdout";
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd_, 0);
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
    previousXfsz_ = ::signal(SIGXFSZ, SIG_IGN);
    int p[2];
    // Nonblocking, so logged() returns what is there instead of waiting when nothing was logged.
    ASSERT_EQ(::pipe2(p, O_CLOEXEC | O_NONBLOCK), 0);
    log_ = p[0];
    stderr_ = ::dup(STDERR_FILENO);
    ::dup2(p[1], STDERR_FILENO);
    ::close(p[1]);
  }
  void TearDown() override {
    limit(saved_.rlim_cur);
    ::dup2(stderr_, STDERR_FILENO);
    ::close(stderr_);
    ::close(log_);
    ::signal(SIGXFSZ, previousXfsz_);
    ::close(fd_);
    ::unlink(path_.c_str());
    ::rmdir(folder_.c_str());
  }

  void limit(rlim_t bytes) {
    rlimit l = saved_;
    l.rlim_cur = bytes;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &l), 0);
  }
  std::string content() const {
    std::string out(4096, '\0');
    ssize_t n = ::pread(fd_, out.data(), out.size(), 0);
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
  }
  std::string logged() const {
    std::string out(4096, '\0');
    ssize_t n = ::read(log_, out.data(), out.size());
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
  }

  std::string folder_, path_;
  int fd_ = -1, log_ = -1, stderr_ = -1;
  rlimit saved_{};
  void (*previousXfsz_)(int) = SIG_DFL;
};

TEST_F(LimitedFile, ACutPieceIsClosedWithALineFeedBeforeTheNextAndTheFailureIsSaidOnce) {
  JobFileWriter writer(fd_, path_);
  limit(10);
  EXPECT_TRUE(writer.write("S one\nS two\n").err);  // 10 bytes fit
  // The LF owed to the cut line fails first, so "S three" is dropped whole.
  EXPECT_TRUE(writer.write("S three\n").err);       // not even the line feed fits
  limit(RLIM_INFINITY);
  // The LF owed since the cut goes out first, then this piece.
  EXPECT_FALSE(writer.write("S four\n").err);
  EXPECT_EQ(content(), "S one\nS tw\nS four\n");
  const std::string log = logged();
  EXPECT_TRUE(log.ends_with(" Unable to write to " + path_ + ": file too large; pieces that do not fit are dropped\n"))
      << log;
  // The only LF is the log line's own: two writes failed, yet the failure was logged once.
  EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
}

TEST_F(LimitedFile, TheRestOfALineThatAFailureCutIsDroppedToo) {
  JobFileWriter writer(fd_, path_);
  EXPECT_FALSE(writer.write("S one\nS two, first fragment ").err);
  // The limit equals the current size, so nothing of the next fragment fits and the line is left
  // open midway.
  limit(static_cast<rlim_t>(content().size()));
  EXPECT_TRUE(writer.write("second fragment ").err);
  limit(RLIM_INFINITY);
  // The cut line's LF is written first. "last fragment\n" belongs to the cut line and is skipped
  // up to its LF, so only "S three\n" follows.
  EXPECT_FALSE(writer.write("last fragment\nS three\n").err);
  EXPECT_FALSE(writer.write("S four\n").err);
  EXPECT_EQ(content(), "S one\nS two, first fragment \nS three\nS four\n");
}

}  // namespace
}  // namespace timestamper
