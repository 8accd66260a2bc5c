#pragma once

#include <optional>
#include <string_view>

namespace viewer {

/// What a line of a job's job.status says: the start line's text begins with "started ", any
/// other line is the end line; the job failed unless that one begins with "exited 0 ".
struct StatusLine {
  bool end = false;
  bool failed = false;
  /// For the end line: the status the job's supervisor exits with ("exited N": N, "killed by
  /// signal N": 128 + N), when the line gives one.
  std::optional<int> exitCode;
};

/// The shortest start of a status line's text that decides whether it is the end line and whether
/// the job failed.
inline constexpr size_t kStatusDecided = 9;

/// What the status line whose text begins with `text` says (the whole text, or at least its
/// first kStatusDecided bytes; the exit code needs the number's digits too).
StatusLine readStatusLine(std::string_view text);

}  // namespace viewer
