#include "viewer/input/follow_waiter.h"

#include <errno.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "process/system_call.h"
#include "process/system_error.h"

namespace viewer {
namespace {

/// The error for a watch on `path` that failed with `err`: at the limit of watches, the setting
/// that raises it (the caller names the input).
process::Error watchFailure(const std::string& path, int err) {
  if (err == ENOSPC) {
    return process::Error{"the limit of inotify watches is reached (raise it with sysctl fs.inotify.max_user_watches)",
                          std::nullopt};
  }
  return process::systemError(path, err);
}

}  // namespace

process::Result<FollowWaiter> FollowWaiter::create() {
  const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0 && errno == EMFILE) {
    return process::Error{"inotify_init1: the limit of inotify instances is reached (raise it with sysctl "
                          "fs.inotify.max_user_instances)", std::nullopt};
  }
  if (fd < 0) return process::systemError("inotify_init1", errno);
  return FollowWaiter(process::UniqueFd(fd));
}

process::MaybeError FollowWaiter::watchFile(const std::string& path) {
  // A job file that is emptied for a new run shows as a change too.
  if (::inotify_add_watch(inotify_.get(), path.c_str(), IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE) < 0) {
    return watchFailure(path, errno);
  }
  return std::nullopt;
}

process::MaybeError FollowWaiter::watchDirectory(const std::string& path) {
  // The same directory watched twice is one watch.
  if (::inotify_add_watch(inotify_.get(), path.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
    return watchFailure(path, errno);
  }
  return std::nullopt;
}

process::MaybeError FollowWaiter::watchProcess(pid_t pid) {
  // A pidfd is close-on-exec from birth.
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    pidfd_.reset(static_cast<int>(fd));
    return std::nullopt;
  }
  if (errno == ESRCH) {
    processEnded_ = true;
    return std::nullopt;
  }
  return process::systemError("pidfd_open", errno);
}

process::MaybeError FollowWaiter::wait(const std::vector<int>& pipes,
                                       std::optional<std::chrono::nanoseconds> timeout) {
  std::vector<pollfd> fds;
  fds.push_back({inotify_.get(), POLLIN, 0});
  if (pidfd_.get() >= 0 && !processEnded_) fds.push_back({pidfd_.get(), POLLIN, 0});
  for (int fd : pipes) fds.push_back({fd, POLLIN, 0});
  // No event asked: poll reports an output pipe's error condition (its reader gone) by itself.
  const size_t output = fds.size();
  if (output_ >= 0) fds.push_back({output_, 0, 0});
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> deadline;
  if (timeout) {
    // A wait for a stamp far ahead ends at the clock's last instant rather than past it.
    const Clock::time_point now = Clock::now();
    const Clock::duration wait = std::max(*timeout, std::chrono::nanoseconds{0});
    deadline = wait < Clock::time_point::max() - now ? now + wait : Clock::time_point::max();
  }
  // To the nanosecond: a line that waits for the other inputs is shown the moment its wait ends.
  const process::CallOutcome ready = process::pollFor(fds, deadline);
  if (ready.err != 0) return process::systemError("poll", ready.err);
  if (fds[0].revents != 0) {
    // The events only wake us: every input is read again anyway.
    alignas(inotify_event) char events[4096];
    while (::read(inotify_.get(), events, sizeof events) > 0) {
    }
  }
  if (fds.size() > 1 && fds[1].fd == pidfd_.get() && fds[1].revents != 0) processEnded_ = true;
  if (output_ >= 0) {
    outputGone_ = (fds[output].revents & (POLLERR | POLLHUP)) != 0;
    // Not an open descriptor: nothing to watch, and poll must not wake for it again.
    if ((fds[output].revents & POLLNVAL) != 0) output_ = -1;
  }
  return std::nullopt;
}

}  // namespace viewer
