#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "process/error.h"
#include "process/unique_fd.h"

namespace viewer {

/// Waits, without using the processor, until a followed input may have more to read: a file
/// grew (inotify), a file appeared in a watched directory, a pipe has bytes or has closed, or the
/// process being waited for ended; or until the reader of the output has gone.
class FollowWaiter {
 public:
  /// Sets up inotify. Nothing is watched yet. At the system's limit of inotify instances the
  /// error names it (fs.inotify.max_user_instances), and so do watchFile and watchDirectory at
  /// the limit of watches (fs.inotify.max_user_watches).
  static process::Result<FollowWaiter> create();

  /// Watches the file at `path` for growth.
  process::MaybeError watchFile(const std::string& path);
  /// Watches the directory at `path` for files that appear in it (created or moved there).
  process::MaybeError watchDirectory(const std::string& path);
  /// Watches process `pid` for its end. A process that has already ended counts at once.
  process::MaybeError watchProcess(pid_t pid);
  /// Watches the output `fd` for its error condition: a pipe or socket whose reader has gone.
  void watchOutput(int fd) { output_ = fd; }

  /// Waits until a watched file changed, one of `pipes` has bytes or has closed, the watched
  /// process ended, a file appeared in a watched directory, or `timeout` passed (none: no limit).
  process::MaybeError wait(const std::vector<int>& pipes, std::optional<std::chrono::nanoseconds> timeout);
  /// Whether the watched process has ended.
  bool processEnded() const { return processEnded_; }
  /// Whether the watched output's reader has gone.
  bool outputGone() const { return outputGone_; }

 private:
  explicit FollowWaiter(process::UniqueFd inotify) : inotify_(std::move(inotify)) {}

  process::UniqueFd inotify_;
  process::UniqueFd pidfd_;
  bool processEnded_ = false;
  int output_ = -1;
  bool outputGone_ = false;
};

}  // namespace viewer
