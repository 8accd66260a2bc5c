#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "process/error.h"

namespace process {

// The system calls every tool makes on descriptors, each with the one retry of an interrupted
// call that its kind needs. The errno-level helpers allocate nothing, so a report that must not
// need memory can use them.

/// What a run of calls achieved: how many bytes (or descriptors ready), and the errno that
/// stopped it, 0 for none.
struct CallOutcome {
  size_t count = 0;
  int err = 0;
};

/// What writeAll does when a non-blocking descriptor takes nothing more for now.
enum class WhenFull {
  kWait,  ///< waits (pollFor) until it takes more
  kStop,  ///< stops with EAGAIN and the count written so far
};

/// Writes all of `data` to `fd` unless an error stops it first; an interrupted write is retried.
/// The descriptor's flags stay as the caller set them.
CallOutcome writeAll(int fd, std::string_view data, WhenFull whenFull = WhenFull::kWait) noexcept;

/// Waits until one of `fds` is ready or `deadline` has passed (none: no limit); an interrupted
/// wait is taken up again for the time left. Looks at least once, so a deadline already passed
/// asks without waiting. The count of ready descriptors, 0 when the deadline came first.
CallOutcome pollFor(std::span<pollfd> fds,
                    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) noexcept;

/// Reads up to `size` bytes of `fd` into `data`: the count, 0 at the end of input. An interrupted
/// read is retried, and a non-blocking `fd` without data is waited for (pollFor) instead of
/// failing; its flags stay as the caller set them. The error is the system's text.
Result<size_t> readSome(int fd, char* data, size_t size);

/// Waits until an event poll `epfd` has events or `deadline` has passed (none: no limit), and
/// takes at most `events.size()` of them; an interrupted wait is taken up again for the time left.
/// The count of events taken, 0 when the deadline came first.
CallOutcome waitForEvents(int epfd, std::span<epoll_event> events,
                          std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) noexcept;

/// One read of up to `size` bytes of `fd`, without waiting where `fd` is non-blocking: the count (0
/// at the end of input) or the errno, EAGAIN when there is nothing to read yet. An interrupted read
/// is retried.
CallOutcome readNow(int fd, char* data, size_t size) noexcept;

/// Reads up to `size` bytes of `fd` at `offset` into `data` (pread), leaving the file position as
/// it was: the count, 0 at or past the end. An interrupted read is retried. The error is the
/// system's text.
Result<size_t> readSomeAt(int fd, char* data, size_t size, uint64_t offset);

/// Waits for the child `pid` to end and reaps it (waitpid), its raw wait status in `status`: the
/// errno, 0 once reaped. An interrupted wait is taken up again.
int waitForChild(pid_t pid, int& status) noexcept;

/// Looks whether the child `pid` has ended without reaping it or waiting (waitid with WNOHANG and
/// WNOWAIT), what was found in `info` (its si_pid 0 while the child runs): the errno, 0 for a
/// look that was had. An interrupted look is taken again.
int lookAtChildEnd(pid_t pid, siginfo_t& info) noexcept;

/// Fills `data` with `size` random bytes from the system's pool (getrandom), waiting for the pool
/// to be ready: the count had and the errno, 0 for none. An interrupted draw is taken again; a
/// request of up to 256 bytes is never cut short once the pool is ready.
CallOutcome drawRandom(void* data, size_t size) noexcept;

}  // namespace process
