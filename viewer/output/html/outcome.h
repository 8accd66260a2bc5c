#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace viewer {

/// How a job recorded in a directory began and ended, as its `job.status` tells: the start line
/// `STAMP started pid PID: COMMAND` and the end line `STAMP OUTCOME after SECONDS s`.
struct JobOutcome {
  std::string command;  ///< COMMAND of the start line, shell-quoted as recorded; empty without one
  std::string outcome;  ///< OUTCOME of the end line ("exited 2", "killed by signal 9 (SIGKILL)"); empty without one
  std::string seconds;  ///< SECONDS of the end line, as recorded
  bool ended = false;   ///< an end line was read
  /// Whether the job ended well: only an end line beginning "exited 0 " says so.
  bool succeeded = false;

  /// Takes one line's text (the stamp and its blank gone), as the file or the merge gives it.
  void take(std::string_view text);
};

/// The outcome recorded in `directory`/job.status, or nothing when there is no such regular file
/// (an older record, or PATH is no directory). The file is opened without following a link and
/// read up to its first 64 KiB; what cannot be read counts as not recorded.
std::optional<JobOutcome> readJobOutcome(const std::string& directory);

}  // namespace viewer
