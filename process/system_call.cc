/*
 * Wraps write, ppoll, read, epoll_wait, pread, waitpid, waitid and getrandom so that each is
 * retried on EINTR and reports its errno as a CallOutcome, an int or a Result. When a non-blocking
 * descriptor would block, writeAll and readSome wait in pollFor through awaitReady instead of
 * changing the descriptor's flags.
 */
#include "process/system_call.h"

#include <errno.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "process/system_error.h"

namespace process {
namespace {

using Clock = std::chrono::steady_clock;

// A deadline already passed gives a zero timeout, so ppoll looks once and returns at once.
timespec timeLeft(Clock::time_point deadline) noexcept {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
  if (ns < 0) ns = 0;
  return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

/// Waits until `fd` is ready for `events`, however long that takes.
int awaitReady(int fd, short events) noexcept {
  // With no deadline, pollFor waits without limit. poll also wakes for an error or hang-up on fd,
  // and the next write or read then reports it.
  pollfd ready{fd, events, 0};
  return pollFor({&ready, 1}).err;
}

}  // namespace

CallOutcome writeAll(int fd, std::string_view data, WhenFull whenFull) noexcept {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n >= 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    int err = errno;
    if (err == EINTR) continue;
    // The caller handed us a non-blocking descriptor: wait until it takes more, if asked to.
    if (err == EAGAIN && whenFull == WhenFull::kWait) err = awaitReady(fd, POLLOUT);
    if (err != 0) return {done, err};
  }
  return {done, 0};
}

CallOutcome pollFor(std::span<pollfd> fds, std::optional<Clock::time_point> deadline) noexcept {
  for (;;) {
    timespec left{};
    if (deadline) left = timeLeft(*deadline);
    // The time left is taken again on each pass, so a retry after EINTR waits only for what
    // remains. The null mask keeps the caller's signal mask.
    int ready = ::ppoll(fds.data(), fds.size(), deadline ? &left : nullptr, nullptr);
    if (ready >= 0) return {static_cast<size_t>(ready), 0};
    if (errno != EINTR) return {0, errno};
  }
}

Result<size_t> readSome(int fd, char* data, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, data, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    // errno is saved before awaitReady, whose own calls may change it.
    int err = errno;
    if (err == EAGAIN) err = awaitReady(fd, POLLIN);
    if (err != 0) return systemError("", err);
  }
}

CallOutcome waitForEvents(int epfd, std::span<epoll_event> events,
                          std::optional<Clock::time_point> deadline) noexcept {
  for (;;) {
    int timeout = -1;
    if (deadline) {
      // Rounded up to the next millisecond, so that the deadline has passed when the wait ends.
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - Clock::now()).count();
      // For 1.5 ms left: (1,500,000 + 999,999) / 1,000,000 = 2 ms. The cap of 1 << 30 ms keeps the
      // value within an int.
      timeout = ns <= 0 ? 0 : static_cast<int>(std::min<int64_t>((ns + 999'999) / 1'000'000, 1 << 30));
    }
    int ready = ::epoll_wait(epfd, events.data(), static_cast<int>(events.size()), timeout);
    if (ready >= 0) return {static_cast<size_t>(ready), 0};
    if (errno != EINTR) return {0, errno};
  }
}

CallOutcome readNow(int fd, char* data, size_t size) noexcept {
  for (;;) {
    ssize_t n = ::read(fd, data, size);
    if (n >= 0) return {static_cast<size_t>(n), 0};
    if (errno != EINTR) return {0, errno};
  }
}

Result<size_t> readSomeAt(int fd, char* data, size_t size, uint64_t offset) {
  for (;;) {
    ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return systemError("", errno);
  }
}

int waitForChild(pid_t pid, int& status) noexcept {
  for (;;) {
    if (::waitpid(pid, &status, 0) >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int lookAtChildEnd(pid_t pid, siginfo_t& info) noexcept {
  for (;;) {
    // With WNOHANG and no ended child, what waitid leaves in info is not fixed, so zeroing info
    // first makes si_pid read 0.
    info = siginfo_t{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

CallOutcome drawRandom(void* data, size_t size) noexcept {
  for (;;) {
    // With flags 0 the call blocks until the pool is ready; a larger request may still come back
    // short.
    const ssize_t n = ::getrandom(data, size, 0);
    if (n >= 0) return {static_cast<size_t>(n), 0};
    if (errno != EINTR) return {0, errno};
  }
}

}  // namespace process
