/*
 * Tests the system-call wrappers on real pipes, a temporary file and forked children. The cases
 * cover waiting and stopping on a full non-blocking pipe, end of input, pread offsets, poll
 * deadlines, waitpid retried after signals sent from a second thread, waitid looks that leave a
 * child unreaped, and random draws. Each test that changes a signal disposition puts it back
 * before checking.
 */
#include "process/system_call.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "process/pipe.h"

namespace process {
namespace {

using Clock = std::chrono::steady_clock;

Pipe nonBlockingPipe() {
  Result<Pipe> pipe = makePipe();
  // EXPECT is used rather than ASSERT because gtest's ASSERT can only return from a function
  // returning void.
  EXPECT_TRUE(pipe.ok());
  for (int fd : {pipe.value().read.get(), pipe.value().write.get()}) {
    EXPECT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
  }
  return std::move(pipe.value());
}

/// The pipe's depth: what it takes before a write would block.
size_t fill(int fd) {
  // Each write stops at EAGAIN under kStop; the partial counts added together give the bytes the
  // pipe held.
  const std::string chunk(65536, 'x');
  CallOutcome wrote = writeAll(fd, chunk, WhenFull::kStop);
  size_t total = wrote.count;
  while (wrote.err == 0) {
    wrote = writeAll(fd, chunk, WhenFull::kStop);
    total += wrote.count;
  }
  EXPECT_EQ(wrote.err, EAGAIN);
  return total;
}

TEST(WriteAll, WritesEverythingToAPipe) {
  Pipe pipe = nonBlockingPipe();
  CallOutcome wrote = writeAll(pipe.write.get(), "hello");
  EXPECT_EQ(wrote.count, 5U);
  EXPECT_EQ(wrote.err, 0);
  char got[8] = {};
  Result<size_t> n = readSome(pipe.read.get(), got, sizeof got);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(got, n.value()), "hello");
}

TEST(WriteAll, StopsOnAFullNonBlockingPipeWhenAskedTo) {
  Pipe pipe = nonBlockingPipe();
  EXPECT_GT(fill(pipe.write.get()), 0U);
  CallOutcome wrote = writeAll(pipe.write.get(), "more", WhenFull::kStop);
  EXPECT_EQ(wrote.count, 0U);
  EXPECT_EQ(wrote.err, EAGAIN);
}

TEST(WriteAll, WaitsForAFullNonBlockingPipeToTakeMore) {
  Pipe pipe = nonBlockingPipe();
  const size_t depth = fill(pipe.write.get());
  // The reader drains the full pipe plus the four new bytes. Until it starts, writeAll below finds
  // EAGAIN and waits in pollFor for room.
  std::thread reader([&] {
    std::string buffer(depth + 4, '\0');
    size_t have = 0;
    while (have < buffer.size()) {
      Result<size_t> n = readSome(pipe.read.get(), buffer.data() + have, buffer.size() - have);
      ASSERT_TRUE(n.ok()) << n.error().text;
      have += n.value();
    }
    EXPECT_EQ(buffer.substr(depth), "more");
  });
  CallOutcome wrote = writeAll(pipe.write.get(), "more");
  reader.join();
  EXPECT_EQ(wrote.count, 4U);
  EXPECT_EQ(wrote.err, 0);
}

TEST(WriteAll, GivesTheErrnoOfAFailedWrite) {
  Pipe pipe = nonBlockingPipe();
  // Closing the only read end makes any write to the pipe fail with EPIPE.
  pipe.read.reset();
  // SIGPIPE's default would end the test: only the errno is wanted here.
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &saved), 0);
  CallOutcome wrote = writeAll(pipe.write.get(), "gone");
  ::sigaction(SIGPIPE, &saved, nullptr);
  EXPECT_EQ(wrote.count, 0U);
  EXPECT_EQ(wrote.err, EPIPE);
  EXPECT_EQ(writeAll(-1, "x").err, EBADF);
}

TEST(ReadSome, WaitsForDataOnANonBlockingDescriptor) {
  Pipe pipe = nonBlockingPipe();
  std::thread writer([&] {
    // The delay lets the reader reach the empty pipe first and take the EAGAIN path. Closing the
    // write end afterwards makes the second read return 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(writeAll(pipe.write.get(), "late").err, 0);
    pipe.write.reset();
  });
  char got[8] = {};
  Result<size_t> n = readSome(pipe.read.get(), got, sizeof got);
  writer.join();
  ASSERT_TRUE(n.ok()) << n.error().text;
  EXPECT_EQ(std::string(got, n.value()), "late");
  n = readSome(pipe.read.get(), got, sizeof got);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(n.value(), 0U) << "the end of input";
}

TEST(ReadSome, GivesTheSystemsTextAlone) {
  char got[1];
  Result<size_t> n = readSome(-1, got, sizeof got);
  ASSERT_FALSE(n.ok());
  // systemError with an empty context gives the system's text alone.
  EXPECT_EQ(n.error().text, "bad file descriptor");
}

TEST(ReadSomeAt, ReadsAtTheOffsetAndLeavesThePositionAlone) {
  char path[] = "/tmp/system-call-test.XXXXXX";
  // Unlinked at once, the file lives only as long as fd is open.
  const int fd = ::mkostemp(path, O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  ASSERT_EQ(writeAll(fd, "0123456789").err, 0);
  ASSERT_EQ(::lseek(fd, 2, SEEK_SET), 2);
  char got[4] = {};
  // The position is 2, so a plain read would give 2345. pread at 5 gives 5678 and leaves the
  // position at 2.
  Result<size_t> n = readSomeAt(fd, got, sizeof got, 5);
  ASSERT_TRUE(n.ok()) << n.error().text;
  EXPECT_EQ(std::string(got, n.value()), "5678");
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 2);
  n = readSomeAt(fd, got, sizeof got, 10);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(n.value(), 0U) << "at the end";
  ::close(fd);
  Pipe pipe = nonBlockingPipe();
  // A pipe has no offset, so pread fails with ESPIPE.
  n = readSomeAt(pipe.read.get(), got, sizeof got, 0);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().text, "illegal seek");
}

TEST(PollFor, EndsAtItsDeadline) {
  Pipe pipe = nonBlockingPipe();
  pollfd fds[1] = {{pipe.read.get(), POLLIN, 0}};
  const Clock::time_point start = Clock::now();
  CallOutcome ready = pollFor(fds, start + std::chrono::milliseconds(30));
  EXPECT_EQ(ready.count, 0U);
  EXPECT_EQ(ready.err, 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
}

TEST(PollFor, LooksOnceWhenTheDeadlineHasPassed) {
  Pipe pipe = nonBlockingPipe();
  // An empty pipe's write end is writable, so the single look finds it ready.
  pollfd fds[1] = {{pipe.write.get(), POLLOUT, 0}};
  CallOutcome ready = pollFor(fds, Clock::now() - std::chrono::seconds(1));
  EXPECT_EQ(ready.count, 1U);
  EXPECT_NE(fds[0].revents & POLLOUT, 0);
}

TEST(PollFor, GivesTheErrnoOfAFailedWait) {
  // A null array of one entry makes ppoll fail with EFAULT. That is not EINTR, so the error comes
  // back at once.
  CallOutcome ready = pollFor({static_cast<pollfd*>(nullptr), size_t{1}}, Clock::now());
  EXPECT_EQ(ready.err, EFAULT);
}

std::atomic<int> interruptions{0};

// Runs as the waiting thread's signal handler; the atomic makes the count visible to the
// interrupting thread.
void countInterruption(int) { interruptions.fetch_add(1); }

/// Whether the thread `tid` of this process is asleep in a call (state S in its stat line).
bool asleep(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name sits in parentheses and may itself hold spaces or parentheses, so the state
  // is read after the last ')'.
  const size_t nameEnd = line.rfind(')');
  return nameEnd != std::string::npos && line.compare(nameEnd + 1, 3, " S ") == 0;
}

/// A child that ends with status 3 once `hold`'s write end is closed.
pid_t childEndingWith3(Pipe& hold) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child closes its copy of the write end, so its read ends only when the parent's copy is
    // closed.
    hold.write.reset();
    char byte;
    (void)::read(hold.read.get(), &byte, 1);
    // _Exit leaves the forked test process without running exit handlers.
    std::_Exit(3);
  }
  // The parent keeps only the write end; closing it is what lets the child end.
  hold.read.reset();
  return pid;
}

TEST(WaitForChild, TakesUpAnInterruptedWaitAgain) {
  Result<Pipe> hold = makePipe();
  ASSERT_TRUE(hold.ok());
  // A handler without SA_RESTART: each signal interrupts the wait.
  struct sigaction count {};
  struct sigaction saved {};
  count.sa_handler = countInterruption;
  sigemptyset(&count.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &count, &saved), 0);
  interruptions = 0;
  const pid_t pid = childEndingWith3(hold.value());
  ASSERT_GT(pid, 0);
  const pthread_t waiter = ::pthread_self();
  const pid_t waiterTid = ::gettid();
  std::thread interrupter([&] {
    // Each signal once the one before was handled and the wait is taken up again (a runtime that
    // runs handlers late, the thread sanitizer's, runs them at once in a call that waits); then
    // the child may end.
    for (int sent = 1; sent <= 3; ++sent) {
      while (!asleep(waiterTid)) std::this_thread::yield();
      ::pthread_kill(waiter, SIGUSR1);
      while (interruptions.load() < sent) std::this_thread::yield();
    }
    // Only after the third signal has been handled does the child get its end of input and exit
    // with 3.
    hold.value().write.reset();
  });
  int status = 0;
  // Each SIGUSR1 makes waitpid fail with EINTR. waitForChild must take the wait up again every
  // time and still return the child's status.
  const int err = waitForChild(pid, status);
  interrupter.join();
  ::sigaction(SIGUSR1, &saved, nullptr);
  EXPECT_EQ(err, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
  EXPECT_EQ(interruptions.load(), 3);
}

TEST(WaitForChild, GivesTheErrnoWhenThereIsNoSuchChild) {
  int status = 0;
  // A process is not its own child, so waitpid fails with ECHILD.
  EXPECT_EQ(waitForChild(::getpid(), status), ECHILD);
}

TEST(LookAtChildEnd, SeesTheEndWithoutReapingIt) {
  Result<Pipe> hold = makePipe();
  ASSERT_TRUE(hold.ok());
  const pid_t pid = childEndingWith3(hold.value());
  ASSERT_GT(pid, 0);
  siginfo_t info{};
  // The child is still blocked on its read, so the look finds nothing and si_pid stays 0.
  EXPECT_EQ(lookAtChildEnd(pid, info), 0);
  EXPECT_EQ(info.si_pid, 0) << "still running";
  hold.value().write.reset();
  // The child's end is waited for by a wait that leaves it to be reaped.
  siginfo_t ended{};
  // WNOWAIT makes this call block until the child has exited while leaving it to be reaped.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(lookAtChildEnd(pid, info), 0);
  EXPECT_EQ(info.si_pid, pid);
  int status = 0;
  EXPECT_EQ(waitForChild(pid, status), 0) << "not reaped by the look";
  EXPECT_EQ(WEXITSTATUS(status), 3);
  // Once the child is reaped, waitid no longer finds it either.
  EXPECT_EQ(lookAtChildEnd(pid, info), ECHILD);
}

TEST(DrawRandom, FillsTheWholeRequest) {
  unsigned char first[16] = {};
  unsigned char second[16] = {};
  CallOutcome drawn = drawRandom(first, sizeof first);
  EXPECT_EQ(drawn.err, 0);
  EXPECT_EQ(drawn.count, sizeof first);
  drawn = drawRandom(second, sizeof second);
  EXPECT_EQ(drawn.count, sizeof second);
  // Two 16-byte draws match by chance with odds of one in 2^128.
  EXPECT_NE(std::string(first, first + 16), std::string(second, second + 16));
  EXPECT_EQ(drawRandom(nullptr, 16).err, EFAULT);
}

}  // namespace
}  // namespace process
